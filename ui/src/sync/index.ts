// What the rest of the page calls of the sync engine.

export {
  type ApiMe,
  type BackendSyncReport,
  type CaptureReport,
  type ChangePullReport,
  type ChangePushReport,
  apiGet,
  apiPost,
  fetchApiMe,
  getApiBaseUrl,
  isApiConfigured,
  pullCaptures,
  pullChanges,
  pushChanges,
  syncBackend,
} from "./exchange";
export { type ApplyReport, type BackendChange, applyRemoteChanges } from "./apply";
export { getUserPhoto } from "./photos";
export {
  clearSyncError,
  schedulePush,
  startSyncTimers,
  startupSync,
  subscribeSyncStatus,
  syncNow,
  type SyncStatus,
  withSyncLock,
} from "./orchestration";
export { type FlaggedMail, importFlaggedMails, listOlderFlaggedMails } from "./flaggedMail";
export { deleteInPlanner } from "./planner";
export { createNotification, markAllNotificationsRead, markNotificationRead, pruneNotifications } from "./notifications";
export { NotificationsView } from "../views/notifications/NotificationsView";
export {
  type AttachableType,
  type AttachmentRow,
  type StoredAttachment,
  PREVIEW_FETCH_MAX,
  attachFileData,
  attachFilePath,
  attachFromUrl,
  attachmentFileExists,
  attachmentStateSuffix,
  downloadUrlToStore,
  fetchAttachment,
  formatFileSize,
  insertStoredAttachment,
  isImageAttachment,
  listAttachments,
  removeAttachment,
  removeImageRefs,
} from "./attachments";
export { AttachmentList, type ListedAttachment } from "./AttachmentList";
export {
  type AttachmentQueueReport,
  pendingReferenceUrls,
  plannerAttachmentRecords,
  runAttachmentCloudPass,
  runAttachmentQueue,
} from "./attachmentQueue";
export { CommentThread, type CommentThreadHandle, type CommentThreadProps } from "./CommentThread";
export {
  clearUserNameCache,
  type CommentSyncReport,
  deleteComment,
  pullComments,
  pushComments,
  syncPlannerComments,
} from "./commentSync";
export {
  createComment,
  editComment,
  importComment,
  listTaskComments,
  readCommentDraft,
  saveCommentDraft,
} from "../store/comments";
