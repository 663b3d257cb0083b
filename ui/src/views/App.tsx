// The main window's root. It holds what the window shows (the selection) and
// every record loaded for it, reads them again after each change, ties the
// window to the sign-in status and the sync engine, listens to the events
// meant for this window, and carries out the commands of the sidebar, the
// task list and the keyboard.

import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toErrorText } from "../bridge";
import type { FilterContext } from "../filter/filterLanguage";
import { onCloseToTray, onLoginRefused, onNewTaskMenu, onTaskAdded } from "../bridge/app";
import { openUrl } from "../bridge/system";
import { todayLocal, nowIso } from "../store/db";
import {
  countProjectDone,
  loadFilter,
  loadFilterContext,
  loadFilterTasks,
  loadProject,
  loadProjectHeadings,
  loadProjectTasks,
  loadTag,
  loadTagTasks,
  type AreaRow,
  type FilterRow,
  type FilterWithState,
  type HeadingRow,
  type ProjectWithCounts,
  type TagRow,
  type TagWithCount,
} from "../store/reads";
import { getSetting, setSetting } from "../store/settings";
import { joinEmoji } from "../store/emoji";
import { loadTask, loadTrashItems, type TaskProjection, type TrashItem, type ViewCounts } from "../store/views";
import { closeToTray as closeWindowToTray } from "./closeToTray";
import { useConfirm } from "./confirm/useConfirm";
import { neighboursAt, type DragItem, type DropTarget } from "./controls/drop";
import { ProgressCircle } from "./controls/ProgressCircle";
import { sameSelection, type Selection } from "./controls/selection";
import { isOpenableAddress } from "./controls/sources";
import { readOnlyViews, viewIcons, viewLabels } from "./controls/viewLists";
import { useDebouncedSave } from "./hooks/useDebouncedSave";
import { Icon } from "./icons/Icon";
import { isMac, hasCommandKey } from "./platform";
import { TooltipLayer } from "./tooltip/TooltipLayer";
import { tipProps } from "./tooltip/tips";
import { getAuthStatus, SIGNED_OUT, type AuthStatus } from "./main/account";
import { refuseOwnDrop, useDragControls } from "./main/dragControls";
import { groupProjectTasks, groupViewTasks, type TaskGroup } from "./main/grouping";
import { isTypingTarget, keyCommand } from "./main/keys";
import { AboutView, FilterPage, FiltersPage, LogView, NotificationsView, NotesEditor, SettingsView, TagPage, TodoistImportButton, TodoistReportBanner, type TodoistImportStatus } from "./main/lazyPages";
import {
  applyTitlePhrases,
  createProject,
  createTask,
  discardIfEmpty,
  discardUntitled,
  emptyTrash,
  loadPlannerLink,
  moveArea,
  moveHeading,
  moveProject,
  moveTask,
  moveTaskToInbox,
  moveTaskToProject,
  renameProject,
  restoreArea,
  restoreProject,
  restoreTask,
  setProjectNotes,
  setTaskCompleted,
  setTaskWhen,
  trashProject,
  trashTask,
  type TaskDropTarget,
  type WhenType,
} from "./main/later";
import { afterFirstPicture, firstPicturePart } from "./main/firstPicture";
import { loadViewCounts, loadViewTasksPage, startSidebarReads } from "./main/firstReads";
import { Sidebar } from "./main/Sidebar";
import { SignInGate } from "./main/SignInGate";
import {
  claimAccount,
  deleteInPlanner,
  isOtherAccount,
  OTHER_ACCOUNT_TEXT,
  schedulePush,
  startSyncTimers,
  startupSync,
} from "./main/sync";
import type { CardReading } from "../editor/card/cardRules";
import { useStableCallback } from "./hooks/useStableCallback";
import { takeFocus } from "./hooks/takeFocus";
import { TaskList, type AddTaskOptions } from "./main/TaskList";
import { TrashList } from "./main/TrashList";
import { checkForUpdate, markReleasesSeen, unseenReleases, UPDATE_CHECK_INTERVAL } from "./main/updates";
import type { ReleaseNote } from "../settings/releaseNotes";

// Loaded when first shown.
const WhatsNewDialog = lazy(() => import("../settings/about/WhatsNewDialog"));

export { type Selection };

export const TICKED_STAYS_MS = 2000;
export const NOTES_AUTOSAVE_MS = 800;
export const MAIL_REFLAG_SETTING = "hint.mail-aterflaggning";

const START: Selection = { kind: "view", view: "today" };
// Rows read after a list's first page, at most, per read.
const REST_OF_LIST = 100_000;
const EDITABLE_VIEWS = ["inbox", "today", "upcoming", "anytime", "someday"];

export function isReadOnly(selection: Selection): boolean {
  if (selection.kind === "view") return readOnlyViews.includes(selection.view);
  return ["filter", "filters", "settings", "log", "about", "notifications"].includes(selection.kind);
}

/** Resolves once the browser has drawn the next frame. */
function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

/** The list's identity: a new one per view, page or item. */
function listKey(selection: Selection): string {
  if (selection.kind === "view") return `view:${selection.view}`;
  if ("id" in selection) return `${selection.kind}:${selection.id}`;
  return selection.kind;
}

