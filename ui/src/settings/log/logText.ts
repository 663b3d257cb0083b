// The log as the log view lays it out and copies it: the areas and levels the
// filters offer, the date headings, and the plain-text copy. Times are the
// stored UTC values cut out of `at`, never turned into local time.

import type { LogEntry, LogLevel } from "../../data/types";

/** Every area the application writes, in the order the area filter offers them. */
export { LOG_AREAS } from "../../store/appLogTexts";

export const LEVEL_CHOICES: readonly { value: LogLevel | "alla"; label: string }[] = [
  { value: "alla", label: "Alla" },
  { value: "info", label: "Info" },
  { value: "warn", label: "Varning" },
  { value: "error", label: "Fel" },
];

export type LogRow = { kind: "date"; date: string } | { kind: "entry"; entry: LogEntry; time: string };

/** The entries in the order given, with a date heading before each change of date. */
export function logRows(entries: readonly LogEntry[]): LogRow[] {
  const rows: LogRow[] = [];
  let previous: string | null = null;
  for (const entry of entries) {
    const date = entry.at.slice(0, 10);
    if (date !== previous) rows.push({ kind: "date", date });
    previous = date;
    rows.push({ kind: "entry", entry, time: entry.at.slice(11, 19) });
  }
  return rows;
}

/** The entries shown (newest first) as plain text, oldest first, one line each. */
export function logCopyText(entries: readonly LogEntry[]): string {
  return [...entries]
    .reverse()
    .map((entry) => {
      const line = `${entry.at} ${entry.level.toUpperCase().padEnd(5, " ")} [${entry.area}] ${entry.message}`;
      return entry.data === null || entry.data === undefined ? line : `${line} ${entry.data}`;
    })
    .join("\n");
}
