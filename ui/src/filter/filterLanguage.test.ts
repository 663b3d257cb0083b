// The filter language in memory: tokens, the tree, every message, the values
// each term binds, and a property run over random queries. Today is Thursday
// 2026-08-13. Runs once per time zone (see vitest.config.ts): compiling takes
// today from the context and must not depend on the zone.

import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  compileFilter,
  FilterError,
  keptCountSource,
  mentionsCompleted,
  parseFilter,
  parseFilterTokens,
  tokenizeFilter,
  validateFilter,
  type FilterContext,
  type FilterNode,
  type FilterToken,
} from "./filterLanguage";

const CONTEXT: FilterContext = {
  idag: "2026-08-13",
  projekt: [
    { id: "p-hem", name: "Hem", area_id: null },
    { id: "p-bygg", name: "Bygg", area_id: "a-arbete" },
    { id: "p-byggtak", name: "Bygg/Tak", area_id: null },
    { id: "p-rapport", name: "Rapport", area_id: "a-arbete" },
    { id: "p-hem-2", name: " hem ", area_id: null },
  ],
  områden: [
    { id: "a-arbete", name: "Arbete" },
    { id: "a-fritid", name: "Fritid" },
    { id: "a-hem", name: "Hem" },
  ],
  rubriker: [
    { id: "h-tak", project_id: "p-bygg", name: "Tak" },
    { id: "h-utkast", project_id: "p-rapport", name: "Utkast" },
  ],
  taggar: [
    { id: "g-parkerat", name: "parkerat" },
    { id: "g-riv", name: "Bygg & Riv" },
    { id: "g-quote", name: "Qz'); DROP TABLE tasks; --" },
  ],
  mig: "oid-mig",
};
const NO_ACCOUNT: FilterContext = { ...CONTEXT, mig: null };

const OPEN = "t.deleted_at IS NULL AND t.completed_at IS NULL AND t.canceled_at IS NULL";

const term = (text: string): FilterNode => ({ typ: "term", text });

