// The query language of saved filters: "idag & !#Parkerat", "@Hem | sök: ord".
// A query is split into tokens, parsed into a tree and compiled into one SQL
// condition over `tasks` under the alias `t`, against the names of a
// FilterContext. The compiler touches no database.
//
// Every value that comes from the query or the context (ids, dates, search
// text, the own account) is bound as a numbered parameter $1, $2, …; the SQL
// text itself is put together only from the fixed fragments in this file, so
// nothing the user types ever becomes SQL. Every fault in a query raises a
// FilterError with a Swedish message that the filter editor shows unchanged.
//
// Parsing and compiling run without recursion, so that no query, however
// deeply nested or long, can exhaust the stack.

import { inSentence } from "../data/text/isolate";
import { parseDatePhrase } from "../store/datePhrases";
import { addDays, daysBetween, mondayAfter, type PlainDate } from "../store/dates";

export type FilterQuery = string;

export type TokenSort = "term" | "och" | "eller" | "inte" | "vänster" | "höger";

export interface FilterToken {
  sort: TokenSort;
  /** The term's text, for terms only. */
  text?: string;
}

export type FilterNode =
  | { typ: "och" | "eller"; vänster: FilterNode; höger: FilterNode }
  | { typ: "inte"; del: FilterNode }
  | { typ: "term"; text: string };

export interface FilterContext {
  /** Today's local plain date. */
  idag: PlainDate;
  /** Projects that are not deleted, completed or canceled. */
  projekt: { id: string; name: string; area_id: string | null }[];
  /** Areas that are not deleted, archived ones included. */
  områden: { id: string; name: string }[];
  /** Headings that are not deleted. */
  rubriker: { id: string; project_id: string; name: string }[];
  /** Tags that are not deleted. */
  taggar: { id: string; name: string }[];
  /** The own account's object id, or null when no account is known. */
  mig: string | null;
}

export interface CompiledFilter {
  /** The condition; task columns as `t.`, values as $1, $2, … (or numbered on from where the caller asked). */
  where: string;
  /** The values in placeholder order. */
  params: string[];
}

/** A fault in a query; its message is for the user. */
export class FilterError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "FilterError";
  }
}

/** The operator characters and the token each makes. */
export const filterOperators: Readonly<Record<string, Exclude<TokenSort, "term">>> = {
  "&": "och",
  "|": "eller",
  "!": "inte",
  "(": "vänster",
  ")": "höger",
};

/** Whether the character is one of the operator characters. */
export function isOperator(char: string): boolean {
  return Object.hasOwn(filterOperators, char);
}

/**
 * Collects the values of a statement; each added value gets the next
 * placeholder, numbered after the `before` values that come ahead of them.
 */
export class SqlParams {
  readonly values: string[] = [];

  constructor(private readonly before = 0) {}

  add(value: string): string {
    this.values.push(value);
    return `$${this.before + this.values.length}`;
  }
}

// ---------------------------------------------------------------------------
// Messages

const MESSAGES = {
  tomt: "Filtret är tomt.",
  slutarMittI: "Filtret slutar mitt i — något saknas på slutet.",
  stangsAldrig: "En parentes öppnas men stängs aldrig.",
  oppnadesAldrig: "En parentes stängs utan att ha öppnats.",
  felPlats: (tecken: string) => `Operatorn ${tecken} står på fel plats.`,
  projektnamnSaknas: "Skriv ett projektnamn efter @.",
  arOmrade: (namn: string) => `"${inSentence(namn)}" är ett område. Skriv ${inSentence(`@@${namn}`)} för allt som ligger i det.`,
  ingetProjekt: (namn: string) => `Det finns inget projekt som heter "${inSentence(namn)}".`,
  ingenSektion: (projekt: string, rubrik: string) => `${inSentence(projekt)} har ingen sektion som heter "${inSentence(rubrik)}".`,
  ingenTagg: (namn: string) => `Det finns ingen tagg som heter "${inSentence(namn)}".`,
  personPlus: "Personer går ännu inte att söka på namn. Skriv +mig för dina egna.",
  personNyckel: "Personer går ännu inte att söka på namn. Skriv tilldelad: mig för dina egna.",
  ingetKonto: "Tilldelning finns inte än, så appen vet ännu inte vilket konto som är ditt.",
  sokTomt: "Skriv vad du söker efter sök:.",
  datum: (nyckel: string, text: string) => `${nyckel} förstod inte datumet "${text}".`,
  okand: (term: string) => `"${term}" är inget filtret känner igen.`,
  forDjupt: "Filtret är för djupt nästlat.",
} as const;

