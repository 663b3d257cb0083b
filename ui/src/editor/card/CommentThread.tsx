// The comment thread of the task card: the task's live comments in the order
// they were written, with their writers, times, texts and files; the box that
// writes a new comment (kept as a draft per task), and the edit box of one's
// own comment. Every change goes through the comment store and the
// attachment records; the comments reach Planner later through the sync.

import { inSentence } from "../../data/text/isolate";
import { forwardRef, useCallback, useEffect, useImperativeHandle, useRef, useState } from "react";
import type { DragEvent, KeyboardEvent } from "react";
import { invoke, toErrorText } from "../../bridge";
import { openFile, openPath, openUrl } from "../../bridge/system";
import { timestampLabel } from "../../store/dates";
import { loadComments } from "../../store/reads";
import { loadAccount } from "../../store/settings";
import { Avatar } from "../../ui/controls/Avatar";
import { Icon } from "../../ui/icons/Icon";
import { commandKeyLabel, hasCommandKey } from "../../ui/platform";
import { tipOnly, tipProps } from "../../ui/tooltip/tips";
import { AttachmentList } from "./AttachmentList";
import { deleteComment } from "../../sync/commentSync";
import {
  type AttachmentRow,
  PASTED_FILE_NAME,
  PREVIEW_FETCH_MAX,
  attachFileData,
  attachFilePath,
  fetchAttachment,
  isImageAttachment,
  listAttachments,
  onUploadEnded,
  removeAttachment,
} from "../../sync/attachments";
import {
  COMMENT_DRAFT_DELAY,
  type CommentRow,
  createComment,
  editComment,
  readCommentDraft,
  saveCommentDraft,
} from "../../store/comments";

export interface CommentThreadProps {
  taskId: string;
  todayIso: string;
  /**
   * Called after every change the thread wrote (a comment written, changed
   * or deleted, a file added or removed): the owner reloads, which also
   * schedules sending, as after any other edit.
   */
  onChanged?: () => void;
  /**
   * The stamp of the task's comments as the task list last read it: when it
   * changes while the thread shows (a sync brought, changed or removed a
   * comment), the thread reads its comments again.
   */
  stamp?: string | null;
}

export interface CommentThreadHandle {
  /** Whether the box that writes a new comment has the focus. */
  hasFocus(): boolean;
  /** Adds a file to the comment being written and opens the thread. */
  taEmotFil(file: File): void;
}

/** A file chosen for the comment being written, not yet sent. */
interface PendingFile {
  id: string;
  name: string;
  file?: File;
  path?: string;
}

const UNKNOWN_WRITER = "Okänd avsändare";

/** The part of a picked path after its last slash or backslash. */
export function pathFileName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1);
}

function pendingFromFile(file: File): PendingFile {
  return { id: crypto.randomUUID(), name: file.name || PASTED_FILE_NAME, file };
}

function carriesFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes("Files");
}

/** Drag handlers of a field that takes dropped files and keeps them from the card. */
function fileDrop(onFiles: (files: File[]) => void) {
  const over = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
  };
  return {
    onDragEnter: over,
    onDragOver: over,
    onDrop: (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.stopPropagation();
      const files = Array.from(event.dataTransfer?.files ?? []);
      if (files.length > 0) onFiles(files);
    },
  };
}

async function pickPaths(): Promise<string[]> {
  const chosen = await openFile({ multiple: true, title: "Bifoga fil" });
  return chosen ?? [];
}

/** The preview data of an image file in the store, or null. */
async function previewOf(row: AttachmentRow, path: string): Promise<string | null> {
  try {
    const data = await invoke<string | null>("read_attachment_base64", { path });
    if (typeof data !== "string" || data === "") return null;
    const mime = typeof row.mime_type === "string" && row.mime_type !== "" ? row.mime_type : "image/*";
    return `data:${mime};base64,${data}`;
  } catch {
    return null;
  }
}

