// What the main window needs only once the user acts: the store's writers
// and the card's title phrases (laterCode.ts), the sync engine, the update
// check and the start-up's own steps. None of it is part of the first
// picture, so none of it is in the window's first script: each command here
// fetches its code at its first call, and all of it is fetched at once after
// the first picture (`loadTheRest`), so that no command waits for it then.
// What a first action needs comes first: the writers (a tick) and the
// editors (the task card and the notes field, with the text editor's
// engine, for `n`), then the sync engine's code.

import type { TaskCardMenuProps } from "../../editor/card/TaskCardMenu";
import type { TaskDropTarget } from "../../store/moves";
import type { WhenType } from "../../store/tasks";
import { afterFirstPicture } from "./firstPicture";
import { deferred, preloadEditors } from "./lazyPages";
import { syncCode } from "./sync";

export type { TaskDropTarget, WhenType };

type LaterCode = typeof import("./laterCode");
type Commands = { [K in keyof LaterCode]: LaterCode[K] extends (...args: never[]) => Promise<unknown> ? K : never }[keyof LaterCode];

let loading: Promise<LaterCode> | null = null;

/** The commands' code, fetched once; a failed fetch is tried again at the next call. */
export function laterCode(): Promise<LaterCode> {
  return (loading ??= import("./laterCode").catch((error: unknown) => {
    loading = null;
    throw error;
  }));
}

/** The command `name`, which runs once its code is in. */
function later<K extends Commands>(name: K): LaterCode[K] {
  const call = async (...args: unknown[]) => ((await laterCode())[name] as (...a: unknown[]) => Promise<unknown>)(...args);
  return call as unknown as LaterCode[K];
}

export const discardIfEmpty = later("discardIfEmpty");
export const discardUntitled = later("discardUntitled");
export const loadPlannerLink = later("loadPlannerLink");
export const moveArea = later("moveArea");
export const moveHeading = later("moveHeading");
export const moveProject = later("moveProject");
export const moveTask = later("moveTask");
export const moveTaskToInbox = later("moveTaskToInbox");
export const moveTaskToProject = later("moveTaskToProject");
export const createArea = later("createArea");
export const createHeading = later("createHeading");
export const createProject = later("createProject");
export const deleteArea = later("deleteArea");
export const deleteHeading = later("deleteHeading");
export const renameArea = later("renameArea");
export const renameHeading = later("renameHeading");
export const renameProject = later("renameProject");
export const setHeadingCollapsed = later("setHeadingCollapsed");
export const setHeadingNotes = later("setHeadingNotes");
export const setProjectNotes = later("setProjectNotes");
export const trashProject = later("trashProject");
export const createTask = later("createTask");
export const setTaskCompleted = later("setTaskCompleted");
export const setTaskWhen = later("setTaskWhen");
export const emptyTrash = later("emptyTrash");
export const restoreArea = later("restoreArea");
export const restoreProject = later("restoreProject");
export const restoreTask = later("restoreTask");
export const trashTask = later("trashTask");
export const applyTitlePhrases = later("applyTitlePhrases");

/** A task row's context menu; its list opens it once the code is in (`TaskCardMenu.preload`). */
export const TaskCardMenu = deferred<TaskCardMenuProps>(async () => (await laterCode()).TaskCardMenu);

const INTENT_EVENTS = ["pointerdown", "keydown"] as const;

/** The editors at the user's first key or pointer press (at once in a page that has had one). */
function preloadEditorsOnIntent(): void {
  const start = () => {
    for (const event of INTENT_EVENTS) document.removeEventListener(event, start, true);
    preloadEditors().catch(() => {});
  };
  for (const event of INTENT_EVENTS) document.addEventListener(event, start, true);
}

/**
 * After the first picture: the code of the commands and the editors, both at
 * once, then the sync engine's. Resolves once the first two are in (or
 * failed: each is fetched again when it is used).
 */
export function loadTheRest(): Promise<void> {
  preloadEditorsOnIntent();
  const loaded = Promise.all([laterCode().catch(() => {}), preloadEditors().catch(() => {})]).then(() => {});
  firstActions = loaded;
  void loaded.then(() => syncCode().catch(() => {}));
  return loaded;
}

let firstActions: Promise<void> | null = null;

/**
 * Resolves once the code of a first action is in (`loadTheRest`), or right
 * after the first picture in a page that does not fetch it so: what would
 * compete with that code for the page (the sync's first pass, the update
 * check) waits for it.
 */
export function afterFirstActions(): Promise<void> {
  return afterFirstPicture().then(() => firstActions ?? undefined);
}