// ---------------------------------------------------------------------------
// Names and terms

/** Equal after trimming blanks at both ends and lower-casing. */
export function sameName(a: string, b: string): boolean {
  return a.trim().toLowerCase() === b.trim().toLowerCase();
}

/** Trimmed, lower-cased, å and ä as a, ö as o, every run of white space one blank. */
export function normalizeTerm(text: string): string {
  return text.trim().toLowerCase().replace(/[åä]/g, "a").replace(/ö/g, "o").replace(/\s+/g, " ");
}

// ---------------------------------------------------------------------------
// Tokens and the tree

export function tokenizeFilter(query: FilterQuery): FilterToken[] {
  const tokens: FilterToken[] = [];
  let term = "";
  const closeTerm = () => {
    const text = term.trim();
    if (text !== "") tokens.push({ sort: "term", text });
    term = "";
  };
  for (let i = 0; i < query.length; i++) {
    const char = query[i]!;
    if (char === "\\" && i + 1 < query.length) {
      term += query[++i];
    } else if (isOperator(char)) {
      closeTerm();
      tokens.push({ sort: filterOperators[char]! });
    } else {
      term += char;
    }
  }
  closeTerm();
  return tokens;
}

function tecken(token: FilterToken): string {
  switch (token.sort) {
    case "och":
      return "&";
    case "eller":
      return "|";
    case "inte":
      return "!";
    default:
      return "()";
  }
}

const BINDING: Readonly<Record<"och" | "eller", number>> = { och: 2, eller: 1 };

type Pending = "och" | "eller" | "inte" | "vänster";

/**
 * The tree of a token list: "!" binds tightest, then "&", then "|", both
 * binary operators grouping to the left; parentheses leave no node.
 *
 * The parser walks the tokens once, alternating between a place where an
 * operand is due (a term, "!" or "(") and a place where an operator is due,
 * and builds the tree with a stack of pending operators.
 */
export function parseFilterTokens(tokens: readonly FilterToken[]): FilterNode {
  const operands: FilterNode[] = [];
  const pending: Pending[] = [];
  let depth = 0;

  const reduce = (operator: Pending) => {
    if (operator === "inte") {
      operands.push({ typ: "inte", del: operands.pop()! });
    } else if (operator !== "vänster") {
      const höger = operands.pop()!;
      operands.push({ typ: operator, vänster: operands.pop()!, höger });
    }
  };
  // A complete operand ends every "!" waiting right before it.
  const operandDone = () => {
    while (pending[pending.length - 1] === "inte") reduce(pending.pop()!);
  };

  let operandDue = true;
  for (const token of tokens) {
    if (operandDue) {
      if (token.sort === "term") {
        operands.push({ typ: "term", text: token.text ?? "" });
        operandDone();
        operandDue = false;
      } else if (token.sort === "inte") {
        pending.push("inte");
      } else if (token.sort === "vänster") {
        pending.push("vänster");
        depth++;
      } else {
        throw new FilterError(MESSAGES.felPlats(tecken(token)));
      }
      continue;
    }
    if (token.sort === "och" || token.sort === "eller") {
      const binding = BINDING[token.sort];
      for (let top = pending[pending.length - 1]; top === "och" || top === "eller"; top = pending[pending.length - 1]) {
        if (BINDING[top] < binding) break;
        reduce(pending.pop()!);
      }
      pending.push(token.sort);
      operandDue = true;
    } else if (token.sort === "höger" && depth > 0) {
      for (let top = pending.pop(); top !== "vänster"; top = pending.pop()) reduce(top!);
      depth--;
      operandDone();
    } else if (depth > 0) {
      throw new FilterError(MESSAGES.stangsAldrig);
    } else if (token.sort === "höger") {
      throw new FilterError(MESSAGES.oppnadesAldrig);
    } else {
      throw new FilterError(MESSAGES.felPlats(tecken(token)));
    }
  }
  if (operandDue) throw new FilterError(MESSAGES.slutarMittI);
  if (depth > 0) throw new FilterError(MESSAGES.stangsAldrig);
  while (pending.length > 0) reduce(pending.pop()!);
  return operands[0]!;
}