describe("tokens and the tree", () => {
  it.each([
    [
      "inget datum & !#Parkerat",
      [{ sort: "term", text: "inget datum" }, { sort: "och" }, { sort: "inte" }, { sort: "term", text: "#Parkerat" }],
    ],
    ["#Bygg \\& Riv", [{ sort: "term", text: "#Bygg & Riv" }]],
    [
      "  (a|b)  ",
      [
        { sort: "vänster" },
        { sort: "term", text: "a" },
        { sort: "eller" },
        { sort: "term", text: "b" },
        { sort: "höger" },
      ],
    ],
    ["a\\", [{ sort: "term", text: "a\\" }]],
    ["\\\\!", [{ sort: "term", text: "\\" }, { sort: "inte" }]],
  ])("tokenizeFilter(%j)", (query, tokens) => {
    expect(tokenizeFilter(query)).toEqual(tokens);
  });

  it.each<[string, FilterNode]>([
    [
      "a | b & !c",
      {
        typ: "eller",
        vänster: term("a"),
        höger: { typ: "och", vänster: term("b"), höger: { typ: "inte", del: term("c") } },
      },
    ],
    ["a & b & c", { typ: "och", vänster: { typ: "och", vänster: term("a"), höger: term("b") }, höger: term("c") }],
    ["a | b | c", { typ: "eller", vänster: { typ: "eller", vänster: term("a"), höger: term("b") }, höger: term("c") }],
    ["!!a", { typ: "inte", del: { typ: "inte", del: term("a") } }],
    [
      "!(a | b) & c",
      {
        typ: "och",
        vänster: { typ: "inte", del: { typ: "eller", vänster: term("a"), höger: term("b") } },
        höger: term("c"),
      },
    ],
    ["((a))", term("a")],
    ["a & (b | c)", { typ: "och", vänster: term("a"), höger: { typ: "eller", vänster: term("b"), höger: term("c") } }],
  ])("parseFilter(%j)", (query, tree) => {
    expect(parseFilter(query)).toEqual(tree);
  });

  // The grammar read by recursive descent, as the reference for the parser,
  // which reads it without recursion.
  function reference(tokens: FilterToken[]): FilterNode {
    let at = 0;
    const sign = (t: FilterToken) => ({ och: "&", eller: "|", inte: "!" })[t.sort as "och"] ?? "()";
    const binary = (typ: "och" | "eller", next: () => FilterNode) => {
      let node = next();
      while (tokens[at]?.sort === typ) {
        at++;
        node = { typ, vänster: node, höger: next() };
      }
      return node;
    };
    const or = (): FilterNode => binary("eller", and);
    const and = (): FilterNode => binary("och", not);
    const not = (): FilterNode => {
      if (tokens[at]?.sort !== "inte") return primary();
      at++;
      return { typ: "inte", del: not() };
    };
    const primary = (): FilterNode => {
      const token = tokens[at++];
      if (token === undefined) throw new FilterError("Filtret slutar mitt i — något saknas på slutet.");
      if (token.sort === "term") return { typ: "term", text: token.text! };
      if (token.sort !== "vänster") throw new FilterError(`Operatorn ${sign(token)} står på fel plats.`);
      const inner = or();
      if (tokens[at++]?.sort !== "höger") throw new FilterError("En parentes öppnas men stängs aldrig.");
      return inner;
    };
    const tree = or();
    const rest = tokens[at];
    if (rest?.sort === "höger") throw new FilterError("En parentes stängs utan att ha öppnats.");
    if (rest !== undefined) throw new FilterError(`Operatorn ${sign(rest)} står på fel plats.`);
    return tree;
  }

  it("reads every token list as recursive descent does", () => {
    const token = fc.oneof(
      fc.constantFrom<FilterToken>({ sort: "och" }, { sort: "eller" }, { sort: "inte" }),
      fc.constantFrom<FilterToken>({ sort: "vänster" }, { sort: "höger" }),
      fc.constantFrom("a", "b", "c").map((text): FilterToken => ({ sort: "term", text })),
    );
    const outcome = (read: () => FilterNode) => {
      try {
        return read();
      } catch (error) {
        return (error as FilterError).message;
      }
    };
    fc.assert(
      fc.property(fc.array(token, { maxLength: 12 }), (tokens) => {
        expect(outcome(() => parseFilterTokens(tokens))).toEqual(outcome(() => reference(tokens)));
      }),
      { numRuns: 3000 },
    );
  });

  it.each([
    ["avklarad", true],
    ["!Avklarad", true],
    ["a | (b & !AVKLARAD)", true],
    ["ej avklarad", false],
    ["avklarad:", false],
  ])("mentionsCompleted(%j) is %s", (query, expected) => {
    expect(mentionsCompleted(parseFilter(query))).toBe(expected);
  });
});

