// Swedish date phrases typed into a task's title or a filter: "imorgon",
// "nästa fredag", "om 3 veckor", "den tredje mars". Reading one finds the
// phrase, what it plans (a date, anytime or someday) and the title without it.
//
// The rules are tried in a fixed order of precedence, each scanning the text
// from left to right, so the precedence of the rules beats the position in the
// text ("på fredag, annars idag" reads as today). A phrase matches in any case
// and only as whole words; a blank inside a phrase is exactly one space.
// Positions are UTF-16 code units, as JavaScript strings count them. The
// patterns are built once, from the word tables in table order.

import {
  addDays,
  addMonthsClamped,
  makeDate,
  mondayAfter,
  monthIndex,
  monthNames,
  numberWords,
  ordinalWords,
  parseIsoDate,
  upcomingDayMonth,
  validIsoDate,
  weekdayAfter,
  weekdayIndex,
  weekdayNames,
  type PlainDate,
} from "./dates";

export interface DatePhraseMatch {
  /** The text with the phrase taken out and its white space tidied. */
  title: string;
  /** The phrase as written. */
  matched: string;
  /** Start of the phrase in UTF-16 code units. */
  from: number;
  /** End of the phrase (exclusive) in UTF-16 code units. */
  to: number;
  when_type: "scheduled" | "anytime" | "someday";
  /** The plain date for "scheduled", else null. */
  when_date: PlainDate | null;
}

type Plan = Pick<DatePhraseMatch, "when_type" | "when_date">;

export interface DateRule {
  /**
   * Global, case-insensitive pattern of the rule's phrases, ending a word; a
   * match starts a word only when `wordCharBefore` says no (see wholeWords).
   */
  pattern: RegExp;
  /** What a match plans; "scheduled" with a null date when its day does not exist. */
  plan(match: RegExpExecArray, today: PlainDate): Plan;
}

/** A stretch of text in UTF-16 code units, end exclusive. */
export interface TextSpan {
  from: number;
  to: number;
}

// Word characters: letters of any alphabet (å, ä and ö among them), digits and
// the underscore. A phrase must have none right before or after it.
const WORD = "[\\p{L}\\p{Nd}_]";
const WORD_CHAR = new RegExp(`^${WORD}$`, "u");

/**
 * Whether a word character ends right before `at` (the code point there,
 * a surrogate pair taken whole). The patterns leave this check out: a
 * look-behind makes the engine read them without its compiled matcher, about
 * ten times slower, and the title field reads its text at every key.
 */
export function wordCharBefore(text: string, at: number): boolean {
  if (at <= 0) return false;
  const pair = at >= 2 ? text.codePointAt(at - 2)! : 0;
  const point = pair > 0xffff ? pair : text.charCodeAt(at - 1);
  return WORD_CHAR.test(String.fromCodePoint(point));
}

/** The next match of a `wholeWords` pattern from its lastIndex on, or null. */
export function nextWholeWords(pattern: RegExp, text: string): RegExpExecArray | null {
  for (let match = pattern.exec(text); match !== null; match = pattern.exec(text)) {
    if (!wordCharBefore(text, match.index)) return match;
    // Tried again from the following position, as a look-behind would be.
    pattern.lastIndex = match.index + 1;
  }
  return null;
}

function alternatives(words: Iterable<string>): string {
  return [...words].join("|");
}

const WEEKDAY = alternatives(weekdayNames.flat());
const MONTH = alternatives(monthNames.flat());
const NUMBER = alternatives(Object.keys(numberWords));
const ORDINAL = alternatives(Object.keys(ordinalWords));

/** The phrases of `body` ending a word; `nextWholeWords` makes them start one too. */
function wholeWords(body: string, flags = "giu"): RegExp {
  return new RegExp(`(?:${body})(?!${WORD})`, flags);
}

function scheduled(date: PlainDate | null): Plan {
  // Dates beyond the four-digit years (a huge count after "om") are no dates.
  return { when_type: "scheduled", when_date: validIsoDate(date) };
}

function onWeekday(word: string, today: PlainDate): Plan {
  const weekday = weekdayIndex(word);
  return scheduled(weekday < 0 ? null : weekdayAfter(today, weekday));
}

function onDayOfMonth(day: number | undefined, monthWord: string, year: string | undefined, today: PlainDate): Plan {
  const month = monthIndex(monthWord);
  if (day === undefined || month < 0) return scheduled(null);
  return scheduled(year === undefined ? upcomingDayMonth(today, day, month) : makeDate(Number(year), day, month));
}

// The rules' patterns are made at their first use, not as the page loads:
// Unicode-aware patterns take the engine about a millisecond each to build.
let rules: readonly DateRule[] | null = null;
let stickyPatterns: readonly RegExp[] | null = null;
let dayMonthWithoutYear: RegExp | null = null;

/** The rules in their order of precedence. */
function dateRules(): readonly DateRule[] {
  return (rules ??= makeDateRules());
}

// The rules' patterns made sticky: each tries only a match that starts at its
// lastIndex.
function sticky(): readonly RegExp[] {
  return (stickyPatterns ??= dateRules().map((rule) => new RegExp(rule.pattern.source, "iuy")));
}