/** The tree of a query; "Filtret är tomt." when it has no token. */
export function parseFilter(query: FilterQuery): FilterNode {
  const tokens = tokenizeFilter(query);
  if (tokens.length === 0) throw new FilterError(MESSAGES.tomt);
  return parseFilterTokens(tokens);
}

/** Every term of the tree, left to right. */
function termsOf(node: FilterNode): string[] {
  const terms: string[] = [];
  const stack: FilterNode[] = [node];
  while (stack.length > 0) {
    const current = stack.pop()!;
    if (current.typ === "term") terms.push(current.text);
    else if (current.typ === "inte") stack.push(current.del);
    else stack.push(current.höger, current.vänster);
  }
  return terms;
}

/** Whether a term anywhere in the tree is exactly "avklarad". */
export function mentionsCompleted(node: FilterNode): boolean {
  return termsOf(node).some((text) => normalizeTerm(text) === "avklarad");
}

// ---------------------------------------------------------------------------
// Conditions

// Every condition names task columns under the alias t; the subqueries use
// aliases of their own that no enclosing statement uses. Equality with a bound
// value is written with IS, which is the same as = for a value that is never
// null but gives false, not null, for an empty column, so that "!" always
// yields exactly the tasks its term leaves out.
const SCHEDULED = "t.when_type = 'scheduled'";
const SHARED =
  "EXISTS (SELECT 1 FROM projects filter_project WHERE filter_project.id = t.project_id " +
  "AND filter_project.is_shared = 1) OR t.planner_task_id IS NOT NULL";

// The keywords whose condition reads nothing of an open task but its kind,
// its date and its deadline ("ej avklarad" holds for every open task).
const DATE_KEYWORDS: ReadonlySet<string> = new Set([
  "idag",
  "imorgon",
  "igar",
  "forsenad",
  "inget datum",
  "har datum",
  "nasta vecka",
  "deadline",
  "ingen deadline",
  "inkorg",
  "ej avklarad",
]);

const KEYWORDS: Readonly<Record<string, (idag: PlainDate, params: SqlParams) => string>> = {
  idag: (idag, p) => `${SCHEDULED} AND t.when_date <= ${p.add(idag)}`,
  imorgon: (idag, p) => `${SCHEDULED} AND t.when_date = ${p.add(addDays(idag, 1))}`,
  igar: (idag, p) => `${SCHEDULED} AND t.when_date = ${p.add(addDays(idag, -1))}`,
  forsenad: (idag, p) => `${SCHEDULED} AND t.when_date < ${p.add(idag)}`,
  "inget datum": () => "t.when_type <> 'scheduled'",
  "har datum": () => `${SCHEDULED} AND t.when_date IS NOT NULL`,
  "nasta vecka": (idag, p) => {
    const monday = mondayAfter(idag);
    return `${SCHEDULED} AND t.when_date BETWEEN ${p.add(monday)} AND ${p.add(addDays(monday, 6))}`;
  },
  deadline: () => "t.deadline IS NOT NULL",
  "ingen deadline": () => "t.deadline IS NULL",
  "inget projekt": () => "t.project_id IS NULL",
  inkorg: () => "t.when_type = 'inbox'",
  avklarad: () => "t.completed_at IS NOT NULL",
  "ej avklarad": () => "t.completed_at IS NULL",
  delad: () => SHARED,
  privat: () => `NOT (${SHARED})`,
  tilldelad: () => "t.assignee_oid IS NOT NULL",
  "ej tilldelad": () => "t.assignee_oid IS NULL",
  "har bilaga": () =>
    "EXISTS (SELECT 1 FROM attachments filter_attachment WHERE filter_attachment.attachable_type = 'task' " +
    "AND filter_attachment.attachable_id = t.id AND filter_attachment.deleted_at IS NULL)",
  planner: () => "t.origin = 'planner'",
  "fran planner": () => "t.origin = 'planner'",
};

type DateKey = "datum fore" | "datum efter" | "deadline fore" | "deadline efter";