describe("messages", () => {
  it.each([
    ["", "Filtret är tomt."],
    ["   ", "Filtret är tomt."],
    ["a &", "Filtret slutar mitt i — något saknas på slutet."],
    ["!", "Filtret slutar mitt i — något saknas på slutet."],
    ["(a", "En parentes öppnas men stängs aldrig."],
    ["(a !b)", "En parentes öppnas men stängs aldrig."],
    ["a)", "En parentes stängs utan att ha öppnats."],
    ["a & & b", "Operatorn & står på fel plats."],
    ["| a", "Operatorn | står på fel plats."],
    ["a !b", "Operatorn ! står på fel plats."],
    ["()", "Operatorn () står på fel plats."],
    ["(a) b", "Operatorn () står på fel plats."],
    ["a (b)", "Operatorn () står på fel plats."],
    ["@", "Skriv ett projektnamn efter @."],
    ["@@  ", "Skriv ett projektnamn efter @."],
    ["@Arbete", '"\u2068Arbete\u2069" är ett område. Skriv \u2068@@Arbete\u2069 för allt som ligger i det.'],
    ["@Okänd", 'Det finns inget projekt som heter "\u2068Okänd\u2069".'],
    ["@@Okänd", 'Det finns inget projekt som heter "\u2068Okänd\u2069".'],
    ["@Okänd/Tak", 'Det finns inget projekt som heter "\u2068Okänd\u2069".'],
    ["@bygg/Golv", '\u2068Bygg\u2069 har ingen sektion som heter "\u2068Golv\u2069".'],
    ["@/Tak", 'Det finns inget projekt som heter "\u2068/Tak\u2069".'],
    ["#okänd", 'Det finns ingen tagg som heter "\u2068okänd\u2069".'],
    ["+anna", "Personer går ännu inte att söka på namn. Skriv +mig för dina egna."],
    ["+3 dagar", "Personer går ännu inte att söka på namn. Skriv +mig för dina egna."],
    ["tilldelad: anna", "Personer går ännu inte att söka på namn. Skriv tilldelad: mig för dina egna."],
    ["sök:", "Skriv vad du söker efter sök:."],
    ["Sök:   ", "Skriv vad du söker efter sök:."],
    ["datum före: 2026-09-01", 'datum före: förstod inte datumet "2026-09-01".'],
    ["Datum Efter: snart", 'datum efter: förstod inte datumet "snart".'],
    ["deadline före: någon gång", 'deadline före: förstod inte datumet "någon gång".'],
    ["deadline efter:när som helst", 'deadline efter: förstod inte datumet "när som helst".'],
    ["foo: bar", '"foo: bar" är inget filtret känner igen.'],
    [":idag", '":idag" är inget filtret känner igen.'],
    ["  idag och imorgon ", '"idag och imorgon" är inget filtret känner igen.'],
    ["3 veckor", '"3 veckor" är inget filtret känner igen.'],
    ["constructor: idag", '"constructor: idag" är inget filtret känner igen.'],
    ["__proto__", '"__proto__" är inget filtret känner igen.'],
    ["toString", '"toString" är inget filtret känner igen.'],
    ["!(inkorg & ".repeat(19) + "privat" + ")".repeat(19), "Filtret är för djupt nästlat."],
    ["inkorg | (deadline & (".repeat(15) + "idag" + "))".repeat(15), "Filtret är för djupt nästlat."],
  ])("%j gives %j", (query, message) => {
    expect(validateFilter(query, CONTEXT)).toBe(message);
    expect(() => compileFilter(query, CONTEXT)).toThrow(new FilterError(message));
  });

  it.each(["+mig", "+ Jag", "tilldelad: mig", "Tilldelad:JAG"])("%j without an account", (query) => {
    expect(validateFilter(query, NO_ACCOUNT)).toBe(
      "Tilldelning finns inte än, så appen vet ännu inte vilket konto som är ditt.",
    );
  });

  it("stops at the first fault, left to right", () => {
    expect(validateFilter("#okänd | @Okänd", CONTEXT)).toBe('Det finns ingen tagg som heter "\u2068okänd\u2069".');
  });

  it("passes errors of other kinds on", () => {
    const broken = { ...CONTEXT, taggar: null } as unknown as FilterContext;
    expect(() => validateFilter("#parkerat", broken)).toThrow(TypeError);
  });
});

