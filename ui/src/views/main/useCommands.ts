// The main window's commands: those of the sidebar, the task list, the card
// and the keyboard, and the moves of drag and drop. Each awaits the store and
// reads the window again.

import { holdTyping, releaseTyping } from "../../ui/typeahead";
import { useCallback, useRef } from "react";
import { toErrorText } from "../../bridge";
import { inSentence } from "../../data/text/isolate";
import { openUrl } from "../../bridge/system";
import { todayLocal, nowIso } from "../../store/db";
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
  restoreArea,
  restoreProject,
  restoreTask,
  setTaskCompleted,
  setTaskWhen,
  trashProject,
  trashTask,
  type TaskDropTarget,
  type WhenType,
} from "./later";
import type { ProjectWithCounts } from "../../store/reads";
import { getSetting, setSetting } from "../../store/settings";
import { loadTask, loadViewCounts, type TaskProjection, type TrashItem } from "../../store/views";
import { closeToTray as closeWindowToTray } from "../closeToTray";
import { neighboursAt, type DragItem, type DropTarget } from "../../ui/controls/drop";
import { sameSelection, type Selection } from "./selection";
import { isOpenableAddress } from "../../ui/controls/sources";
import { useDragControls } from "../../ui/controls/dragControls";
import type { TaskGroup } from "./grouping";
import { deleteInPlanner } from "./sync";
import type { CardReading } from "../../editor/card/cardRules";
import type { AddTaskOptions } from "./TaskList";
import { isReadOnly, type MainWindow } from "./useMainWindow";
import type { Confirm } from "../../ui/confirm/useConfirm";

export const TICKED_STAYS_MS = 2000;
export const MAIL_REFLAG_SETTING = "hint.mail-aterflaggning";

/** Where a moved task lands by the group it was dropped in. */
function groupPlacement(selection: Selection, group: TaskGroup): TaskDropTarget {
  if (selection.kind === "project") return { headingId: group.headingId ?? null };
  if (selection.kind === "view" && selection.view === "upcoming") return { whenDate: group.key };
  if (selection.kind === "view" && ["today", "anytime", "someday"].includes(selection.view)) return { projectId: group.projectId };
  return {};
}

export function useCommands(win: MainWindow, bekräfta: Confirm["bekräfta"]) {
  const {
    selectionRef, tasksRef, openCardRef, freshRef, justCreatedRef, selectedRef, reloadRef, setOpenCard, setSelected,
    setTasks, setCounts, setNotice, setError, select, trashItems, readyRef, headings, projects, areas,
  } = win;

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
      performance.mark("vimra-tick-lagrad");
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
    // The title field comes once the task is made; what is typed meanwhile is kept for it.
    holdTyping();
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
        releaseTyping();
        if (await discardIfEmpty(id, "kortet stängdes")) await reloadRef.current();
        return;
      }
      setSelected(id);
      freshRef.current = id;
      setOpenCard(id);
    } catch {
      // Nothing is shown.
      releaseTyping();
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
        titel: `Ta bort ”${inSentence(name)}” i Planner?`,
        text: "Uppgiften försvinner för alla som ser planen, inte bara här. Det går inte att ångra.",
        bekräfta: "Ta bort",
        farlig: true,
      });
      if (!yes) return false;
      try {
        await deleteInPlanner(id);
        return true;
      } catch (reason) {
        setError(`Kunde inte ta bort "${inSentence(name)}" i Planner: ${toErrorText(reason)}`);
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
      holdTyping();
      try {
        const id = await createProject(areaId);
        justCreatedRef.current = id;
        select({ kind: "project", id });
      } catch {
        // Nothing is shown.
        releaseTyping();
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
    if (!(await bekräfta({ titel: `Ta bort ”${inSentence(name)}”?`, text, bekräfta: "Ta bort" }))) return;
    try {
      await trashProject(row.id);
      select({ kind: "view", view: "today" });
    } catch {
      // Nothing is shown.
    }
  };

  const openSource = useCallback(async (address: string) => {
    if (!isOpenableAddress(address)) {
      setNotice(`Adressen ${inSentence(address)} går inte att öppna: bara webb-, e-post- och telefonadresser öppnas.`);
      return;
    }
    try {
      await openUrl(address);
    } catch (reason) {
      setError(`Kunde inte öppna ${inSentence(address)}: ${toErrorText(reason)}`);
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

  return {
    toggleCompleted, addTask, newTaskNearSelection, closeCard, trashFromCard, createProjectAndOpen, deleteProject,
    openSource, restoreTrashItem, askEmptyTrash, planSelectedTask, trashSelectedTask, closeToTray, groupsRef, drag,
  };
}

export type Commands = ReturnType<typeof useCommands>;