function makeDateRules(): readonly DateRule[] {
  return [
    {
      pattern: wholeWords("någon gång|någongång"),
      plan: () => ({ when_type: "someday", when_date: null }),
    },
    {
      pattern: wholeWords("när som helst"),
      plan: () => ({ when_type: "anytime", when_date: null }),
    },
    {
      pattern: wholeWords("idag|i dag"),
      plan: (_, today) => scheduled(today),
    },
    {
      pattern: wholeWords("imorgon|i morgon|imorrn|i morrn|imorron|i morron"),
      plan: (_, today) => scheduled(addDays(today, 1)),
    },
    {
      pattern: wholeWords("övermorgon|i övermorgon"),
      plan: (_, today) => scheduled(addDays(today, 2)),
    },
    {
      pattern: wholeWords("nästa vecka"),
      plan: (_, today) => scheduled(mondayAfter(today)),
    },
    {
      pattern: wholeWords("nästa månad"),
      plan: (_, today) => {
        const start = parseIsoDate(today);
        const firstOfMonth = makeDate(start.getUTCFullYear(), 1, start.getUTCMonth());
        return scheduled(firstOfMonth && addMonthsClamped(firstOfMonth, 1));
      },
    },
    {
      pattern: wholeWords(`nästa (${WEEKDAY})`),
      plan: (match, today) => onWeekday(match[1]!, today),
    },
    {
      pattern: wholeWords(`om ([0-9]+|${NUMBER}) (dag|dagar|vecka|veckor|månad|månader)`),
      plan: (match, today) => {
        const written = match[1]!.toLowerCase();
        const count = Math.max(1, numberWords[written] ?? Number(written));
        const unit = match[2]!.toLowerCase();
        if (unit.startsWith("dag")) return scheduled(addDays(today, count));
        if (unit.startsWith("veck")) return scheduled(addDays(today, 7 * count));
        return scheduled(addMonthsClamped(today, count));
      },
    },
    {
      pattern: wholeWords(`(?:den )?([0-9]{1,2})(?::e)? (${MONTH})(?: ([0-9]{4}))?`),
      plan: (match, today) => onDayOfMonth(Number(match[1]), match[2]!, match[3], today),
    },
    {
      pattern: wholeWords(`(?:den )?(${ORDINAL}) (${MONTH})(?: ([0-9]{4}))?`),
      plan: (match, today) => onDayOfMonth(ordinalWords[match[1]!.toLowerCase()], match[2]!, match[3], today),
    },
    {
      pattern: wholeWords(`(?:på )?(${WEEKDAY})`),
      plan: (match, today) => onWeekday(match[1]!, today),
    },
  ];
}

/**
 * The date phrase that decides `text`, or null when it holds none. A match is
 * passed over when its text (in any case) is one of `keepLiteral`, when it
 * overlaps `avoid`, or when the day it names does not exist.
 */
export function parseDatePhrase(
  text: string,
  today: PlainDate,
  keepLiteral: Iterable<string> = [],
  avoid: TextSpan | null = null,
): DatePhraseMatch | null {
  const literal = new Set([...keepLiteral].map((word) => word.toLowerCase()));
  for (const rule of dateRules()) {
    const pattern = rule.pattern;
    pattern.lastIndex = 0;
    for (let match = nextWholeWords(pattern, text); match !== null; match = nextWholeWords(pattern, text)) {
      const from = match.index;
      const to = from + match[0].length;
      if (literal.has(match[0].toLowerCase())) continue;
      if (avoid && from < avoid.to && to > avoid.from) continue;
      const plan = rule.plan(match, today);
      if (plan.when_type === "scheduled" && plan.when_date === null) continue;
      pattern.lastIndex = 0;
      const title = `${text.slice(0, from)} ${text.slice(to)}`.replace(/\s+/g, " ").trim();
      return { title, matched: match[0], from, to, ...plan };
    }
  }
  return null;
}

/**
 * The date phrase that starts exactly at `at` in `text`, or null: of the
 * rules whose phrase starts there, the first in their order whose day exists.
 * It reads no further than the phrase, however long the text; nothing else in
 * the text, before or after, can outrank it.
 */
export function datePhraseAt(text: string, at: number, today: PlainDate): Omit<DatePhraseMatch, "title"> | null {
  if (wordCharBefore(text, at)) return null;
  const patterns = sticky();
  for (const [index, rule] of dateRules().entries()) {
    const pattern = patterns[index]!;
    pattern.lastIndex = at;
    const match = pattern.exec(text);
    if (match === null) continue;
    const plan = rule.plan(match, today);
    if (plan.when_type === "scheduled" && plan.when_date === null) continue;
    return { matched: match[0], from: at, to: at + match[0].length, ...plan };
  }
  return null;
}

/** Whether the text holds a day and month (in digits or as an ordinal) that no year follows. */
export function hasDayMonthWithoutYear(text: string): boolean {
  dayMonthWithoutYear ??= wholeWords(`(?:den )?(?:[0-9]{1,2}(?::e)?|${ORDINAL}) (?:${MONTH})(?!\\s+[0-9]{4})`, "giu");
  dayMonthWithoutYear.lastIndex = 0;
  return nextWholeWords(dayMonthWithoutYear, text) !== null;
}