const DATE_KEYS: Readonly<Record<DateKey, { typed: string; condition: (date: string) => string }>> = {
  "datum fore": { typed: "datum före:", condition: (d) => `${SCHEDULED} AND t.when_date < ${d}` },
  "datum efter": { typed: "datum efter:", condition: (d) => `${SCHEDULED} AND t.when_date > ${d}` },
  "deadline fore": { typed: "deadline före:", condition: (d) => `t.deadline IS NOT NULL AND t.deadline < ${d}` },
  "deadline efter": { typed: "deadline efter:", condition: (d) => `t.deadline IS NOT NULL AND t.deadline > ${d}` },
};

const DAY_COUNT = /^(-?)([0-9]+)\s*(?:dag|dagar)$/;

/** Today moved by `days`, held within the years 0001-9999. */
function shiftedDay(idag: PlainDate, days: number): PlainDate {
  const low = daysBetween(idag, "0001-01-01");
  const high = daysBetween(idag, "9999-12-31");
  return addDays(idag, Math.min(high, Math.max(low, days)));
}

function own(mig: string | null, params: SqlParams): string {
  if (mig === null) throw new FilterError(MESSAGES.ingetKonto);
  return `t.assignee_oid IS ${params.add(mig)}`;
}

function isMe(word: string): boolean {
  const normal = normalizeTerm(word);
  return normal === "mig" || normal === "jag";
}

function projectOrHeading(name: string, context: FilterContext, params: SqlParams): string {
  const project = context.projekt.find((p) => sameName(p.name, name));
  if (project) return `t.project_id IS ${params.add(project.id)}`;
  if (context.områden.some((a) => sameName(a.name, name))) throw new FilterError(MESSAGES.arOmrade(name));
  const slash = name.lastIndexOf("/");
  if (slash < 1) throw new FilterError(MESSAGES.ingetProjekt(name));
  const projectPart = name.slice(0, slash);
  const headingPart = name.slice(slash + 1);
  const owner = context.projekt.find((p) => sameName(p.name, projectPart));
  if (!owner) throw new FilterError(MESSAGES.ingetProjekt(projectPart));
  const heading = context.rubriker.find((h) => h.project_id === owner.id && sameName(h.name, headingPart));
  if (!heading) throw new FilterError(MESSAGES.ingenSektion(owner.name, headingPart));
  return `t.heading_id IS ${params.add(heading.id)}`;
}

function place(text: string, context: FilterContext, params: SqlParams): string {
  const doubled = text.startsWith("@@");
  const name = text.slice(doubled ? 2 : 1).trim();
  if (name === "") throw new FilterError(MESSAGES.projektnamnSaknas);
  if (doubled) {
    const area = context.områden.find((a) => sameName(a.name, name));
    if (area) {
      const condition = `t.area_id IS ${params.add(area.id)}`;
      const projects = context.projekt.filter((p) => p.area_id === area.id);
      if (projects.length === 0) return condition;
      const ids = projects.map((p) => params.add(p.id)).join(", ");
      return `${condition} OR (t.project_id IS NOT NULL AND t.project_id IN (${ids}))`;
    }
  }
  return projectOrHeading(name, context, params);
}

function keyed(key: string, argument: string, context: FilterContext, params: SqlParams): string {
  if (key === "sok") {
    if (argument === "") throw new FilterError(MESSAGES.sokTomt);
    const value = params.add(`%${argument}%`);
    return `t.title LIKE ${value} OR t.notes LIKE ${value}`;
  }
  if (key === "tilldelad") {
    if (!isMe(argument)) throw new FilterError(MESSAGES.personNyckel);
    return own(context.mig, params);
  }
  const dateKey = DATE_KEYS[key as DateKey];
  const phrase = parseDatePhrase(argument, context.idag);
  if (phrase === null || phrase.when_type !== "scheduled" || phrase.when_date === null) {
    throw new FilterError(MESSAGES.datum(dateKey.typed, argument));
  }
  return dateKey.condition(params.add(phrase.when_date));
}