describe("compileFilter", () => {
  it("binds today and tomorrow in order", () => {
    expect(compileFilter("idag | imorgon", CONTEXT)).toEqual({
      where:
        `${OPEN} AND ((t.when_type = 'scheduled' AND t.when_date <= $1) OR ` +
        "(t.when_type = 'scheduled' AND t.when_date = $2))",
      params: ["2026-08-13", "2026-08-14"],
    });
  });

  it("binds the tag's id as the only value", () => {
    expect(compileFilter("inget datum & !#Parkerat", CONTEXT)).toEqual({
      where:
        `${OPEN} AND ((t.when_type <> 'scheduled') AND NOT (t.id IN (SELECT filter_tag.task_id FROM task_tags filter_tag ` +
        "WHERE filter_tag.tag_id = $1)))",
      params: ["g-parkerat"],
    });
  });

  it("numbers its values after those a statement binds ahead of them", () => {
    expect(compileFilter("idag | sök: x", CONTEXT, 3)).toEqual({
      where: `${OPEN} AND ((t.when_type = 'scheduled' AND t.when_date <= $4) OR (t.title LIKE $5 OR t.notes LIKE $5))`,
      params: ["2026-08-13", "%x%"],
    });
  });

  it("uses one value twice for a search", () => {
    expect(compileFilter("sök: 50%_", CONTEXT)).toEqual({
      where: `${OPEN} AND ((t.title LIKE $1 OR t.notes LIKE $1))`,
      params: ["%50%_%"],
    });
  });

  // a, b and c stand for three terms with short conditions.
  const TERMS: Record<string, string> = { a: "inkorg", b: "deadline", c: "inget projekt" };
  const A = "(t.when_type = 'inbox')";
  const B = "(t.deadline IS NOT NULL)";
  const C = "(t.project_id IS NULL)";
  it.each([
    ["a | b | c", `${A} OR ${B} OR ${C}`],
    ["a & b & c", `${A} AND ${B} AND ${C}`],
    ["a | (b | c)", `${A} OR ${B} OR ${C}`],
    ["(a & (b & c)) & a", `${A} AND ${B} AND ${C} AND ${A}`],
    ["a | b & c", `${A} OR ${B} AND ${C}`],
    ["a & b | c & a", `${A} AND ${B} OR ${C} AND ${A}`],
    ["(a | b) & c", `(${A} OR ${B}) AND ${C}`],
    ["a & (b | c) & (a | b)", `${A} AND (${B} OR ${C}) AND (${A} OR ${B})`],
    ["a | (b & c)", `${A} OR ${B} AND ${C}`],
    ["!a", `NOT ${A}`],
    ["!!a", A],
    ["!!!a", `NOT ${A}`],
    ["!(!a)", A],
    ["!(a & b)", `NOT (${A} AND ${B})`],
    ["!(a | b) & c", `NOT (${A} OR ${B}) AND ${C}`],
    ["!(!a & b)", `NOT (NOT ${A} AND ${B})`],
    ["a & !!(b & c)", `${A} AND ${B} AND ${C}`],
    ["a | !(!(b | !!c))", `${A} OR ${B} OR ${C}`],
    ["a | !(b | c) & a", `${A} OR NOT (${B} OR ${C}) AND ${A}`],
  ])("writes %j as %s", (query, condition) => {
    const where = compileFilter(query.replace(/[abc]/g, (letter) => TERMS[letter]!), CONTEXT).where;
    expect(where).toBe(`${OPEN} AND (${condition})`);
  });

  it("writes a long chain as parenthesised runs of equal length", () => {
    const where = compileFilter(Array(200).fill("inkorg").join(" | "), CONTEXT).where;
    const run = `(${Array(50).fill(A).join(" OR ")})`;
    expect(where).toBe(`${OPEN} AND (${Array(4).fill(run).join(" OR ")})`);
  });

  it.each([
    ["avklarad", "t.deleted_at IS NULL AND ("],
    ["!!avklarad", "t.deleted_at IS NULL AND ("],
    ["!avklarad", "t.deleted_at IS NULL AND ("],
    ["idag | (inkorg & !avklarad)", "t.deleted_at IS NULL AND ("],
    ["ej avklarad", `${OPEN} AND (`],
    ["idag", `${OPEN} AND (`],
  ])("the base of %j", (query, start) => {
    expect(compileFilter(query, CONTEXT).where.startsWith(start)).toBe(true);
  });

  it.each([
    ["idag", ["2026-08-13"]],
    ["imorgon", ["2026-08-14"]],
    ["igår", ["2026-08-12"]],
    ["IGÅR", ["2026-08-12"]],
    ["igar", ["2026-08-12"]],
    ["försenad", ["2026-08-13"]],
    ["nästa vecka", ["2026-08-17", "2026-08-23"]],
    ["0 dagar", ["2026-08-13"]],
    ["3 dagar", ["2026-08-16"]],
    ["1 DAG", ["2026-08-14"]],
    ["-3dagar", ["2026-08-10", "2026-08-13"]],
    ["99999999999 dagar", ["9999-12-31"]],
    ["-99999999999 dagar", ["0001-01-01", "2026-08-13"]],
    ["datum före: 1 sep", ["2026-09-01"]],
    ["Datum  Före: imorgon", ["2026-08-14"]],
    ["datum efter: idag", ["2026-08-13"]],
    ["deadline före: på fredag eller så", ["2026-08-14"]],
    ["deadline efter: om 2 veckor", ["2026-08-27"]],
    ["sök: Möte", ["%Möte%"]],
    ["@Hem", ["p-hem"]],
    ["@ HEM ", ["p-hem"]],
    ["@@Hem", ["a-hem"]],
    ["@@Arbete", ["a-arbete", "p-bygg", "p-rapport"]],
    ["@@Fritid", ["a-fritid"]],
    ["@@Rapport", ["p-rapport"]],
    ["@Bygg/Tak", ["p-byggtak"]],
    ["@@rapport/utkast", ["h-utkast"]],
    ["@Rapport /Utkast", ["h-utkast"]],
    ["#Bygg \\& Riv", ["g-riv"]],
    ["# PARKERAT", ["g-parkerat"]],
    ["+Mig", ["oid-mig"]],
    ["tilldelad: jag", ["oid-mig"]],
    ["inget datum | har datum | deadline | ingen deadline | inget projekt | inkorg", []],
    ["avklarad | ej avklarad | delad | privat | tilldelad | ej tilldelad", []],
    ["har bilaga | planner | Från Planner | Fran planner", []],
  ])("%j binds %j", (query, params) => {
    expect(compileFilter(query, CONTEXT).params).toEqual(params);
  });
});

