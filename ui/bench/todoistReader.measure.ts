// Benchmark: reading a Todoist export, which runs on the page while it
// waits. Prints the time of `parseTodoistExport` over files that grow in
// size, in four kinds: one big cell of each kind a file holds (a task's
// title, its description, a comment with file markers, a quoted cell full of
// doubled quotes) and many ordinary rows. Reading should grow with the file's
// size and no faster: the figure per megabyte stays about the same.
// Run with: cd ui && npm run bench

import { it } from "vitest";
import { parseTodoistExport } from "../src/import/todoistReader";

const HEADER = "TYPE,CONTENT,DESCRIPTION,PRIORITY,INDENT,AUTHOR,RESPONSIBLE,DATE,DATE_LANG,TIMEZONE,DEADLINE,IS_COLLAPSED";
const q = (text: string) => `"${text.replace(/"/g, '""')}"`;
const words = (bytes: number) => "Ring Anna om mötet @jobb och läs avtalet innan lunch ".repeat(Math.ceil(bytes / 54)).slice(0, bytes);
const marker = (i: number) => `[[file {"file_name":"fil${i}.txt","file_url":"https://files.todoist.com/f/${i}"}]]`;

const KINDS: [string, (bytes: number) => string][] = [
  ["a task's title", (bytes) => [HEADER, `task,${q(words(bytes))},,4,1,,,,,,,`].join("\n")],
  ["a task's description", (bytes) => [HEADER, `task,En,${q(words(bytes))},4,1,,,,,,,`].join("\n")],
  [
    "a comment with files",
    (bytes) => {
      const parts: string[] = [];
      for (let size = 0, i = 0; size < bytes; i++) {
        const part = `${words(200)} ${marker(i)} `;
        parts.push(part);
        size += part.length;
      }
      return [HEADER, "task,En,,4,1,,,,,,,", `note,${q(parts.join(""))},,,,,,2026-03-05,,,,`].join("\n");
    },
  ],
  ["doubled quotes", (bytes) => [HEADER, `task,${q('"'.repeat(bytes / 2))},,4,1,,,,,,,`].join("\n")],
  [
    "ordinary rows",
    (bytes) => {
      const rows = [HEADER, "meta,,Beskrivning,,,,,,,,,"];
      for (let size = 0, i = 0; size < bytes; i++) {
        const row =
          i % 50 === 0
            ? `section,Avsnitt ${i},,,,,,,,,,false`
            : i % 5 === 4
              ? `note,Kommentar ${i},,,,,,2026-03-05,,,,`
              : `task,Uppgift ${i} @jobb,Lite text,${(i % 4) + 1},${(i % 3) + 1},,,varje måndag,sv,,,`;
        rows.push(row);
        size += row.length + 1;
      }
      return rows.join("\n");
    },
  ],
];

function median(values: number[]): number {
  return [...values].sort((a, b) => a - b)[values.length >> 1]!;
}

it("reading Todoist exports of growing size", () => {
  for (const [kind, make] of KINDS) {
    const lines: string[] = [];
    for (const megabytes of [1, 2, 5, 10]) {
      const text = make(megabytes * 1_000_000);
      parseTodoistExport(text);
      const times = Array.from({ length: 3 }, () => {
        const start = performance.now();
        parseTodoistExport(text);
        return performance.now() - start;
      });
      const ms = median(times);
      lines.push(`${megabytes} MB ${ms.toFixed(1)} ms (${(ms / megabytes).toFixed(1)} ms/MB)`);
    }
    console.log(`[mätning] Todoist-export, ${kind}: ${lines.join(", ")}`);
  }
}, 600_000);
