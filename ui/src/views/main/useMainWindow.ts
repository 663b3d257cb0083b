// The main window's state and its loading: what the window shows (the
// selection) and every record loaded for it, read again after each change;
// the sign-in status and the sync engine the window is tied to; the update
// checks and the release notes not yet seen.

import { useCallback, useEffect, useRef, useState } from "react";
import { toErrorText } from "../../bridge";
import type { FilterContext } from "../../filter/filterLanguage";
import { onLoginRefused } from "../../bridge/app";
import {
  loadFilter,
  loadFilterContext,
  loadFilterTasks,
  loadProjectHead,
  loadTag,
  loadTagTasks,
  type AreaRow,
  type FilterRow,
  type FilterWithState,
  type HeadingRow,
  type ProjectWithCounts,
  type TagRow,
  type TagWithCount,
} from "../../store/reads";
import { afterFirstActions, setProjectNotes } from "./later";
import { firstPicture, FIRST_VIEW, loadCounts, loadViewTasksPage, startSidebarReads } from "./firstReads";
import { firstPicturePart } from "./firstPicture";
import {
  loadProjectTasksPage,
  loadTask,
  loadTrashItems,
  type TaskProjection,
  type TrashItem,
  type ViewCounts,
} from "../../store/views";
import { sameSelection, type Selection } from "./selection";
import { readOnlyViews } from "./viewLists";
import { useDebouncedSave } from "../../ui/hooks/useDebouncedSave";
import { authStatusOf, getAuthStatus, SIGNED_OUT, type AuthStatus } from "./account";
import type { TodoistImportStatus } from "./lazyPages";
import { claimAccount, isOtherAccount, schedulePush, startSyncTimers, startupSync } from "./sync";
import { checkForUpdate, markReleasesSeen, unseenReleases, UPDATE_CHECK_INTERVAL } from "./updates";
import type { ReleaseNote } from "../../settings/releaseNotes";
import { loadAccount } from "../../store/settings";
import type { OtherAccountState } from "./otherAccount";

export const NOTES_AUTOSAVE_MS = 800;

const START: Selection = { kind: "view", view: FIRST_VIEW };
// Rows read after a list's first page, at most, per read.
const REST_OF_LIST = 100_000;

export function isReadOnly(selection: Selection): boolean {
  if (selection.kind === "view") return readOnlyViews.includes(selection.view);
  return ["filter", "filters", "settings", "log", "about", "notifications"].includes(selection.kind);
}

function sameAuth(a: AuthStatus | null, b: AuthStatus): boolean {
  return a !== null && a.signed_in === b.signed_in && a.oid === b.oid && a.name === b.name && a.email === b.email && a.reason === b.reason;
}

/** Resolves once the browser has drawn the next frame. */
function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

/** The list's identity: a new one per view, page or item. */
export function listKey(selection: Selection): string {
  if (selection.kind === "view") return `view:${selection.view}`;
  if ("id" in selection) return `${selection.kind}:${selection.id}`;
  return selection.kind;
}

