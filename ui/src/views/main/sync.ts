// The main window's door to synchronisation: the screens here reach the sync
// engine (ui/src/sync) through this module, which only passes it on.

export {
  claimAccount,
  clearSyncError,
  isOtherAccount,
  OTHER_ACCOUNT_TEXT,
  schedulePush,
  startSyncTimers,
  startupSync,
  subscribeSyncStatus,
  syncNow,
  type SyncStatus,
} from "../../sync/orchestration";
export { deleteInPlanner } from "../../sync/planner";
export { clearUserNameCache } from "../../sync/commentSync";
