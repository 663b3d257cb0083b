// Reading a typed title: the clean title plus what the line also says about
// the task (its date, how it repeats, its tags and its project or section),
// each with its place in the text so the entry field can mark it.
//
// Mentions are found first and their letters blanked for everything after
// them; repeat phrases come before dates, and a date is taken only outside the
// repeat phrase. Positions are UTF-16 offsets into the typed text; a span
// covers `from` up to, not including, `to`. Names and phrases compare
// lower-cased. No store access, no side effects, never throws.

import { parseDatePhrase, type DatePhraseMatch, type TextSpan } from "../../store/datePhrases";
import type { PlainDate } from "../../store/dates";
import { firstOccurrenceFrom, parseRepeatPhrase, type RepeatPhraseMatch } from "../../store/repeatRules";

export interface SectionRef {
  id: string;
  namn: string;
}

export interface ProjectWithSections {
  id: string;
  namn: string;
  emoji: string | null;
  sektioner: SectionRef[];
}

/** The names that may be read as mentions; a missing list reads none of its kind. */
export interface MentionSet {
  taggar?: readonly string[];
  projekt?: readonly ProjectWithSections[];
}

export interface TagMention {
  /** The name as listed, not as typed. */
  namn: string;
  /** The typed text, "#" included. */
  matched: string;
  from: number;
  to: number;
}

export interface ProjectMention {
  projektId: string;
  projektnamn: string;
  sektionId: string | null;
  sektionsnamn: string | null;
  /** The typed text, "@" included. */
  matched: string;
  from: number;
  to: number;
}

/** The project and section a mention names, as the chips show them (the emoji from the project list). */
export function mentionedProject(mention: ProjectMention, projects: readonly ProjectWithSections[]) {
  return {
    project: { id: mention.projektId, name: mention.projektnamn, emoji: projects.find((p) => p.id === mention.projektId)?.emoji ?? null },
    section: mention.sektionId ? { id: mention.sektionId, name: mention.sektionsnamn ?? "" } : null,
  };
}

export type WhenType = "inbox" | "scheduled" | "anytime" | "someday";

export interface EntryParse {
  title: string;
  datum: DatePhraseMatch | null;
  upprepning: RepeatPhraseMatch | null;
  when_type: WhenType;
  when_date: PlainDate | null;
  taggar: TagMention[];
  projekt: ProjectMention | null;
}

export interface EntryOptions {
  /** Repeat phrases read (true) or left as words (false). */
  upprepningar?: boolean;
}

const WHITESPACE = /\s/;

/** True at the start of the text or right after a whitespace character. */
export function isWordStart(text: string, position: number): boolean {
  return position === 0 || WHITESPACE.test(text.charAt(position - 1));
}

/**
 * The name typed after a mention's sign at `at`, up to `caret`, while the
 * line can still read it as one mention: a name with a blank in it only as
 * long as a listed name begins with it, since a mention is read as a listed
 * name and an unlisted one ends at the first blank. Null once the typing has
 * left the mention (the blank after "#viktigt" in "#viktigt avtal idag", with
 * no listed name going on from there). Compares lower-cased.
 */
export function mentionTerm(text: string, at: number, caret: number, names: readonly string[]): string | null {
  const typed = text.slice(at + 1, caret);
  if (!WHITESPACE.test(typed)) return typed;
  const lower = typed.toLowerCase();
  return names.some((name) => name.toLowerCase().startsWith(lower)) ? typed : null;
}

function lowerSet(list: Iterable<string>): Set<string> {
  const set = new Set<string>();
  for (const item of list) set.add(item.toLowerCase());
  return set;
}

/**
 * Whether `text` at `at` holds as many characters as `name` has that read as
 * it lower-cased, ending there or before a blank. The typed characters are
 * lower-cased where they stand, never the whole text: a letter whose lower
 * case is longer (the capital dotted İ) would move every position after it.
 */
function nameAt(text: string, at: number, name: { name: string; lower: string }): boolean {
  const end = at + name.name.length;
  if (end > text.length || text.slice(at, end).toLowerCase() !== name.lower) return false;
  return end === text.length || WHITESPACE.test(text.charAt(end));
}

// Longest first; Array.prototype.sort is stable, so equal lengths keep their order.
function longestFirst<T>(items: T[], length: (item: T) => number): T[] {
  return items.sort((a, b) => length(b) - length(a));
}

/** Every "#name" of a listed tag at a word start, in text order, none read twice. */
export function findTagMentions(
  text: string,
  tagNames?: readonly string[] | null,
  keepLiteral: Iterable<string> = [],
): TagMention[] {
  if (!tagNames || tagNames.length === 0) return [];
  const names = longestFirst(
    tagNames.filter((name) => name !== "").map((name) => ({ name, lower: name.toLowerCase() })),
    (entry) => entry.name.length,
  );
  const literal = lowerSet(keepLiteral);
  const found: TagMention[] = [];
  let at = text.indexOf("#");
  while (at !== -1) {
    let next = at + 1;
    if (isWordStart(text, at)) {
      const hit = names.find((entry) => nameAt(text, at + 1, entry));
      if (hit) {
        const to = at + 1 + hit.name.length;
        const matched = text.slice(at, to);
        if (!literal.has(matched.toLowerCase())) {
          found.push({ namn: hit.name, matched, from: at, to });
          next = to;
        }
      }
    }
    at = text.indexOf("#", next);
  }
  return found;
}