/** The condition of one term, its values added to `params`. */
export function compileTerm(term: string, context: FilterContext, params: SqlParams): string {
  const text = term.trim();
  const normal = normalizeTerm(text);
  if (text.startsWith("@")) return place(text, context, params);
  if (text.startsWith("#")) {
    const name = text.slice(1).trim();
    const tag = context.taggar.find((g) => sameName(g.name, name));
    if (!tag) throw new FilterError(MESSAGES.ingenTagg(name));
    // As a list of ids, so that the tag's links lead to its tasks by index.
    return `t.id IN (SELECT filter_tag.task_id FROM task_tags filter_tag WHERE filter_tag.tag_id = ${params.add(tag.id)})`;
  }
  if (text.startsWith("+")) {
    if (!isMe(text.slice(1))) throw new FilterError(MESSAGES.personPlus);
    return own(context.mig, params);
  }
  const colon = text.indexOf(":");
  if (colon >= 1) {
    const key = normalizeTerm(text.slice(0, colon));
    if (key === "sok" || key === "tilldelad" || Object.hasOwn(DATE_KEYS, key)) {
      return keyed(key, text.slice(colon + 1).trim(), context, params);
    }
  }
  const count = DAY_COUNT.exec(normal);
  if (count) {
    const days = Number(count[2]);
    if (count[1] === "-" && days > 0) {
      const from = params.add(shiftedDay(context.idag, -days));
      return `${SCHEDULED} AND t.when_date BETWEEN ${from} AND ${params.add(context.idag)}`;
    }
    return `${SCHEDULED} AND t.when_date <= ${params.add(shiftedDay(context.idag, days))}`;
  }
  const keyword = Object.hasOwn(KEYWORDS, normal) ? KEYWORDS[normal] : undefined;
  if (keyword) return keyword(context.idag, params);
  throw new FilterError(MESSAGES.okand(text));
}

// ---------------------------------------------------------------------------
// Counts the database keeps

/**
 * Which of the counts the database keeps as tasks change can count a query's
 * open tasks without reading them: "datum" when every term reads only an open
 * task's kind, date and deadline (the views' counts, by kind, date and
 * deadline, meet the condition as the tasks would); "projekt" or "tagg" when
 * the query is one project or one tag, alone or with terms that hold for every
 * open task (the project's and the tag's counts). Null for any other query,
 * and for one that counts completed tasks too.
 */
export type KeptCountSource = { från: "datum" } | { från: "projekt" | "tagg"; id: string } | null;

/** What a term reads, when a kept count can answer it alone; null otherwise. */
function termSource(term: string, context: FilterContext): Exclude<KeptCountSource, null> | null {
  const text = term.trim();
  if (text.startsWith("@")) {
    // As place() reads it: "@@" names an area first; a section is no project.
    const doubled = text.startsWith("@@");
    const name = text.slice(doubled ? 2 : 1);
    if (doubled && context.områden.some((a) => sameName(a.name, name))) return null;
    const project = context.projekt.find((p) => sameName(p.name, name));
    return project ? { från: "projekt", id: project.id } : null;
  }
  if (text.startsWith("#")) {
    const tag = context.taggar.find((g) => sameName(g.name, text.slice(1)));
    return tag ? { från: "tagg", id: tag.id } : null;
  }
  if (text.startsWith("+")) return null;
  const normal = normalizeTerm(text);
  const colon = text.indexOf(":");
  if (colon >= 1 && Object.hasOwn(DATE_KEYS, normalizeTerm(text.slice(0, colon)))) return { från: "datum" };
  if (DAY_COUNT.test(normal) || DATE_KEYWORDS.has(normal)) return { från: "datum" };
  return null;
}

/**
 * The kept count that can answer the query's count (KeptCountSource). The
 * query is one that compiles against `context`; its conditions are still the
 * compiler's, read against the kept rows.
 */
export function keptCountSource(query: FilterQuery, context: FilterContext): KeptCountSource {
  const tree = parseFilter(query);
  if (mentionsCompleted(tree)) return null;
  const sources = termsOf(tree).map((term) => termSource(term, context));
  if (sources.every((s) => s?.från === "datum")) return { från: "datum" };
  // One project or tag, and besides it only "and" with terms true of every open task.
  const named = sources.filter((s) => s !== null && s.från !== "datum");
  if (named.length !== 1 || !onlyAnd(tree)) return null;
  const besides = termsOf(tree).filter((_, i) => sources[i] !== named[0]);
  return besides.every((term) => normalizeTerm(term) === "ej avklarad") ? named[0]! : null;
}