/** Where the open card was last drawn: its group, the group's place and the row's place in it. */
interface CardPlace {
  id: string;
  group: Omit<TaskGroup, "tasks">;
  groupIndex: number;
  index: number;
  /** The groups the list had then. */
  keys: ReadonlySet<string>;
}

/**
 * The groups with the open card's task kept where its card was drawn, until
 * the card closes: an edit that puts the task in another group (a project in
 * "Idag", a day in "Kommande", a section) would otherwise draw the card anew
 * and lose what is typed in it. A group that only the task made is left out.
 */
function keepCardInPlace(groups: TaskGroup[], openId: string | null, place: { current: CardPlace | null }): TaskGroup[] {
  const from = openId === null ? -1 : groups.findIndex((g) => g.tasks.some((t) => t.id === openId));
  if (from < 0) {
    if (openId !== place.current?.id) place.current = null;
    return groups;
  }
  const task = groups[from]!.tasks.find((t) => t.id === openId)!;
  const was = place.current;
  if (was === null || was.id !== openId || groups[from]!.key === was.group.key) {
    const { tasks, ...group } = groups[from]!;
    place.current = { id: task.id, group, groupIndex: from, index: tasks.indexOf(task), keys: new Set(groups.map((g) => g.key)) };
    return groups;
  }
  const next = groups.map((g, i) => (i === from ? { ...g, tasks: g.tasks.filter((t) => t !== task) } : g));
  if (next[from]!.tasks.length === 0 && !was.keys.has(next[from]!.key)) next.splice(from, 1);
  let to = next.findIndex((g) => g.key === was.group.key);
  if (to < 0) {
    to = Math.min(was.groupIndex, next.length);
    next.splice(to, 0, { ...was.group, tasks: [] });
  }
  const home = next[to]!;
  const at = Math.min(was.index, home.tasks.length);
  next[to] = { ...home, tasks: [...home.tasks.slice(0, at), task, ...home.tasks.slice(at)] };
  return next;
}

/** Where a moved task lands by the group it was dropped in. */
function groupPlacement(selection: Selection, group: TaskGroup): TaskDropTarget {
  if (selection.kind === "project") return { headingId: group.headingId ?? null };
  if (selection.kind === "view" && selection.view === "upcoming") return { whenDate: group.key };
  if (selection.kind === "view" && ["today", "anytime", "someday"].includes(selection.view)) return { projectId: group.projectId };
  return {};
}