interface MentionForm {
  form: string;
  lower: string;
  project: ProjectWithSections;
  section: SectionRef | null;
}

/** The leftmost "@project" or "@project/section" at a word start that is not kept literal. */
export function findProjectMention(
  text: string,
  projects?: readonly ProjectWithSections[] | null,
  keepLiteral: Iterable<string> = [],
): ProjectMention | null {
  if (!projects || projects.length === 0) return null;
  const built: MentionForm[] = [];
  for (const project of projects) {
    if (project.namn === "") continue;
    built.push({ form: project.namn, lower: project.namn.toLowerCase(), project, section: null });
    for (const section of project.sektioner) {
      if (section.namn === "") continue;
      const form = `${project.namn}/${section.namn}`;
      built.push({ form, lower: form.toLowerCase(), project, section });
    }
  }
  const forms = longestFirst(built, (entry) => entry.form.length);
  const literal = lowerSet(keepLiteral);
  for (let at = text.indexOf("@"); at !== -1; at = text.indexOf("@", at + 1)) {
    if (!isWordStart(text, at)) continue;
    const hit = forms.find((entry) => nameAt(text, at + 1, { name: entry.form, lower: entry.lower }));
    if (!hit) continue;
    const to = at + 1 + hit.form.length;
    const matched = text.slice(at, to);
    if (literal.has(matched.toLowerCase())) continue;
    return {
      projektId: hit.project.id,
      projektnamn: hit.project.namn,
      sektionId: hit.section?.id ?? null,
      sektionsnamn: hit.section?.namn ?? null,
      matched,
      from: at,
      to,
    };
  }
  return null;
}

/** The text with every character inside the spans turned into a blank; same length. */
export function blankSpans(text: string, spans: readonly TextSpan[]): string {
  if (spans.length === 0) return text;
  const chars = text.split("");
  for (const span of spans) {
    for (let i = Math.max(0, span.from); i < Math.min(chars.length, span.to); i++) chars[i] = " ";
  }
  return chars.join("");
}

/** The text with the spans cut out (last-starting first, each leaving one blank), blanks collapsed, trimmed. */
export function cutSpans(text: string, spans: readonly TextSpan[]): string {
  let result = text;
  const ordered = [...spans].sort((a, b) => b.from - a.from);
  for (const span of ordered) result = `${result.slice(0, span.from)} ${result.slice(span.to)}`;
  return result.replace(/\s+/g, " ").trim();
}

/** What a typed title says: see the module comment for the order of reading. */
export function parseEntry(
  text: string,
  today: PlainDate,
  keepLiteral: readonly string[] = [],
  mentions?: MentionSet | null,
  options: EntryOptions = {},
): EntryParse {
  const repeatsOn = options.upprepningar ?? true;
  const taggar = findTagMentions(text, mentions?.taggar, keepLiteral);
  const projekt = findProjectMention(text, mentions?.projekt, keepLiteral);
  const mentionSpans: TextSpan[] = projekt ? [...taggar, projekt] : [...taggar];
  const blanked = blankSpans(text, mentionSpans);

  const firstRepeat = parseRepeatPhrase(blanked, today, keepLiteral);
  // A repeat phrase kept as words stays words: its weekday is no date either.
  const repeatSpan = firstRepeat ?? (keepLiteral.length > 0 ? parseRepeatPhrase(blanked, today) : null);
  const datum = parseDatePhrase(blanked, today, keepLiteral, repeatSpan ? { from: repeatSpan.from, to: repeatSpan.to } : null);

  let anchor: PlainDate = today;
  if (datum?.when_date) anchor = datum.when_date;
  else if (firstRepeat && repeatsOn) anchor = firstOccurrenceFrom(firstRepeat.regel, today) ?? today;

  const upprepning = firstRepeat && repeatsOn ? parseRepeatPhrase(blanked, anchor, keepLiteral) : null;

  const cut: TextSpan[] = [];
  if (upprepning) cut.push(upprepning);
  if (datum) cut.push(datum);
  cut.push(...mentionSpans);
  const title = cutSpans(text, cut);

  let when_type: WhenType = "inbox";
  let when_date: PlainDate | null = null;
  if (datum) {
    when_type = datum.when_type;
    when_date = datum.when_date;
  } else if (upprepning) {
    when_type = "scheduled";
    when_date = anchor;
  }
  return { title, datum, upprepning, when_type, when_date, taggar, projekt };
}

/** Every phrase `parseEntry` would read in the text, as typed: a starting keep-literal list. */
export function collectEntryPhrases(text: string, today: PlainDate, mentions?: MentionSet | null): string[] {
  const list: string[] = [];
  for (;;) {
    const parse = parseEntry(text, today, list, mentions);
    const gathered: string[] = [];
    const offer = (matched: string | undefined) => {
      if (matched && !list.includes(matched) && !gathered.includes(matched)) gathered.push(matched);
    };
    offer(parse.upprepning?.matched);
    offer(parse.datum?.matched);
    offer(parse.projekt?.matched);
    for (const tag of parse.taggar) offer(tag.matched);
    if (gathered.length === 0) return list;
    list.push(...gathered);
  }
}