describe("keptCountSource", () => {
  // Which counts the database keeps can count a query: dates alone in any
  // combination; one project or tag alone, or with terms true of every open
  // task; nothing that counts completed tasks, reads another column or names
  // an area or a section.
  it.each([
    ["idag", { från: "datum" }],
    ["(idag | imorgon) & !deadline & ingen deadline | igår | försenad", { från: "datum" }],
    ["inkorg | inget datum | har datum | nästa vecka | ej avklarad", { från: "datum" }],
    ["7 dagar | -3 dagar | datum före: fredag | deadline efter: igår", { från: "datum" }],
    ["!ej avklarad", { från: "datum" }],
    ["@Hem", { från: "projekt", id: "p-hem" }],
    ["@@Bygg", { från: "projekt", id: "p-bygg" }],
    ["#parkerat & ej avklarad", { från: "tagg", id: "g-parkerat" }],
    ["ej avklarad & #Bygg \\& Riv", { från: "tagg", id: "g-riv" }],
    ["#parkerat | ej avklarad", null],
    ["!#parkerat", null],
    ["#parkerat & idag", null],
    ["@Hem & #parkerat", null],
    ["@Bygg/Tak", { från: "projekt", id: "p-byggtak" }],
    ["@Rapport/Utkast", null],
    ["@@Arbete", null],
    ["avklarad", null],
    ["avklarad | idag", null],
    ["inget projekt", null],
    ["sök: tak", null],
    ["+mig", null],
    ["delad | idag", null],
  ])("%j is counted from %j", (query, source) => {
    expect(keptCountSource(query, CONTEXT)).toEqual(source);
  });
});