export function useMainWindow() {
  // The first render draws what the start's first reads gave, when they are in.
  const [first] = useState(firstPicture);
  const firstPage = first?.page ?? null;
  const firstSide = first?.sidebar ?? null;
  const [selection, setSelectionState] = useState<Selection>(START);
  const [counts, setCounts] = useState<ViewCounts | null>(first?.counts ?? null);
  const [tasks, setTasks] = useState<TaskProjection[]>(firstPage?.tasks ?? []);
  const [areas, setAreas] = useState<AreaRow[]>(firstSide?.areas ?? []);
  const [projects, setProjects] = useState<ProjectWithCounts[]>(firstSide?.projects ?? []);
  const [filters, setFilters] = useState<FilterWithState[]>(firstSide?.filters ?? []);
  const [tags, setTags] = useState<TagWithCount[]>(firstSide?.tags ?? []);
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
  const [auth, setAuth] = useState<AuthStatus | null>(() => (first?.auth ? authStatusOf(first.auth.answer) : null));
  const [pending, setPending] = useState(firstSide?.pending ?? 0);
  const [unread, setUnread] = useState(firstSide?.unread ?? 0);
  const [update, setUpdate] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [otherAccount, setOtherAccountState] = useState<OtherAccountState | null>(null);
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
  const shownListRef = useRef<string | null>(firstPage ? listKey(START) : null);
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

  // The notice of another account's data, with what still waits to be sent
  // (only the latest question's answer counts).
  const otherAsked = useRef(0);
  const setOtherAccount = useCallback((other: boolean) => {
    const asked = ++otherAsked.current;
    if (!other) {
      setOtherAccountState(null);
      return;
    }
    // The diagnostics' code (and the sync engine's under it) is not part of the first picture.
    const holdsUnsent = () => import("../../settings/diagnostics").then((code) => code.holdsUnsent());
    Promise.all([holdsUnsent(), loadAccount()]).then(
      ([unsent, account]) => asked === otherAsked.current && setOtherAccountState({ unsent, namn: account?.namn ?? "" }),
      () => asked === otherAsked.current && setOtherAccountState({ unsent: false, namn: "" }),
    );
  }, []);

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
      const viewPage = listView ? loadViewTasksPage(listView) : null;
      // So is a project's head (its row, headings and completed count) and first page.
      const projectHead = sel.kind === "project" ? loadProjectHead(sel.id) : null;
      const projectPage = sel.kind === "project" ? loadProjectTasksPage(sel.id, withCompleted) : null;
      // A failure is met where the page is awaited.
      for (const read of [viewPage, projectHead, projectPage]) read?.catch(() => {});
      // And the sidebar's.
      const sidebar = startSidebarReads();
      try {
        const nextCounts = await loadCounts();
        performance.mark("vimra-counts-read");
        firstPicturePart("läst");
        countsLoaded.current = true;
        setCounts(nextCounts);
        let list: TaskProjection[] = [];
        if (sel.kind === "project" && projectHead && projectPage) {
          const { project: row, headings: loadedHeadings, completed: done } = await projectHead;
          let page = await projectPage;
          performance.mark("vimra-first-page-read");
          list = page.tasks;
          if (current()) {
            setProject(row);
            const typedMeanwhile = notesTyped.current.projectId === sel.id && notesTyped.current.edits !== editsBefore;
            if (!typedMeanwhile) {
              storedNotes.current = { projectId: sel.id, text: row?.notes ?? "" };
              setNotesText(row?.notes ?? "");
            }
            setHeadings(loadedHeadings);
            setCompletedCount(done);
            // Page by page, as a view's list below.
            if (page.next && shownListRef.current !== listKey(sel)) {
              shownListRef.current = listKey(sel);
              tasksRef.current = list;
              setTasks(list);
              await afterNextPaint();
            }
          }
          while (page.next && current()) {
            page = await loadProjectTasksPage(sel.id, withCompleted, page.next, REST_OF_LIST);
            list = list.concat(page.tasks);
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
          let page = await (viewPage ?? loadViewTasksPage(view));
          performance.mark("vimra-first-page-read");
          list = page.tasks;
          // The first picture drew this page already.
          const drawnFirst = page === firstPage;
          if (page.next && current() && (drawnFirst || shownListRef.current !== listKey(sel))) {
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
    [notesSave, firstPage],
  );

  const reloadRef = useRef<() => Promise<void>>(async () => {});
  const reloadSelection = useCallback(async () => {
    await loadSelection(selectionRef.current, showCompletedRef.current);
    setOtherAccount(isOtherAccount());
    schedulePush(() => void reloadRef.current());
  }, [loadSelection, setOtherAccount]);
  reloadRef.current = reloadSelection;
  const reload = useCallback(() => void reloadRef.current(), []);

  // The load that a change of page started itself, so that the effect below
  // does not start it again.
  const loadRef = useRef(loadSelection);
  loadRef.current = loadSelection;
  const startedLoad = useRef<{ selection: Selection; withCompleted: boolean } | null>(null);

  const select = useCallback(
    (next: Selection) => {
      if (sameSelection(next, selectionRef.current)) return;
      selectionRef.current = next;
      setSelectionState(next);
      // The new page's reads go out now, not after the frame that shows its
      // title: their round trips overlap that frame's drawing. The old page's
      // selected row and open card go with it before any of them is read.
      if (!countsLoaded.current) return;
      setSelected(null);
      setOpenCard(null);
      startedLoad.current = { selection: next, withCompleted: showCompletedRef.current };
      void loadRef.current(next, showCompletedRef.current);
    },
    [],
  );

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
    const started = startedLoad.current;
    startedLoad.current = null;
    if (started === null || started.selection !== selection || started.withCompleted !== showCompleted) {
      if (countsLoaded.current) void loadSelection(selection, showCompleted);
      setSelected(null);
      setOpenCard(null);
    }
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
        // The same status again keeps the state as it is (the first render may have drawn it).
        .then((status) => asked === authAsked.current && setAuth((was) => (sameAuth(was, status) ? was : status)))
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
  }, [auth?.oid, auth?.name, setOtherAccount]);
  const signedIn = auth?.signed_in === true;
  useEffect(() => {
    if (!signedIn) return;
    let stopped = false;
    let stop: (() => void) | null = null;
    afterFirstActions()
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
  }, [signedIn, setOtherAccount]);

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

  return {
    selection, counts, setCounts, tasks, setTasks, areas, projects, filters, tags, trashItems, project, headings,
    completedCount, notesText, setNotesText, titleEditing, setTitleEditing, titleDraft, setTitleDraft, filter,
    filterError, filterContext, tag, auth, pending, unread, update, notice, setNotice, otherAccount, error, setError,
    selected, setSelected, openCard, showCompleted, setShowCompleted, todoistReport, setTodoistReport, selectionRef,
    tasksRef, shownListRef, openCardRef, freshRef, justCreatedRef, showCompletedRef, selectedRef, storedNotes, notesTyped,
    setOpenCard, notesSave, reloadRef, reload, select, takeAuth, readyRef, unseen, closeWhatsNew,
  };
}

export type MainWindow = ReturnType<typeof useMainWindow>;