export default function App() {
  const { bekräfta, dialog } = useConfirm();
  const [selection, setSelectionState] = useState<Selection>(START);
  const [counts, setCounts] = useState<ViewCounts | null>(null);
  const [tasks, setTasks] = useState<TaskProjection[]>([]);
  const [areas, setAreas] = useState<AreaRow[]>([]);
  const [projects, setProjects] = useState<ProjectWithCounts[]>([]);
  const [filters, setFilters] = useState<FilterWithState[]>([]);
  const [tags, setTags] = useState<TagWithCount[]>([]);
  const [trashItems, setTrashItems] = useState<TrashItem[]>([]);
  const [project, setProject] = useState<ProjectWithCounts | null>(null);
  const [headings, setHeadings] = useState<HeadingRow[]>([]);
  const [completedCount, setCompletedCount] = useState(0);
  const [notesText, setNotesText] = useState("");
  const [titleEditing, setTitleEditing] = useState(false);
  const [titleDraft, setTitleDraft] = useState("");
  const [filter, setFilter] = useState<FilterRow | null>(null);
  const [filterError, setFilterError] = useState<string | null>(null);
  const [filterContext, setFilterContext] = useState<FilterContext | null>(null);
  const [tag, setTag] = useState<TagRow | null>(null);
  const [auth, setAuth] = useState<AuthStatus | null>(null);
  const [pending, setPending] = useState(0);
  const [unread, setUnread] = useState(0);
  const [update, setUpdate] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [otherAccount, setOtherAccount] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [openCard, setOpenCardState] = useState<string | null>(null);
  const [showCompleted, setShowCompleted] = useState(false);
  // An import's banner belongs to the project it fills: an import still
  // running when the user goes to another page reports on its own page.
  const [todoistReport, setTodoistReport] = useState<{ projectId: string; status: TodoistImportStatus } | null>(null);
  const shownSelection = useRef<Selection | null>(null);

  // Values the commands read as they are now, not as they were when the
  // handler was made.
  const selectionRef = useRef(selection);
  const tasksRef = useRef(tasks);
  // Which list the tasks on screen belong to (`listKey`).
  const shownListRef = useRef<string | null>(null);
  const openCardRef = useRef(openCard);
  const freshRef = useRef<string | null>(null);
  const justCreatedRef = useRef<string | null>(null);
  const showCompletedRef = useRef(showCompleted);
  const countsLoaded = useRef(false);
  const selectedRef = useRef(selected);
  selectedRef.current = selected;
  const storedNotes = useRef<{ projectId: string; text: string } | null>(null);
  // Counts keystrokes in a project's notes: a read that began before one of
  // them must not put the older stored text back over what was typed.
  const notesTyped = useRef({ projectId: "", edits: 0 });

  const setOpenCard = (id: string | null) => {
    openCardRef.current = id;
    setOpenCardState(id);
  };

  const notesSave = useDebouncedSave<{ projectId: string; text: string }>(
    async ({ projectId, text }) => {
      const stored = storedNotes.current;
      if (stored && stored.projectId === projectId && stored.text === text) return;
      await setProjectNotes(projectId, text);
      storedNotes.current = { projectId, text };
    },
    { delayMs: NOTES_AUTOSAVE_MS },
  );

  const loadSelection = useCallback(
    async (sel: Selection, withCompleted = false) => {
      performance.mark("vimra-load");
      const editsBefore = notesTyped.current.edits;
      // Typed project notes go to the store before anything is read again.
      await notesSave.flush();
      const current = () => sameSelection(sel, selectionRef.current);
      // A view's first page is asked for together with the counts: neither
      // waits for the other's round trip.
      const listView = sel.kind === "view" && sel.view !== "trash" ? (sel.view as Exclude<typeof sel.view, "trash">) : null;
      const firstPage = listView ? loadViewTasksPage(listView) : null;
      // A failure is met where the page is awaited.
      firstPage?.catch(() => {});
      const sidebar = startSidebarReads();
      try {
        const nextCounts = await loadViewCounts();
        performance.mark("vimra-counts-read");
        firstPicturePart("läst");
        countsLoaded.current = true;
        setCounts(nextCounts);
        let list: TaskProjection[] = [];
        if (sel.kind === "project") {
          const row = await loadProject(sel.id);
          const loadedHeadings = await loadProjectHeadings(sel.id);
          const done = await countProjectDone(sel.id);
          list = await loadProjectTasks(sel.id, withCompleted);
          if (current()) {
            setProject(row);
            const typedMeanwhile = notesTyped.current.projectId === sel.id && notesTyped.current.edits !== editsBefore;
            if (!typedMeanwhile) {
              storedNotes.current = { projectId: sel.id, text: row?.notes ?? "" };
              setNotesText(row?.notes ?? "");
            }
            setHeadings(loadedHeadings);
            setCompletedCount(done);
          }
        } else if (sel.kind === "filter") {
          const row = await loadFilter(sel.id);
          const context = await loadFilterContext();
          let failed: string | null = null;
          if (row && row.query.trim() !== "") {
            try {
              list = await loadFilterTasks(row.query, context);
            } catch (reason) {
              failed = toErrorText(reason);
              list = [];
            }
          }
          if (current()) {
            setProject(null);
            setFilter(row);
            setFilterContext(context);
            setFilterError(failed);
          }
        } else if (sel.kind === "tag") {
          const row = await loadTag(sel.id);
          list = await loadTagTasks(sel.id);
          if (current()) {
            setProject(null);
            setTag(row);
          }
        } else if (sel.kind === "view" && sel.view === "trash") {
          const items = await loadTrashItems();
          if (current()) {
            setProject(null);
            setTrashItems(items);
          }
        } else if (sel.kind === "view") {
          // Read page by page. When another list is on screen, the first page
          // is drawn at once while the rest is read; a reload of the list on
          // screen replaces it once, whole.
          const view = sel.view as Exclude<typeof sel.view, "trash">;
          let page = await (firstPage ?? loadViewTasksPage(view));
          performance.mark("vimra-first-page-read");
          list = page.tasks;
          if (page.next && current() && shownListRef.current !== listKey(sel)) {
            shownListRef.current = listKey(sel);
            tasksRef.current = list;
            setProject(null);
            setTasks(list);
            firstPicturePart("lista");
            // The rest is asked for once the first rows are on screen: its
            // answer is read on this thread and would hold up their frame.
            await afterNextPaint();
          }
          // The rest in one read: one round trip instead of one per page.
          while (page.next && current()) {
            page = await loadViewTasksPage(view, page.next, REST_OF_LIST);
            list = list.concat(page.tasks);
          }
          if (current()) setProject(null);
        } else if (current()) {
          setProject(null);
        }
        const open = openCardRef.current;
        if (open && !list.some((t) => t.id === open)) {
          const kept = await loadTask(open);
          if (kept && kept.deleted_at === null) {
            const before = tasksRef.current.findIndex((t) => t.id === open);
            const at = before < 0 ? list.length : Math.min(before, list.length);
            list = [...list.slice(0, at), kept, ...list.slice(at)];
          } else if (current() && openCardRef.current === open) {
            // Deleted meanwhile, for good (a Planner pass does that) or to the
            // trash (an import replacing the project's content, another
            // device): its card goes with it, or the window's keys would
            // wait for it to close.
            if (freshRef.current === open) freshRef.current = null;
            setOpenCard(null);
          }
        }
        performance.mark("vimra-list-read");
        if (current()) {
          shownListRef.current = listKey(sel);
          tasksRef.current = list;
          setTasks(list);
        }
        // The sidebar's reads, asked for with the first ones, then one render for all of them.
        const side = await sidebar();
        if (side) {
          setPending(side.pending);
          setUnread(side.unread);
          setAreas(side.areas);
          setProjects(side.projects);
          setFilters(side.filters);
          setTags(side.tags);
        }
      } catch (reason) {
        setError(toErrorText(reason));
      }
    },
    [notesSave],
  );

  const reloadRef = useRef<() => Promise<void>>(async () => {});
  const reloadSelection = useCallback(async () => {
    await loadSelection(selectionRef.current, showCompletedRef.current);
    setOtherAccount(isOtherAccount());
    schedulePush(() => void reloadRef.current());
  }, [loadSelection]);
  reloadRef.current = reloadSelection;
  const reload = useCallback(() => void reloadRef.current(), []);

  const select = useCallback((next: Selection) => {
    if (sameSelection(next, selectionRef.current)) return;
    selectionRef.current = next;
    setSelectionState(next);
  }, []);

  // First load at mount; afterwards at every change of selection or flag.
  const firstLoad = useRef(true);
  useEffect(() => {
    if (firstLoad.current) {
      firstLoad.current = false;
      void loadSelection(selection, showCompleted)
        .finally(() => firstPicturePart("lista"))
        .catch(() => {});
      return;
    }
    if (countsLoaded.current) void loadSelection(selection, showCompleted);
    setSelected(null);
    setOpenCard(null);
    const justCreated = justCreatedRef.current;
    setTitleEditing(selection.kind === "project" && justCreated === selection.id);
    justCreatedRef.current = null;
    setTitleDraft("");
    // A finished import's banner goes with the page it was seen on.
    const left = shownSelection.current;
    shownSelection.current = selection;
    setTodoistReport((report) =>
      report !== null && report.status.sort !== "arbetar" && left?.kind === "project" && left.id === report.projectId ? null : report,
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selection, showCompleted]);

  // Sign-in status and synchronisation. A saved login answers at once with
  // the user stored with it, while the native side checks it with the
  // identity platform; when the platform refuses it, the status is asked
  // again. Only the latest question's answer counts.
  const authAsked = useRef(0);
  useEffect(() => {
    const ask = () => {
      const asked = ++authAsked.current;
      getAuthStatus()
        .then((status) => asked === authAsked.current && setAuth(status))
        .catch(() => asked === authAsked.current && setAuth(SIGNED_OUT));
    };
    ask();
    return onLoginRefused(ask);
  }, []);
  // A status the user brought (signed in, signed out) overrides any answer still on its way.
  const takeAuth = useCallback((status: AuthStatus) => {
    authAsked.current += 1;
    setAuth(status);
  }, []);
  useEffect(() => {
    // The account is kept unless the local data belong to another one.
    if (auth && auth.oid !== "")
      claimAccount(auth.oid, auth.name).then((owner) => setOtherAccount(owner === "annat"), () => {});
  }, [auth?.oid, auth?.name]);
  const signedIn = auth?.signed_in === true;
  useEffect(() => {
    if (!signedIn) return;
    let stopped = false;
    let stop: (() => void) | null = null;
    afterFirstPicture()
      .then(() => (stopped ? undefined : startupSync(() => void reloadRef.current())))
      .catch(() => {})
      .finally(() => {
        setOtherAccount(isOtherAccount());
        if (!stopped) stop = startSyncTimers(() => void reloadRef.current());
      });
    return () => {
      stopped = true;
      stop?.();
    };
  }, [signedIn]);

  // Update checks: at mount and every six hours.
  useEffect(() => {
    const check = () => void checkForUpdate(true).then(setUpdate, () => {});
    check();
    const timer = setInterval(check, UPDATE_CHECK_INTERVAL);
    return () => clearInterval(timer);
  }, []);

  const ready = error === null && signedIn && counts !== null;
  const readyRef = useRef(ready);
  readyRef.current = ready;

  // What's new: once the window is ready, the release notes not yet shown.
  const [unseen, setUnseen] = useState<ReleaseNote[]>([]);
  const releasesAsked = useRef(false);
  useEffect(() => {
    if (!ready || releasesAsked.current) return;
    releasesAsked.current = true;
    unseenReleases().then(setUnseen, () => {});
  }, [ready]);
  const closeWhatsNew = useCallback(() => {
    setUnseen([]);
    markReleasesSeen().catch(() => {});
  }, []);

  // ---- commands -------------------------------------------------------

  const noteMailReflag = async (task: TaskProjection) => {
    if (task.origin !== "todo" || !task.todo_task_id) return;
    if ((await getSetting(MAIL_REFLAG_SETTING)) !== null) return;
    await setSetting(MAIL_REFLAG_SETTING, nowIso());
    setNotice("Uppgiften är oavklarad igen, men flaggan i Outlook står kvar som avklarad. Den måste sättas tillbaka där.");
  };

  const toggleCompleted = useCallback(async (task: TaskProjection) => {
    try {
      const ticking = task.completed_at === null;
      performance.mark("vimra-tick");
      await setTaskCompleted(task.id, ticking);
      if (!ticking) await noteMailReflag(task);
      if (ticking && !isReadOnly(selectionRef.current) && openCardRef.current !== task.id) {
        const at = nowIso();
        const list = tasksRef.current.map((t) => (t.id === task.id ? { ...t, completed_at: at } : t));
        tasksRef.current = list;
        setTasks(list);
        setCounts(await loadViewCounts());
        setTimeout(() => void reloadRef.current(), TICKED_STAYS_MS);
      } else {
        await reloadRef.current();
      }
    } catch {
      // The command stops where it failed.
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const addTask = useCallback(async (options: AddTaskOptions & { tagIds?: string[] } = {}) => {
    const sel = selectionRef.current;
    if (isReadOnly(sel)) return;
    const view = sel.kind === "view" ? sel.view : "anytime";
    const opts = { ...options };
    if (sel.kind === "project") opts.projectId = sel.id;
    if (sel.kind === "tag") opts.tagIds = [sel.id];
    try {
      const id = await createTask(view, opts);
      await reloadRef.current();
      if (!sameSelection(sel, selectionRef.current)) {
        // Another page was chosen before the card could open: it is closed
        // unseen, and the task, empty as it was made, goes with it.
        if (await discardIfEmpty(id, "kortet stängdes")) await reloadRef.current();
        return;
      }
      setSelected(id);
      freshRef.current = id;
      setOpenCard(id);
    } catch {
      // Nothing is shown.
    }
  }, []);

  const newTaskNearSelection = useCallback(() => {
    const sel = selectionRef.current;
    const task = tasksRef.current.find((t) => t.id === selectedRef.current);
    if (!task) return void addTask();
    void addTask({
      projectId: task.project_id,
      headingId: task.heading_id,
      ...(sel.kind === "view" && sel.view === "upcoming" ? { whenDate: task.when_date } : {}),
    });
  }, [addTask]);

  const closeCard = useCallback(
    async (id: string, title: string, literal: string[], reading: CardReading) => {
      // A close that ends after another task's card was opened leaves that card open.
      if (openCardRef.current === id) setOpenCard(null);
      try {
        if (freshRef.current === id) {
          if (title.trim() === "") {
            if (await discardIfEmpty(id, "kortet stängdes")) {
              freshRef.current = null;
              setSelected(null);
              await reloadRef.current();
              return;
            }
            const discard = await bekräfta({
              titel: "Uppgiften har ingen titel",
              text: "Det du skrivit hör till en uppgift som ännu inte heter något, och en sådan går varken att känna igen i listan eller att skicka till dina andra datorer. Kastar du den försvinner innehållet för gott.",
              avbryt: "Tillbaka till titeln",
              bekräfta: "Kasta uppgiften",
              farlig: true,
            });
            if (!discard) {
              setOpenCard(id);
              return;
            }
            freshRef.current = null;
            await discardUntitled(id, "kortet stängdes utan titel");
            setSelected(null);
            await reloadRef.current();
            return;
          }
          freshRef.current = null;
        }
        await applyTitlePhrases(id, title, literal, reading, todayLocal());
        await reloadRef.current();
      } catch (reason) {
        // The command stops where it failed; the title stays as typed.
        setNotice(`Kunde inte spara uppgiften: ${toErrorText(reason)}`);
      }
    },
    [bekräfta],
  );

  const removeTask = useCallback(
    async (id: string): Promise<boolean> => {
      if (await discardIfEmpty(id, "papperskorgsknappen")) return true;
      const link = await loadPlannerLink(id);
      if (!link?.planner_task_id) {
        await trashTask(id);
        return true;
      }
      const task = await loadTask(id);
      const name = task?.title.trim() || "uppgiften";
      const yes = await bekräfta({
        titel: `Ta bort ”${name}” i Planner?`,
        text: "Uppgiften försvinner för alla som ser planen, inte bara här. Det går inte att ångra.",
        bekräfta: "Ta bort",
        farlig: true,
      });
      if (!yes) return false;
      try {
        await deleteInPlanner(id);
        return true;
      } catch (reason) {
        setError(`Kunde inte ta bort "${name}" i Planner: ${toErrorText(reason)}`);
        return false;
      }
    },
    [bekräfta],
  );

  const trashFromCard = useCallback(
    async (id: string) => {
      try {
        if (!(await removeTask(id))) return;
        setOpenCard(null);
        if (freshRef.current === id) freshRef.current = null;
        setSelected(null);
        await reloadRef.current();
      } catch {
        // The command stops where it failed.
      }
    },
    [removeTask],
  );

  const createProjectAndOpen = useCallback(
    async (areaId: string | null) => {
      try {
        const id = await createProject(areaId);
        justCreatedRef.current = id;
        select({ kind: "project", id });
      } catch {
        // Nothing is shown.
      }
    },
    [select],
  );

  const deleteProject = async (row: ProjectWithCounts) => {
    const name = row.name || "Namnlöst projekt";
    const text =
      row.task_total > 0
        ? `${row.task_total} ${row.task_total === 1 ? "uppgift" : "uppgifter"} följer med till Papperskorgen, och kan hämtas tillbaka därifrån i 30 dagar.`
        : "Projektet hamnar i Papperskorgen och kan hämtas tillbaka i 30 dagar.";
    if (!(await bekräfta({ titel: `Ta bort ”${name}”?`, text, bekräfta: "Ta bort" }))) return;
    try {
      await trashProject(row.id);
      select({ kind: "view", view: "today" });
    } catch {
      // Nothing is shown.
    }
  };

  const openSource = useCallback(async (address: string) => {
    if (!isOpenableAddress(address)) {
      setNotice(`Adressen ${address} går inte att öppna: bara webb-, e-post- och telefonadresser öppnas.`);
      return;
    }
    try {
      await openUrl(address);
    } catch (reason) {
      setError(`Kunde inte öppna ${address}: ${toErrorText(reason)}`);
    }
  }, []);

  const restoreTrashItem = useCallback(async (item: TrashItem) => {
    try {
      if (item.kind === "task") await restoreTask(item.id);
      else if (item.kind === "project") await restoreProject(item.id);
      else await restoreArea(item.id);
      await reloadRef.current();
    } catch {
      // Not reported.
    }
  }, []);

  const askEmptyTrash = async () => {
    const n = trashItems.length;
    const yes = await bekräfta({
      titel: "Töm papperskorgen?",
      text: `${n} ${n === 1 ? "post tas" : "poster tas"} bort för gott, med bilagor och allt. Det går inte att ångra.`,
      bekräfta: "Töm",
      farlig: true,
    });
    if (!yes) return;
    try {
      await emptyTrash();
      await reloadRef.current();
    } catch (reason) {
      setError(`Kunde inte tömma papperskorgen: ${toErrorText(reason)}`);
    }
  };

  const planSelectedTask = async (when: WhenType) => {
    const id = selectedRef.current;
    if (id === null || openCardRef.current !== null) return;
    try {
      await setTaskWhen(id, when, when === "scheduled" ? todayLocal() : null);
      await reloadRef.current();
    } catch {
      // The command stops where it failed.
    }
  };

  const trashSelectedTask = async () => {
    const id = selectedRef.current;
    if (id === null || openCardRef.current !== null) return;
    try {
      if (await removeTask(id)) {
        setSelected(null);
        await reloadRef.current();
      }
    } catch {
      // The command stops where it failed.
    }
  };

  const closeToTray = (iconShown: boolean) => closeWindowToTray(bekräfta, readyRef.current, iconShown);

  // ---- drag and drop -------------------------------------------------

  const groupsRef = useRef<TaskGroup[]>([]);
  const headingsRef = useRef(headings);
  headingsRef.current = headings;
  const projectsRef = useRef(projects);
  projectsRef.current = projects;
  const areasRef = useRef(areas);
  areasRef.current = areas;

  const dropOnView = async (taskId: string, view: string) => {
    if (view === "trash") return void (await removeTask(taskId));
    if (view === "inbox") return moveTaskToInbox(taskId);
    if (view === "today") return setTaskWhen(taskId, "scheduled", todayLocal());
    if (view === "anytime") return setTaskWhen(taskId, "anytime");
    if (view === "someday") return setTaskWhen(taskId, "someday");
    return "nothing";
  };

  const applyMove = async (item: DragItem, target: DropTarget) => {
    // A row that a reload took out of the sidebar since it was hovered (an
    // area or project deleted on another device) takes nothing in: a project
    // put in a deleted area would be listed nowhere, a task put in a deleted
    // project would stay open inside a project in the trash.
    if (target.kind === "intoProject" && !projectsRef.current.some((p) => p.id === target.projectId)) return;
    if (target.kind === "project" && target.areaId !== null && !areasRef.current.some((a) => a.id === target.areaId)) return;
    try {
      if (item.kind === "task" && target.kind === "intoProject") await moveTaskToProject(item.id, target.projectId);
      else if (item.kind === "task" && target.kind === "view") {
        if ((await dropOnView(item.id, target.view)) === "nothing") return;
      } else if (item.kind === "task" && target.kind === "task") {
        const group = groupsRef.current.find((g) => g.key === target.groupKey);
        if (!group) return;
        const neighbours = neighboursAt(group.tasks, target.index, item.id);
        if (!neighbours) return;
        await moveTask(item.id, neighbours, groupPlacement(selectionRef.current, group));
      } else if (item.kind === "heading" && target.kind === "heading") {
        const neighbours = neighboursAt(headingsRef.current, target.index, item.id);
        if (!neighbours) return;
        await moveHeading(item.id, neighbours);
      } else if (item.kind === "project" && target.kind === "project") {
        const ofArea = projectsRef.current.filter((p) => (p.area_id ?? null) === target.areaId);
        const neighbours = neighboursAt(ofArea, target.index, item.id);
        if (!neighbours) return;
        await moveProject(item.id, neighbours, target.areaId);
      } else if (item.kind === "area" && target.kind === "area") {
        const neighbours = neighboursAt(areasRef.current, target.index, item.id);
        if (!neighbours) return;
        await moveArea(item.id, neighbours);
      } else return;
      await reloadRef.current();
    } catch (reason) {
      setError(`Flytten misslyckades: ${toErrorText(reason)}`);
    }
  };
  const drag = useDragControls((item, target) => void applyMove(item, target));

  // ---- events and keys -----------------------------------------------

  const handlers = useRef({ closeToTray, newTaskNearSelection, reload });
  handlers.current = { closeToTray, newTaskNearSelection, reload };
  useEffect(() => {
    const off = [
      onCloseToTray((iconShown) => void handlers.current.closeToTray(iconShown).catch((r: unknown) => console.error("[app] hide_main_window:", r))),
      onNewTaskMenu(() => handlers.current.newTaskNearSelection()),
      onTaskAdded(() => handlers.current.reload()),
    ];
    return () => off.forEach((stop) => stop());
  }, []);

  const keyHandler = useRef<(e: KeyboardEvent) => void>(() => {});
  keyHandler.current = (e: KeyboardEvent) => {
    if (!readyRef.current) return;
    if (isTypingTarget(e.target) || openCardRef.current !== null) return;
    if (e.target instanceof Element && e.target.closest(".dialog, [role=alertdialog]")) return;
    const order = tasksRef.current.map((t) => t.id);
    // A selected task that a reload took out of the list is no longer shown
    // selected: the keys must not plan, trash or open it unseen.
    const selected = selectedRef.current !== null && order.includes(selectedRef.current) ? selectedRef.current : null;
    const command = keyCommand({ key: e.key, command: hasCommandKey(e) }, { order, selected });
    if (!command) return;
    e.preventDefault();
    if (command.do === "newTask") newTaskNearSelection();
    else if (command.do === "plan") void planSelectedTask(command.when);
    else if (command.do === "trash") {
      if (selected !== null) void trashSelectedTask();
    }
    else if (command.do === "open") setOpenCard(selectedRef.current);
    else if (command.do === "toggle") {
      const task = tasksRef.current.find((t) => t.id === selectedRef.current);
      if (task) void toggleCompleted(task);
    } else if (command.do === "select") setSelected(command.id);
  };
  useEffect(() => {
    const listener = (e: KeyboardEvent) => keyHandler.current(e);
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, []);

  // ---- drawing -------------------------------------------------------

  const todayIso = todayLocal();
  const cardPlace = useRef<CardPlace | null>(null);
  const groups = useMemo<TaskGroup[]>(() => {
    let made: TaskGroup[] = [];
    // Rows that another page's load left in the state are not drawn under this page's title.
    if (shownListRef.current !== listKey(selection)) made = [];
    else if (selection.kind === "project") made = groupProjectTasks(tasks, headings);
    else if (selection.kind === "view") made = groupViewTasks(tasks, selection.view, todayIso);
    else if (selection.kind === "filter" || selection.kind === "tag") made = groupViewTasks(tasks, "anytime", todayIso);
    return keepCardInPlace(made, openCard, cardPlace);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tasks, headings, selection, todayIso, openCard]);
  groupsRef.current = groups;
  const projectById = useMemo(() => new Map(projects.map((p) => [p.id, p])), [projects]);

  useEffect(() => {
    performance.mark("vimra-list-drawn");
  }, [tasks]);

  // The list's handlers keep their identity, so the list is not drawn again
  // when only the sidebar or the notice line changes.
  const listActions = {
    toggleShowCompleted: useStableCallback(() => {
      showCompletedRef.current = !showCompleted;
      setShowCompleted(!showCompleted);
    }),
    expand: useStableCallback((id: string) => setOpenCard(id)),
    toggle: useStableCallback((task: TaskProjection) => void toggleCompleted(task)),
    closeCard: useStableCallback((id: string, title: string, literal: string[], reading: CardReading) => void closeCard(id, title, literal, reading)),
    trashCard: useStableCallback((id: string) => void trashFromCard(id)),
    addTask: useStableCallback((options: AddTaskOptions) => void addTask(options)),
    openSource: useStableCallback((address: string) => void openSource(address)),
  };

  if (error !== null) {
    return (
      <main className="app screen-message">
        <h1>Vimra</h1>
        <p className="error-line">{error}</p>
      </main>
    );
  }
  if (auth === null) return <Message text="Kontrollerar inloggningen…" />;
  if (!auth.signed_in) {
    return (
      <>
        <SignInGate onSignedIn={takeAuth} />
        {dialog}
      </>
    );
  }
  if (counts === null) return <Message text="Öppnar databasen…" />;

  const readOnly = isReadOnly(selection);
  const isView = (view: string) => selection.kind === "view" && selection.view === view;
  const sortable = selection.kind === "project" || (selection.kind === "view" && EDITABLE_VIEWS.includes(selection.view));
  const showProjectName = selection.kind === "view" && ["inbox", "upcoming", "logbook", "trash"].includes(selection.view);

  const commitTitle = async () => {
    if (!titleEditing || !project) return;
    const draft = titleDraft;
    setTitleEditing(false);
    if (draft.trim() === "") return;
    try {
      await renameProject(project.id, draft);
      await reloadRef.current();
    } catch {
      // Nothing is shown.
    }
  };

  const taskList = (
    <TaskList
      key={listKey(selection)}
      groups={groups}
      headings={headings}
      projectById={projectById}
      todayIso={todayIso}
      projectId={selection.kind === "project" ? selection.id : null}
      isUpcoming={isView("upcoming")}
      readOnly={readOnly}
      sortable={sortable}
      showProjectName={showProjectName}
      selected={selected}
      expanded={openCard}
      drag={drag}
      completedCount={completedCount}
      showCompleted={showCompleted}
      onToggleShowCompleted={listActions.toggleShowCompleted}
      onSelect={setSelected}
      onExpand={listActions.expand}
      onToggle={listActions.toggle}
      onCloseCard={listActions.closeCard}
      onTrashCard={listActions.trashCard}
      onAddTask={listActions.addTask}
      onOpenSource={listActions.openSource}
      onChanged={reload}
    />
  );

  return (
    <div
      className="layout"
      onDragOver={(e) => {
        if (drag.dragRef.current) e.preventDefault();
      }}
      onDrop={(e) => {
        e.preventDefault();
        drag.applyDrop();
      }}
    >
      {isMac ? <div className="drag-strip" data-drag-region="" /> : null}
      <Sidebar
        selection={selection}
        onSelect={select}
        counts={counts}
        areas={areas}
        projects={projects}
        filters={filters}
        tags={tags}
        drag={drag}
        auth={auth}
        onAuthChanged={takeAuth}
        pending={pending}
        olästa={unread}
        uppdatering={update}
        onNewProject={(areaId) => void createProjectAndOpen(areaId)}
        onChanged={reload}
      />
      <main className="main-area">
        {notice !== null ? (
          <div className="notice-line" role="status">
            <span>{notice}</span>
            <button type="button" className="icon-button" onClick={() => setNotice(null)} {...tipProps("Stäng")}>
              <Icon name="close" />
            </button>
          </div>
        ) : null}
        {otherAccount ? (
          <div className="notice-line" role="alert">
            <span>{OTHER_ACCOUNT_TEXT}</span>
            <button type="button" onClick={() => select({ kind: "about" })}>
              Bygg om databasen
            </button>
          </div>
        ) : null}
        {selection.kind === "settings" ? <SettingsView onChanged={reload} /> : null}
        {selection.kind === "log" ? <LogView /> : null}
        {selection.kind === "about" ? <AboutView onChanged={reload} /> : null}
        {selection.kind === "notifications" ? <NotificationsView onChanged={reload} /> : null}
        {selection.kind === "filters" ? <FiltersPage filters={filters} tags={tags} onOpen={select} onChanged={reload} /> : null}
        {/* A page's head waits for its own row: until then the row of the page
            shown before is still in the state, and a name, query or notes
            typed into its head would go to that one. */}
        {selection.kind === "filter" && filter?.id === selection.id ? (
          <FilterPage
            filter={filter}
            ctx={filterContext}
            onChanged={reload}
            onRemoved={() => select({ kind: "filters" })}
            antalResultat={filterError === null ? tasks.length : null}
          >
            {taskList}
          </FilterPage>
        ) : null}
        {selection.kind === "tag" && tag?.id === selection.id ? (
          <TagPage tag={tag} onChanged={reload} onRemoved={() => select({ kind: "filters" })}>
            {taskList}
          </TagPage>
        ) : null}
        {selection.kind === "project" && project?.id === selection.id ? (
          <div className="project-head">
            <div className="project-title-row">
              <ProgressCircle done={project.task_done} total={project.task_total} />
              {titleEditing ? (
                <input
                  className="project-title-input view-title"
                  onDrop={refuseOwnDrop}
                  ref={takeFocus}
                  aria-label="Projektets namn"
                  value={titleDraft}
                  onChange={(e) => setTitleDraft(e.currentTarget.value)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") e.currentTarget.blur();
                    else if (e.key === "Escape") {
                      setTitleDraft("");
                      setTitleEditing(false);
                    }
                  }}
                  onBlur={() => void commitTitle()}
                />
              ) : (
                <h1
                  className="view-title project-title"
                  onClick={() => {
                    setTitleDraft(joinEmoji(project.emoji, project.name));
                    setTitleEditing(true);
                  }}
                >
                  {project.emoji ? `${project.emoji} ` : ""}
                  {project.name || "Namnlöst projekt"}
                </h1>
              )}
              <span className="row-actions">
                <TodoistImportButton
                  project={project}
                  onStatus={(status) => setTodoistReport(status === null ? null : { projectId: project.id, status })}
                  onImporterat={reload}
                />
                <button type="button" className="icon-button" onClick={() => void deleteProject(project)} {...tipProps("Ta bort projektet")}>
                  <Icon name="trash" />
                </button>
              </span>
            </div>
            {todoistReport?.projectId === project.id ? (
              <TodoistReportBanner status={todoistReport.status} onStang={() => setTodoistReport(null)} />
            ) : null}
            <NotesEditor
              key={project.id}
              className="notes-field project-notes"
              placeholder="Anteckning"
              value={notesText}
              onChange={(text) => {
                // The editor also reports the text a read put into it.
                const stored = storedNotes.current;
                if (stored?.projectId !== project.id || stored.text !== text) {
                  notesTyped.current = { projectId: project.id, edits: notesTyped.current.edits + 1 };
                }
                setNotesText(text);
                notesSave.schedule({ projectId: project.id, text });
              }}
              onBlur={() => void notesSave.flush()}
            />
          </div>
        ) : null}
        {selection.kind === "view" ? (
          <h1 className="view-title" data-view={selection.view}>
            <Icon name={viewIcons[selection.view]} />
            {viewLabels[selection.view]}
          </h1>
        ) : null}
        {isView("trash") ? (
          <>
            {trashItems.length > 0 ? (
              <button type="button" className="button empty-trash" onClick={() => void askEmptyTrash()}>
                <Icon name="trash" />
                Töm papperskorgen
              </button>
            ) : null}
            <TrashList items={trashItems} todayIso={todayIso} onRestore={(item) => void restoreTrashItem(item)} />
          </>
        ) : null}
        {selection.kind === "filter" || selection.kind === "tag" ? null : taskList}
        {isView("logbook") && tasks.length === 0 ? <p className="empty-text">Inget avbockat än.</p> : null}
      </main>
      <TooltipLayer />
      {dialog}
      {unseen.length > 0 ? (
        <Suspense fallback={null}>
          <WhatsNewDialog releases={unseen} onClose={closeWhatsNew} />
        </Suspense>
      ) : null}
    </div>
  );
}

function Message({ text }: { text: string }) {
  return (
    <main className="app screen-message">
      <h1>Vimra</h1>
      <p>{text}</p>
    </main>
  );
}