describe("queries of any size and content", () => {
  it("compiles deep nesting and long chains without running out of stack", () => {
    const deep = "(".repeat(20_000) + "!".repeat(20_000) + "idag" + ")".repeat(20_000);
    expect(compileFilter(deep, CONTEXT).params).toEqual(["2026-08-13"]);
    const long = Array.from({ length: 20_000 }, () => "imorgon").join(" & ");
    expect(compileFilter(long, CONTEXT).params).toHaveLength(20_000);
    const nested = "inkorg & (deadline | (".repeat(10_000) + "idag" + "))".repeat(10_000);
    expect(validateFilter(nested, CONTEXT)).toBe("Filtret är för djupt nästlat.");
  });

  // The SQL vocabulary the compiler may emit; anything else in a compiled
  // condition would have come from the query.
  const SQL_WORDS = new Set(
    (
      "t.deleted_at t.completed_at t.canceled_at t.when_type t.when_date t.deadline t.project_id t.area_id " +
      "t.heading_id t.assignee_oid t.title t.notes t.origin t.planner_task_id t.id IS NULL NOT AND OR LIKE " +
      "BETWEEN IN EXISTS SELECT FROM WHERE 1 projects filter_project filter_project.id filter_project.is_shared " +
      "attachments filter_attachment filter_attachment.attachable_type filter_attachment.attachable_id " +
      "filter_attachment.deleted_at task_tags filter_tag filter_tag.task_id filter_tag.tag_id " +
      "'scheduled' 'inbox' 'planner' 'task' = <> < > <= ( ) ,"
    ).split(" "),
  );

  const MARKER = "Qz";
  const pieces = fc.oneof(
    fc.constantFrom("&", "|", "!", "(", ")", "\\", " ", ":", "@", "@@", "#", "+", "'", '"', ";", "--", "$1", "%"),
    fc.constantFrom("idag", "avklarad", "3 dagar", "-2 dagar", "nästa vecka", "har bilaga", "delad", "inget datum"),
    fc.constantFrom("Hem", "Arbete", "Bygg/Tak", "rapport/utkast", "parkerat", "Bygg \\& Riv", "mig", "jag"),
    fc.constantFrom("sök:", "datum före:", "deadline efter:", "tilldelad:", "imorgon", "1 sep", "2026-09-01"),
    fc.string({ maxLength: 6 }).map((text) => MARKER + text),
    fc.string({ maxLength: 4, unit: "grapheme" }),
  );
  const scrambled = fc.array(pieces, { maxLength: 14 }).map((parts) => parts.join(""));

  // Well-formed queries, most of which compile: valid terms, and free text
  // (escaped where it holds operator characters) after "sök:" and the prefixes.
  const escaped = fc.string({ maxLength: 8, unit: "grapheme" }).map((text) => text.replace(/[&|!()\\]/g, "\\$&"));
  const validTerm = fc.oneof(
    fc.constantFrom("idag", "IGÅR", "försenad", "avklarad", "ej avklarad", "5 dagar", "-1 dag", "privat", "planner"),
    fc.constantFrom("@Hem", "@@Arbete", "@Bygg/Tak", "#parkerat", "#Bygg \\& Riv", "+mig", "tilldelad: jag"),
    fc.constantFrom("#Qz'); DROP TABLE tasks; --", "datum före: imorgon", "deadline efter: 3 mars"),
    escaped.map((text) => `sök: ${MARKER}${text}`),
    fc.tuple(fc.constantFrom("@", "@@", "#", "+"), escaped).map(([prefix, text]) => `${prefix}${MARKER}${text}`),
  );
  const { tree } = fc.letrec((tie) => ({
    tree: fc.oneof(
      { depthSize: "small", withCrossShrink: true },
      validTerm,
      fc.tuple(tie("tree"), fc.constantFrom(" & ", " | ", "&", "|"), tie("tree")).map((parts) => parts.join("")),
      tie("tree").map((inner) => `!${inner}`),
      tie("tree").map((inner) => `(${inner})`),
    ),
  }));
  const query = fc.oneof(scrambled, tree as fc.Arbitrary<string>);

  it("never fails but with a FilterError and binds every value it names", () => {
    fc.assert(
      fc.property(query, fc.boolean(), (text, account) => {
        const context = account ? CONTEXT : NO_ACCOUNT;
        let compiled;
        try {
          compiled = compileFilter(text, context);
        } catch (error) {
          expect(error).toBeInstanceOf(FilterError);
          expect(validateFilter(text, context)).toBe((error as FilterError).message);
          return;
        }
        expect(validateFilter(text, context)).toBeNull();
        const used = new Set([...compiled.where.matchAll(/\$(\d+)/g)].map((m) => Number(m[1])));
        expect([...used].sort((a, b) => a - b)).toEqual(compiled.params.map((_, i) => i + 1));
        const words = compiled.where
          .replace(/\$\d+/g, " ")
          .replace(/([(),])/g, " $1 ")
          .split(/\s+/)
          .filter(Boolean);
        for (const word of words) expect(SQL_WORDS).toContain(word);
        expect(compiled.where).not.toContain(MARKER);
      }),
      { numRuns: 2000 },
    );
  });
});