/** Whether the tree is terms joined by "and" alone. */
function onlyAnd(node: FilterNode): boolean {
  const stack: FilterNode[] = [node];
  while (stack.length > 0) {
    const current = stack.pop()!;
    if (current.typ === "inte" || current.typ === "eller") return false;
    if (current.typ === "och") stack.push(current.vänster, current.höger);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The shape of the condition

// The tree is written as flat chains: "a | b | c" as `a OR b OR c`, with
// parentheses only where an "|" chain stands inside an "&" chain or under a
// "!". AND and OR are associative under SQL's three-valued logic, so the chain
// is the same condition as the nested pairs; a double negation is dropped,
// as NOT NOT x is x for true, false and null alike.
//
// SQLite reads a statement with a parser stack of a fixed depth and refuses
// an expression tree higher than its depth limit; both faults come only when
// the statement is prepared. So the compiler keeps an account of what its
// condition asks of each, and refuses a query that would ask too much with a
// message of its own, before any statement is run.

/** A flattened tree: chains of one operator, no double negation. */
type Shape =
  | { typ: "term"; text: string }
  | { typ: "inte"; del: Shape }
  | { typ: "och" | "eller"; delar: Shape[] };

/**
 * Operands per chain before it is split into parenthesised groups, which keeps
 * a long chain well below SQLite's height limit: it builds a chain as a
 * left-deep tree, one level per operator.
 */
const CHAIN_GROUP = 64;

// What the condition may ask of SQLite 3.40 with its default limits (a parser
// stack of 100 entries, expression trees of at most 1000 levels), counted
// without the terms' own conditions and measured in the statements of the
// reads, which put the condition after "WHERE (" and the base condition and
// add the visibility test. With the widest terms ("privat", "har bilaga") in
// the deepest place, SQLite refused queries from 76 stack entries and from
// 983 levels on, counted as below; the limits leave room for a statement a
// little deeper than the reads' own.
/** Parser stack entries the operators around the deepest term may hold. */
const MAX_PARSER_DEPTH = 72;
/** Levels of the expression tree above the deepest term. */
const MAX_EXPRESSION_HEIGHT = 975;

function stripDoubleNegations(node: FilterNode): FilterNode {
  while (node.typ === "inte" && node.del.typ === "inte") node = node.del.del;
  return node;
}

/** Splits `items` into `count` runs of nearly equal length, in order. */
function evenRuns<T>(items: T[], count: number): T[][] {
  const runs: T[][] = [];
  for (let i = 0; i < count; i++) {
    runs.push(items.slice(Math.floor((i * items.length) / count), Math.floor(((i + 1) * items.length) / count)));
  }
  return runs;
}

/** The flattened shape of a tree, built without recursion. */
function shapeOf(tree: FilterNode): Shape {
  let root: Shape | undefined;
  const work: { node: FilterNode; put: (shape: Shape) => void }[] = [
    { node: tree, put: (shape) => (root = shape) },
  ];
  while (work.length > 0) {
    const item = work.pop()!;
    const node = stripDoubleNegations(item.node);
    if (node.typ === "inte") {
      const not: { typ: "inte"; del: Shape } = { typ: "inte", del: undefined as unknown as Shape };
      item.put(not);
      work.push({ node: node.del, put: (shape) => (not.del = shape) });
      continue;
    }
    if (node.typ === "term") {
      item.put({ typ: "term", text: node.text });
      continue;
    }
    // The operands of the whole chain of this operator, left to right.
    const typ = node.typ;
    const operands: FilterNode[] = [];
    const pending: FilterNode[] = [node];
    while (pending.length > 0) {
      const current = stripDoubleNegations(pending.pop()!);
      if (current.typ === typ) pending.push(current.höger, current.vänster);
      else operands.push(current);
    }
    // Runs of at most CHAIN_GROUP operands, each a chain of its own, grouped
    // again the same way until one run is left.
    const bottom = evenRuns(operands, Math.ceil(operands.length / CHAIN_GROUP)).map((run) => ({
      run,
      delar: new Array<Shape>(run.length),
    }));
    let runs: Shape[][] = bottom.map(({ delar }) => delar);
    while (runs.length > 1) {
      const groups: Shape[] = runs.map((delar) => ({ typ, delar }));
      runs = evenRuns(groups, Math.ceil(groups.length / CHAIN_GROUP));
    }
    item.put({ typ, delar: runs[0]! });
    // Each operand's shape goes to its own place once it is built.
    for (const { run, delar } of bottom) {
      for (const [i, operand] of run.entries()) work.push({ node: operand, put: (shape) => (delar[i] = shape) });
    }
  }
  return root!;
}

/** The text of a piece of the condition and what reading it asks of SQLite. */
interface Written {
  sql: string;
  /** Parser stack entries its operators hold at its deepest term. */
  depth: number;
  /** Levels of the expression tree SQLite builds from it, above its deepest term. */
  height: number;
}

/** Whether an operand needs parentheses of its own under `parent`. */
function grouped(operand: Shape, parent: Shape["typ"]): boolean {
  if (operand.typ === "term") return false; // a term brings its own
  if (parent === "inte") return true;
  return operand.typ === parent || (operand.typ === "eller" && parent === "och");
}

function within(operand: Written, parens: boolean): Written {
  return parens ? { sql: `(${operand.sql})`, depth: operand.depth + 1, height: operand.height } : operand;
}

/**
 * The condition of a tree, depth first and left before right, so that the
 * values are numbered in the order their terms stand in the query. Raises
 * "Filtret är för djupt nästlat." when SQLite could not read the condition.
 */
export function compileFilterNode(node: FilterNode, context: FilterContext, params: SqlParams): string {
  // An explicit stack in place of recursion: a shape is visited on the way
  // down, and written once the pieces of its operands are done.
  const steps: { shape: Shape; done: boolean }[] = [{ shape: shapeOf(node), done: false }];
  const pieces: Written[] = [];
  while (steps.length > 0) {
    const { shape, done } = steps.pop()!;
    let written: Written;
    if (shape.typ === "term") {
      const sql = `(${compileTerm(shape.text, context, params)})`;
      written = { sql, depth: 0, height: 0 };
    } else if (!done) {
      steps.push({ shape, done: true });
      const operands = shape.typ === "inte" ? [shape.del] : shape.delar;
      for (let i = operands.length - 1; i >= 0; i--) steps.push({ shape: operands[i]!, done: false });
      continue;
    } else if (shape.typ === "inte") {
      const operand = within(pieces.pop()!, grouped(shape.del, "inte"));
      // NOT waits on the stack while its operand is read.
      written = { sql: `NOT ${operand.sql}`, depth: operand.depth + 1, height: operand.height + 1 };
    } else {
      const count = shape.delar.length;
      const operands = pieces.splice(pieces.length - count, count);
      const operator = shape.typ === "och" ? " AND " : " OR ";
      // Joined with "+", which links the texts rather than copying them, so
      // that a deep tree is not copied once per level.
      let sql = "";
      let depth = 0;
      let height = 0;
      for (const [i, piece] of operands.entries()) {
        const operand = within(piece, grouped(shape.delar[i]!, shape.typ));
        sql = i === 0 ? operand.sql : sql + operator + operand.sql;
        // Before each operand but the first, the chain so far and its
        // operator wait on the stack; SQLite hangs the chain to the left, so
        // an operand stands as many levels down as operators follow it.
        depth = Math.max(depth, operand.depth + (i === 0 ? 0 : 2));
        height = Math.max(height, operand.height + count - Math.max(i, 1));
      }
      written = { sql, depth, height };
    }
    if (written.depth > MAX_PARSER_DEPTH || written.height > MAX_EXPRESSION_HEIGHT) {
      throw new FilterError(MESSAGES.forDjupt);
    }
    pieces.push(written);
  }
  return pieces[0]!.sql;
}

const BASE_ALL = "t.deleted_at IS NULL";
const BASE_OPEN = "t.deleted_at IS NULL AND t.completed_at IS NULL AND t.canceled_at IS NULL";

/**
 * The query as one condition over `tasks t`: tasks not deleted (and, unless a
 * term is exactly "avklarad", neither completed nor canceled) that meet the
 * query. The caller adds the visibility test. Its values are numbered from
 * $1, or after `before` values that a statement binds ahead of them.
 */
export function compileFilter(query: FilterQuery, context: FilterContext, before = 0): CompiledFilter {
  const tree = parseFilter(query);
  const params = new SqlParams(before);
  const condition = compileFilterNode(tree, context, params);
  const base = mentionsCompleted(tree) ? BASE_ALL : BASE_OPEN;
  return { where: `${base} AND (${condition})`, params: params.values };
}

/** The message of the query's first fault, or null when it compiles. Other errors pass on. */
export function validateFilter(query: FilterQuery, context: FilterContext): string | null {
  try {
    compileFilter(query, context);
    return null;
  } catch (error) {
    if (error instanceof FilterError) return error.message;
    throw error;
  }
}
