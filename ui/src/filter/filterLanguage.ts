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
  /** The condition; task columns as `t.`, values as $1, $2, … */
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

/** Collects the values of a statement; each added value gets the next placeholder. */
export class SqlParams {
  readonly values: string[] = [];

  add(value: string): string {
    this.values.push(value);
    return `$${this.values.length}`;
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
  arOmrade: (namn: string) => `"${namn}" är ett område. Skriv @@${namn} för allt som ligger i det.`,
  ingetProjekt: (namn: string) => `Det finns inget projekt som heter "${namn}".`,
  ingenSektion: (projekt: string, rubrik: string) => `${projekt} har ingen sektion som heter "${rubrik}".`,
  ingenTagg: (namn: string) => `Det finns ingen tagg som heter "${namn}".`,
  personPlus: "Personer går ännu inte att söka på namn. Skriv +mig för dina egna.",
  personNyckel: "Personer går ännu inte att söka på namn. Skriv tilldelad: mig för dina egna.",
  ingetKonto: "Tilldelning finns inte än, så appen vet ännu inte vilket konto som är ditt.",
  sokTomt: "Skriv vad du söker efter sök:.",
  datum: (nyckel: string, text: string) => `${nyckel} förstod inte datumet "${text}".`,
  okand: (term: string) => `"${term}" är inget filtret känner igen.`,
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
    return (
      "EXISTS (SELECT 1 FROM task_tags filter_tag WHERE filter_tag.task_id = t.id " +
      `AND filter_tag.tag_id = ${params.add(tag.id)})`
    );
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

/** The condition of a tree, depth first and left before right. */
export function compileFilterNode(node: FilterNode, context: FilterContext, params: SqlParams): string {
  // An explicit stack in place of recursion: each node is visited on the way
  // down, and its children's texts are combined once both are done.
  type Step = { node: FilterNode; done: false } | { node: FilterNode; done: true };
  const steps: Step[] = [{ node, done: false }];
  const texts: string[] = [];
  while (steps.length > 0) {
    const step = steps.pop()!;
    const current = step.node;
    if (current.typ === "term") {
      texts.push(`(${compileTerm(current.text, context, params)})`);
    } else if (!step.done) {
      steps.push({ node: current, done: true });
      if (current.typ === "inte") steps.push({ node: current.del, done: false });
      else steps.push({ node: current.höger, done: false }, { node: current.vänster, done: false });
    } else if (current.typ === "inte") {
      texts.push(`NOT (${texts.pop()!})`);
    } else {
      const höger = texts.pop()!;
      const vänster = texts.pop()!;
      texts.push(`(${vänster} ${current.typ === "och" ? "AND" : "OR"} ${höger})`);
    }
  }
  return texts[0]!;
}

const BASE_ALL = "t.deleted_at IS NULL";
const BASE_OPEN = "t.deleted_at IS NULL AND t.completed_at IS NULL AND t.canceled_at IS NULL";

/**
 * The query as one condition over `tasks t`: tasks not deleted (and, unless a
 * term is exactly "avklarad", neither completed nor canceled) that meet the
 * query. The caller adds the visibility test.
 */
export function compileFilter(query: FilterQuery, context: FilterContext): CompiledFilter {
  const tree = parseFilter(query);
  const params = new SqlParams();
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
