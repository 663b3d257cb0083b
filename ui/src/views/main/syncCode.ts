// The sync engine's entry points as the main window uses them, fetched as one
// piece after the window's first picture (see sync.ts beside this file).

export {
  claimAccount,
  clearSyncError,
  isOtherAccount,
  schedulePush,
  startSyncTimers,
  startupSync,
  subscribeSyncStatus,
  syncNow,
} from "../../sync/orchestration";
export { deleteInPlanner } from "../../sync/planner";
export { clearUserNameCache } from "../../sync/commentSync";
