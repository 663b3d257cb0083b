// The main window's commands' store code: the writers, the tidying of empty
// tasks and the card's title phrases. Fetched as one piece after the window's
// first picture, which reads but writes nothing (see later.ts beside this file).

export { discardIfEmpty, discardUntitled } from "../../store/cleanup";
export { loadPlannerLink } from "../../store/external";
export { moveArea, moveHeading, moveProject, moveTask, moveTaskToInbox, moveTaskToProject } from "../../store/moves";
export {
  createArea,
  createHeading,
  createProject,
  deleteArea,
  deleteHeading,
  renameArea,
  renameHeading,
  renameProject,
  setHeadingCollapsed,
  setHeadingNotes,
  setProjectNotes,
  trashProject,
} from "../../store/structure";
export { createTask, setTaskCompleted, setTaskWhen } from "../../store/tasks";
export { emptyTrash, restoreArea, restoreProject, restoreTask, trashTask } from "../../store/trash";
export { applyTitlePhrases } from "../../editor/card/titlePhrases";
export { TaskCardMenu } from "../../editor/card/TaskCardMenu";
