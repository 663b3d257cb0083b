// What the task card shows before anything is written: the plan, project and
// tags that the typed title will give the task when the card closes, and the
// rules for what the card may open. No store access, no React.

import type { PlainDate } from "../../store/dates";
import { taskRepeatRule, type RepeatRule } from "../../store/repeatRules";
import type { TaskProjection } from "../../store/views";
import { mentionedProject, type EntryParse, type ProjectWithSections, type WhenType } from "../entry/parseEntry";
import type { PickerTag } from "../pickers/TagPicker";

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

export interface CardPending {
  whenType: WhenType;
  whenDate: PlainDate | null;
  /** The rule the chip shows: the typed phrase's, else the task's own (never one for a Planner task). */
  repeat: RepeatRule | null;
  project: { id: string; name: string; emoji: string | null } | null;
  section: { id: string; name: string } | null;
  /** Tags named in the title that the task does not carry yet; "ny:…" ids for names no tag has. */
  tags: PickerTag[];
}

const sameName = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/** What the chips show for the title as typed over the task as stored. */
export function cardPending(
  parse: EntryParse,
  task: CardTask,
  allTags: readonly PickerTag[],
  projects: readonly ProjectWithSections[],
): CardPending {
  const byPhrase = parse.datum !== null || parse.upprepning !== null;
  const whenType = byPhrase ? parse.when_type : task.when_type;
  const whenDate = byPhrase ? parse.when_date : task.when_date;

  let project: CardPending["project"];
  let section: CardPending["section"];
  if (parse.projekt) {
    ({ project, section } = mentionedProject(parse.projekt, projects));
  } else {
    project = task.project_id ? { id: task.project_id, name: task.project_name ?? "", emoji: task.project_emoji } : null;
    section = task.project_id && task.heading_id ? { id: task.heading_id, name: task.heading_name ?? "" } : null;
  }

  const tags: PickerTag[] = [];
  for (const mention of parse.taggar) {
    const known = allTags.find((tag) => sameName(tag.name, mention.namn));
    const tag = known ?? { id: `ny:${mention.namn.toLowerCase()}`, name: mention.namn, color: null };
    if (task.tags.some((own) => own.id === tag.id || sameName(own.name, tag.name))) continue;
    if (tags.some((t) => t.id === tag.id)) continue;
    tags.push(tag);
  }

  const repeat = isPlannerLinked(task) ? null : (parse.upprepning?.regel ?? taskRepeatRule(task));
  return { whenType, whenDate, repeat, project, section, tags };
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