export const CommentThread = forwardRef<CommentThreadHandle, CommentThreadProps>(function CommentThread(
  { taskId, todayIso, onChanged, stamp },
  ref,
) {
  const [comments, setComments] = useState<CommentRow[]>([]);
  const [files, setFiles] = useState<ReadonlyMap<string, AttachmentRow[]>>(new Map());
  const [previews, setPreviews] = useState<ReadonlyMap<string, string>>(new Map());
  const [opening, setOpening] = useState<ReadonlySet<string>>(new Set());
  const [ownOid, setOwnOid] = useState<string | null>(null);
  const [draft, setDraft] = useState("");
  const [pending, setPending] = useState<PendingFile[]>([]);
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [open, setOpen] = useState(false);

  const boxRef = useRef<HTMLTextAreaElement>(null);
  const editRef = useRef<HTMLTextAreaElement>(null);
  const latest = useRef({ taskId, onChanged });
  latest.current = { taskId, onChanged };
  // The task each load belongs to: a load for a task no longer shown is dropped.
  const shownTask = useRef(taskId);
  shownTask.current = taskId;

  // --- The draft ------------------------------------------------------------

  const draftTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const unsaved = useRef<{ taskId: string; text: string } | null>(null);

  const flushDraft = useCallback(() => {
    if (draftTimer.current !== null) clearTimeout(draftTimer.current);
    draftTimer.current = null;
    const waiting = unsaved.current;
    unsaved.current = null;
    if (waiting) saveCommentDraft(waiting.taskId, waiting.text).catch((e) => console.error("[utkast]", e));
  }, []);

  const scheduleDraft = (text: string) => {
    unsaved.current = { taskId, text };
    if (draftTimer.current !== null) clearTimeout(draftTimer.current);
    draftTimer.current = setTimeout(flushDraft, COMMENT_DRAFT_DELAY);
  };

  const dropDraft = (forTask: string) => {
    if (draftTimer.current !== null) clearTimeout(draftTimer.current);
    draftTimer.current = null;
    unsaved.current = null;
    return saveCommentDraft(forTask, "");
  };

  // --- Loading --------------------------------------------------------------

  const load = useCallback(async (first = false) => {
    const forTask = latest.current.taskId;
    const current = () => shownTask.current === forTask;
    const list = (await loadComments(forTask)) as unknown as CommentRow[];
    if (!current()) return;
    setComments(list);
    const readFiles = async () => {
      const found = new Map<string, AttachmentRow[]>();
      for (const comment of list) {
        const rows = await listAttachments("comment", comment.id);
        if (rows.length > 0) found.set(comment.id, rows);
      }
      return found;
    };
    let found = await readFiles();
    const shown = new Map<string, string>();
    let fetched = false;
    for (const rows of found.values()) {
      for (const row of rows) {
        if (!isImageAttachment(row)) continue;
        let path = typeof row.cache_path === "string" && row.cache_path !== "" ? row.cache_path : null;
        if (path === null && row.item_id && Number(row.byte_size ?? 0) <= PREVIEW_FETCH_MAX) {
          try {
            path = await fetchAttachment(row);
          } catch {
            path = null;
          }
          if (path !== null && path !== row.cache_path) fetched = true;
        }
        if (path === null) continue;
        const data = await previewOf(row, path);
        if (data !== null) shown.set(String(row.id), data);
      }
    }
    if (fetched) found = await readFiles();
    if (!current()) return;
    setFiles(found);
    setPreviews(shown);
    if (first && list.length > 0) setOpen(true);
  }, []);

  // Change of task (and first display): closed, loaded, the draft read back.
  useEffect(() => {
    setOpen(false);
    setEditing(null);
    setPending([]);
    setError(null);
    setDraft("");
    setComments([]);
    setFiles(new Map());
    setPreviews(new Map());
    let current = true;
    load(true).catch((e) => current && setError(toErrorText(e)));
    readCommentDraft(taskId)
      .then((text) => {
        if (!current) return;
        setDraft(text);
        if (text !== "") setOpen(true);
      })
      .catch(() => {});
    loadAccount()
      .then((account) => current && setOwnOid(account?.oid ?? null))
      .catch(() => current && setOwnOid(null));
    return () => {
      current = false;
      // Whatever was typed for this task is stored now, before the next one shows.
      flushDraft();
    };
  }, [taskId, load, flushDraft]);

  // Another stamp from the list for the task already shown: read again. What
  // is being written or edited stays as it is.
  const stampSeen = useRef({ taskId, stamp });
  useEffect(() => {
    const seen = stampSeen.current;
    stampSeen.current = { taskId, stamp };
    if (seen.taskId !== taskId || seen.stamp === stamp || stamp === undefined) return;
    let current = true;
    load().catch((e) => current && setError(toErrorText(e)));
    return () => {
      current = false;
    };
  }, [taskId, stamp, load]);

  // A file of a comment shown here whose upload ended meanwhile: read again.
  const filesShown = useRef(files);
  filesShown.current = files;
  useEffect(
    () =>
      onUploadEnded((id) => {
        const mine = [...filesShown.current.values()].some((rows) => rows.some((row) => String(row.id) === id));
        if (mine) load().catch(() => {});
      }),
    [load],
  );

  // --- Writing --------------------------------------------------------------

  const addPending = (more: PendingFile[]) => {
    if (more.length === 0) return;
    setPending((list) => [...list, ...more]);
    setOpen(true);
  };

  useImperativeHandle(
    ref,
    () => ({
      hasFocus: () => boxRef.current !== null && document.activeElement === boxRef.current,
      taEmotFil: (file: File) => addPending([pendingFromFile(file)]),
    }),
    [],
  );

  const sending = useRef(false);
  // The box's text as last drawn, for a send that ends after further typing.
  const draftNow = useRef(draft);
  draftNow.current = draft;
  // A send that made its comment and then failed on a file: the next send
  // goes on with that comment (its text as then typed, the files not yet
  // attached) instead of making a second one.
  const unfinished = useRef<{ taskId: string; id: string; text: string; attached: PendingFile[] } | null>(null);
  const send = async () => {
    const text = draft.trim();
    if ((text === "" && pending.length === 0) || sending.current) return;
    sending.current = true;
    const forTask = taskId;
    const sentText = draft;
    const sentFiles = pending;
    setError(null);
    try {
      let made = unfinished.current?.taskId === forTask ? unfinished.current : null;
      if (made === null) {
        made = { taskId: forTask, id: await createComment(forTask, text), text, attached: [] };
        unfinished.current = made;
      } else if (made.text !== text) {
        await editComment(made.id, text);
        made.text = text;
      }
      for (const file of sentFiles) {
        if (made.attached.includes(file)) continue;
        if (file.path !== undefined) await attachFilePath("comment", made.id, file.path);
        else if (file.file) await attachFileData("comment", made.id, file.file);
        made.attached.push(file);
      }
      unfinished.current = null;
      // What was typed or added while the comment went out stays for the next one.
      setPending((list) => list.filter((file) => !sentFiles.includes(file)));
      if (draftNow.current === sentText) {
        setDraft("");
        await dropDraft(forTask);
      }
      await load();
      latest.current.onChanged?.();
    } catch (e) {
      setError(toErrorText(e));
      // A comment made before the failure goes out like any other.
      if (unfinished.current !== null) latest.current.onChanged?.();
    } finally {
      sending.current = false;
    }
  };

  const cancelWriting = () => {
    // A comment already made by a failed send stays, as it is.
    if (unfinished.current !== null) {
      unfinished.current = null;
      void load();
    }
    setDraft("");
    setPending([]);
    dropDraft(taskId).catch((e) => console.error("[utkast]", e));
  };

  const onBoxKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && hasCommandKey(event)) {
      event.preventDefault();
      event.stopPropagation();
      void send();
    }
  };

  const attachToNew = async () => {
    try {
      const paths = await pickPaths();
      addPending(paths.map((path) => ({ id: crypto.randomUUID(), name: pathFileName(path), path })));
    } catch (e) {
      setError(toErrorText(e));
    }
  };

  // --- Editing --------------------------------------------------------------

  const startEdit = (comment: CommentRow) => {
    setEditing({ id: comment.id, text: comment.body });
  };

  useEffect(() => {
    const box = editRef.current;
    if (!editing || !box || document.activeElement === box) return;
    box.focus();
    box.setSelectionRange(box.value.length, box.value.length);
    box.scrollTop = box.scrollHeight;
  }, [editing]);

  const saveEdit = async () => {
    if (!editing) return;
    const { id, text } = editing;
    setEditing(null);
    setError(null);
    try {
      await editComment(id, text);
      await load();
      latest.current.onChanged?.();
    } catch (e) {
      setError(toErrorText(e));
    }
  };

  const onEditKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      setEditing(null);
    } else if (event.key === "Enter" && hasCommandKey(event)) {
      event.preventDefault();
      event.stopPropagation();
      void saveEdit();
    }
  };

  const attachNow = async (work: () => Promise<unknown>) => {
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(toErrorText(e));
    }
    // Files attached before a failure stay, and go out as well.
    await load().catch((e) => setError(toErrorText(e)));
    latest.current.onChanged?.();
  };

  const attachToEdited = (commentId: string) =>
    attachNow(async () => {
      for (const path of await pickPaths()) await attachFilePath("comment", commentId, path);
    });

  const dropOnEdited = (commentId: string, dropped: File[]) =>
    attachNow(async () => {
      for (const file of dropped) await attachFileData("comment", commentId, file);
    });

  // --- Deleting, files ------------------------------------------------------

  const remove = async (id: string) => {
    setError(null);
    try {
      await deleteComment(id);
      await load();
      latest.current.onChanged?.();
    } catch (e) {
      setError(toErrorText(e));
    }
  };

  const openAttachment = async (row: AttachmentRow) => {
    const id = String(row.id);
    const name = String(row.filename ?? "");
    setError(null);
    setOpening((set) => new Set(set).add(id));
    try {
      const path = await fetchAttachment(row);
      if (path) {
        await openPath(path);
        if (path !== row.cache_path) await load();
      } else if (typeof row.web_url === "string" && row.web_url !== "") {
        await openUrl(row.web_url);
      } else {
        setError(`${inSentence(name)} har inte laddats upp från den andra datorn ännu.`);
      }
    } catch (e) {
      setError(`Kunde inte öppna ${inSentence(name)}: ${toErrorText(e)}`);
    } finally {
      setOpening((set) => {
        const next = new Set(set);
        next.delete(id);
        return next;
      });
    }
  };

  const removeFile = async (row: AttachmentRow) => {
    try {
      await removeAttachment(String(row.id));
      await load();
      latest.current.onChanged?.();
    } catch (e) {
      setError(toErrorText(e));
    }
  };

  // --- Drawing --------------------------------------------------------------

  const toggle = () => {
    const opening = !open;
    setOpen(opening);
    if (opening) setTimeout(() => boxRef.current?.focus(), 0);
  };

  const canSend = draft.trim() !== "" || pending.length > 0;
  const sendTip = `Kommentera (${commandKeyLabel}+Enter)`;
  const saveTip = `Spara (${commandKeyLabel}+Enter)`;

  return (
    <section className="comment-thread">
      <button type="button" className="comment-thread-header" aria-expanded={open} onClick={toggle}>
        <Icon name={open ? "chevronDown" : "chevronRight"} />
        <Icon name="comment" />
        <span>Kommentarer</span>
        {comments.length > 0 ? <span className="comment-count">{comments.length}</span> : null}
      </button>
      {open ? (
        <>
          <ol className="comment-list">
            {comments.map((comment) => {
              const own = ownOid !== null && comment.author_oid === ownOid;
              const name = comment.author_name || null;
              const isEditing = editing?.id === comment.id;
              const items = files.get(comment.id) ?? [];
              return (
                <li key={comment.id} className="comment" data-comment-id={comment.id}>
                  <Avatar oid={comment.author_oid} namn={name} tip={name ?? UNKNOWN_WRITER} />
                  <div className="comment-main">
                    <div className="comment-head">
                      <span className={name ? "comment-writer" : "comment-writer dim"}>{name ?? UNKNOWN_WRITER}</span>
                      <span className="comment-time">
                        {timestampLabel(comment.written_at, todayIso)}
                        {comment.edited_at ? " · ändrad" : ""}
                      </span>
                      {own && !isEditing ? (
                        <span className="comment-actions">
                          <button type="button" className="icon-button" {...tipProps("Ändra kommentaren")} onClick={() => startEdit(comment)}>
                            <Icon name="pen" />
                          </button>
                          <button type="button" className="icon-button" {...tipProps("Ta bort kommentaren")} onClick={() => void remove(comment.id)}>
                            <Icon name="trash" />
                          </button>
                        </span>
                      ) : null}
                    </div>
                    {isEditing ? (
                      <div className="comment-edit" {...fileDrop((dropped) => void dropOnEdited(comment.id, dropped))}>
                        <textarea
                          ref={editRef}
                          className="comment-box"
                          aria-label="Ändra kommentaren"
                          value={editing?.text ?? ""}
                          onChange={(e) => setEditing({ id: comment.id, text: e.currentTarget.value })}
                          onKeyDown={onEditKey}
                        />
                        <div className="comment-buttons">
                          <button type="button" className="icon-button" {...tipProps("Bifoga fil till kommentaren")} onClick={() => void attachToEdited(comment.id)}>
                            <Icon name="attachment" />
                          </button>
                          <span className="comment-spacer" />
                          <button type="button" className="button" {...tipOnly("Kasta ändringen (Esc)")} onClick={() => setEditing(null)}>
                            Avbryt
                          </button>
                          <button type="button" className="button button-send" {...tipOnly(saveTip)} onClick={() => void saveEdit()}>
                            Spara
                          </button>
                        </div>
                      </div>
                    ) : (
                      <div className="comment-body">{comment.body}</div>
                    )}
                    <AttachmentList
                      items={items}
                      previews={previews}
                      fetching={opening}
                      onOpen={(row: AttachmentRow) => void openAttachment(row)}
                      onRemove={(row: AttachmentRow) => void removeFile(row)}
                    />
                  </div>
                </li>
              );
            })}
          </ol>
          <div className="comment-write" {...fileDrop((dropped) => addPending(dropped.map(pendingFromFile)))}>
            <textarea
              ref={boxRef}
              className="comment-box"
              placeholder="Skriv en kommentar"
              aria-label="Skriv en kommentar"
              value={draft}
              onChange={(e) => {
                const text = e.currentTarget.value;
                setDraft(text);
                scheduleDraft(text);
              }}
              onKeyDown={onBoxKey}
            />
            {pending.length > 0 ? (
              <ul className="comment-pending">
                {pending.map((file) => (
                  <li key={file.id}>
                    <Icon name="attachment" />
                    <span className="comment-pending-name">{file.name}</span>
                    <button
                      type="button"
                      className="icon-button"
                      {...tipProps("Ta bort filen ur kommentaren")}
                      onClick={() => setPending((list) => list.filter((f) => f.id !== file.id))}
                    >
                      <Icon name="close" />
                    </button>
                  </li>
                ))}
              </ul>
            ) : null}
            <div className="comment-buttons">
              <button type="button" className="icon-button" {...tipProps("Bifoga fil till kommentaren")} onClick={() => void attachToNew()}>
                <Icon name="attachment" />
              </button>
              <span className="comment-spacer" />
              {draft !== "" || pending.length > 0 ? (
                <button type="button" className="button" onClick={cancelWriting}>
                  Avbryt
                </button>
              ) : null}
              <button type="button" className="button button-send" disabled={!canSend} {...tipOnly(sendTip)} onClick={() => void send()}>
                Kommentera
              </button>
            </div>
          </div>
        </>
      ) : null}
      {error !== null ? (
        <p className="comment-error" role="alert">
          {error}
        </p>
      ) : null}
    </section>
  );
});
