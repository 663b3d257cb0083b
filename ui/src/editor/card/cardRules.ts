// What the task card shows before anything is written: the plan, repeat,
// project and tags that the typed title will give the task when the card
// closes (read by the same rules as the quick-entry panel's line), and the
// rules for what the card may open. No store access, no React.

import type { PlainDate } from "../../store/dates";
import { taskRepeatRule } from "../../store/repeatRules";
import type { TaskProjection } from "../../store/views";
import { entryTask, NO_CHOICES, type EntryBase, type EntryLists, type EntryTask, type WhenValue } from "../entry/entryTask";
import type { MentionSet } from "../entry/parseEntry";

/** The pause after the last keystroke in the notes before they are written. */
export const CARD_NOTES_DELAY = 800;

export type CardTask = Pick<
  TaskProjection,
  | "id"
  | "title"
  | "notes"
  | "completed_at"
  | "planner_task_id"
  | "when_type"
  | "when_date"
  | "deadline"
  | "repeat_rule"
  | "project_id"
  | "project_name"
  | "project_emoji"
  | "heading_id"
  | "heading_name"
  | "tags"
  | "source_type"
  | "source_label"
  | "source_url"
> &
  // The list's stamp of the comments: the open card's thread reads its
  // comments again when a reload brings another (a sync's new or edited comment).
  Partial<Pick<TaskProjection, "comment_stamp">>;

/**
 * How the card reads its title, handed to the owner with it at the close:
 * the mentions it marks (every tag and project, and the tags made in the
 * completion list) and the when chosen in its chip, which wins over the
 * title's date.
 */
export interface CardReading {
  mentions: MentionSet;
  when: WhenValue | null;
}

/** The fields of a task that its title's line is read over. */
export type CardStored = Pick<
  CardTask,
  "when_type" | "when_date" | "repeat_rule" | "planner_task_id" | "project_id" | "project_name" | "project_emoji" | "heading_id" | "heading_name" | "tags"
>;

/** What the task holds apart from its title, as the chips start from. */
export function cardBase(task: CardStored): EntryBase {
  return {
    when: { type: task.when_type, date: task.when_date },
    // Planner owns the repeats of its tasks.
    repeat: taskRepeatRule(task),
    project: task.project_id ? { id: task.project_id, name: task.project_name ?? "", emoji: task.project_emoji } : null,
    section: task.project_id && task.heading_id ? { id: task.heading_id, name: task.heading_name ?? "" } : null,
    tags: task.tags.map((tag) => ({ id: tag.id, name: tag.name, color: tag.color })),
  };
}

/** What the title as typed gives the task as it is: what the chips show and the close stores. */
export function cardEntry(
  task: CardStored,
  title: string,
  literal: readonly string[],
  reading: CardReading,
  today: PlainDate,
  lists: EntryLists,
): EntryTask {
  return entryTask(
    { text: title, today, literal, mentions: reading.mentions, upprepningar: !isPlannerLinked(task) },
    { ...NO_CHOICES, when: reading.when },
    cardBase(task),
    lists,
  );
}

/** A task that Planner owns: its repeats are Planner's. */
export function isPlannerLinked(task: { planner_task_id?: string | null }): boolean {
  return task.planner_task_id !== null && task.planner_task_id !== undefined;
}

/** The list with `matched` added once; unchanged without one. */
export function withLiteral(list: readonly string[], matched: string | null | undefined): string[] {
  if (!matched || list.includes(matched)) return list as string[];
  return [...list, matched];
}

/** Only web addresses are handed to the browser. */
export function isWebAddress(address: string | null | undefined): address is string {
  if (!address) return false;
  try {
    const url = new URL(address);
    return (url.protocol === "http:" || url.protocol === "https:") && url.host !== "";
  } catch {
    return false;
  }
}

// Endings of files that start a program, a script or an installer when they
// are opened with the system's default handler.
const LAUNCHING = new Set([
  "desktop", "sh", "bash", "zsh", "csh", "ksh", "fish", "command", "run", "bin", "appimage", "out",
  "py", "pyc", "pyw", "pl", "rb", "php", "js", "mjs", "cjs", "jar", "lua", "tcl", "ps1", "psm1",
  "exe", "com", "bat", "cmd", "msi", "msp", "scr", "pif", "vbs", "vbe", "wsf", "wsh", "hta", "cpl", "lnk",
  "reg", "inf", "app", "pkg", "dmg", "deb", "rpm", "apk", "flatpakref", "so", "elf", "x86_64",
]);

const LAUNCHING_TYPES = [
  "application/x-desktop",
  "application/x-executable",
  "application/x-pie-executable",
  "application/x-sharedlib",
  "application/x-shellscript",
  "application/x-sh",
  "text/x-sh",
  "text/x-shellscript",
  "application/x-msdownload",
  "application/x-msdos-program",
  "application/x-ms-installer",
  "application/vnd.microsoft.portable-executable",
  "application/java-archive",
  "application/x-python-code",
  "text/x-python",
  "application/x-perl",
  "application/javascript",
  "text/javascript",
];

/** True for a file that opening would run rather than show: by its name's ending or its type. */
export function isLaunchable(filename: string, mimeType: string | null = null): boolean {
  const name = filename.trim().toLowerCase().replace(/[.\s]+$/, "");
  const dot = name.lastIndexOf(".");
  if (dot >= 0 && LAUNCHING.has(name.slice(dot + 1))) return true;
  const type = (mimeType ?? "").split(";")[0]!.trim().toLowerCase();
  return LAUNCHING_TYPES.includes(type);
}

/** The reason shown (after "Kunde inte öppna {filename}: ") for a file that is never opened. */
export const LAUNCH_REFUSED = "program, skript och startfiler öppnas inte från Vimra";
