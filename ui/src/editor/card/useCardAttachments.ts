// The task card's attachments: the rows with their image previews, opening a
// file (the local copy through the shell's checked opener, else its web
// address in the browser), removing, inserting an image into the notes, and
// taking files in from the file picker, a drop or a paste.

import { inSentence } from "../../data/text/isolate";
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke, toErrorText } from "../../bridge";
import { openFile, openPath, openUrl } from "../../bridge/system";
import {
  attachFileData,
  attachFilePath,
  fetchAttachment,
  isImageAttachment,
  listAttachments,
  onUploadEnded,
  PREVIEW_FETCH_MAX,
  removeAttachment,
  type AttachmentRow,
  type FileLike,
} from "../../sync/attachments";
import { isLaunchable, isWebAddress, LAUNCH_REFUSED } from "./cardRules";

/**
 * The Markdown that shows an attachment's image in the notes. The file name
 * is the alternative text, without brackets and line breaks, so that no name
 * can end the image early or point it at another attachment.
 */
export function imageBlock(name: string, attachmentId: string): string {
  const alt = name.replace(/[[\]\\]/g, "").replace(/\s+/g, " ").trim();
  return `![${alt}](vimra-attachment:${attachmentId})`;
}

export interface CardAttachmentInputs {
  taskId: string;
  setError: (text: string | null) => void;
  onChanged: () => void;
  /** Inserts a block into the notes at their cursor (or at the end when they never had the focus). */
  insertIntoNotes: (block: string) => void;
  notesHaveFocus: () => boolean;
  /** The comment being written takes the file when its field has the focus; false otherwise. */
  giveToComment: (files: File[]) => boolean;
  /** The card drops the removed attachment's images from its own notes text. */
  dropImageRefs: (attachmentId: string) => void;
}

export interface CardPreviews {
  items: AttachmentRow[];
  previews: Map<string, string>;
}

/** Reads the task's attachments and their previews, each image as a data address. */
export async function loadCardAttachments(taskId: string): Promise<CardPreviews> {
  let items = await listAttachments("task", taskId);
  const previews = new Map<string, string>();
  let downloaded = false;
  for (const row of items) {
    if (!isImageAttachment(row) || row.byte_size > PREVIEW_FETCH_MAX) continue;
    let path = row.cache_path;
    if (!path && row.item_id) {
      try {
        path = await fetchAttachment(row);
      } catch {
        path = null;
      }
      if (path && path !== row.cache_path) downloaded = true;
    }
    if (!path) continue;
    try {
      const content = await invoke<string | null>("read_attachment_base64", { path });
      if (content) previews.set(row.id, `data:${row.mime_type || "image/*"};base64,${content}`);
    } catch {
      // No preview; the row still shows.
    }
  }
  // A file fetched just now changes its row's state: show it.
  if (downloaded) items = await listAttachments("task", taskId);
  return { items, previews };
}

export function useCardAttachments(inputs: CardAttachmentInputs) {
  const { taskId } = inputs;
  const latest = useRef(inputs);
  latest.current = inputs;
  const [shown, setShown] = useState<CardPreviews>({ items: [], previews: new Map() });
  const [fetching, setFetching] = useState<ReadonlySet<string>>(new Set());
  const live = useRef(true);
  // Readings of the list can overlap (an add's and a removal's): only the one
  // started last is shown, so an earlier one ending later never brings back
  // what was removed meanwhile, nor hides what was added.
  const loads = useRef(0);

  const load = useCallback(async () => {
    const started = ++loads.current;
    try {
      const next = await loadCardAttachments(taskId);
      if (live.current && started === loads.current) setShown(next);
    } catch {
      // The list stays as it was.
    }
  }, [taskId]);

  useEffect(() => {
    live.current = true;
    void load();
    return () => {
      live.current = false;
    };
  }, [load]);

  // A file of the card whose upload ended meanwhile shows its new state.
  const shownItems = useRef(shown.items);
  shownItems.current = shown.items;
  useEffect(
    () =>
      onUploadEnded((id) => {
        if (shownItems.current.some((item) => item.id === id)) void load();
      }),
    [load],
  );

  const mark = (id: string, on: boolean) =>
    setFetching((was) => {
      const next = new Set(was);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  const openAttachment = async (row: AttachmentRow) => {
    const { setError } = latest.current;
    setError(null);
    mark(row.id, true);
    try {
      const path = await fetchAttachment(row);
      if (path) {
        if (isLaunchable(row.filename, row.mime_type)) throw new Error(LAUNCH_REFUSED);
        await openPath(path);
        if (path !== row.cache_path) await load();
      } else if (row.web_url) {
        if (!isWebAddress(row.web_url)) throw new Error(`bara webbadresser öppnas: ${inSentence(row.web_url)}`);
        await openUrl(row.web_url);
      } else {
        setError(`${inSentence(row.filename)} har inte laddats upp från den andra datorn ännu.`);
      }
    } catch (reason) {
      setError(`Kunde inte öppna ${inSentence(row.filename)}: ${toErrorText(reason)}`);
    } finally {
      mark(row.id, false);
    }
  };

  /** Opens the attachment when it is one of the card's; anything else does nothing. */
  const openById = (id: string) => {
    const row = shown.items.find((item) => item.id === id);
    if (row) void openAttachment(row);
  };

  const remove = async (row: AttachmentRow) => {
    const { setError, dropImageRefs, onChanged } = latest.current;
    setError(null);
    try {
      await removeAttachment(row.id);
      setShown((was) => {
        const previews = new Map(was.previews);
        previews.delete(row.id);
        return { items: was.items.filter((item) => item.id !== row.id), previews };
      });
      dropImageRefs(row.id);
      await load();
      onChanged();
    } catch (reason) {
      setError(`Kunde inte ta bort ${inSentence(row.filename)}: ${toErrorText(reason)}`);
    }
  };

  const insert = (row: AttachmentRow) => latest.current.insertIntoNotes(imageBlock(row.filename, row.id));

  const takeIn = async (work: () => Promise<void>) => {
    const { setError, onChanged } = latest.current;
    setError(null);
    try {
      await work();
    } catch (reason) {
      setError(toErrorText(reason));
    }
    await load();
    onChanged();
  };

  /** The attach button: the file picker, several files allowed. */
  const attachChosen = async () => {
    const { setError } = latest.current;
    setError(null);
    let chosen: string[] | null;
    try {
      chosen = await openFile({ title: "Bifoga fil", multiple: true });
    } catch (reason) {
      setError(toErrorText(reason));
      return;
    }
    if (!chosen || chosen.length === 0) return;
    await takeIn(async () => {
      for (const path of chosen) await attachFilePath("task", taskId, path);
    });
  };

  const attachDropped = (files: readonly FileLike[]) =>
    takeIn(async () => {
      for (const file of files) await attachFileData("task", taskId, file);
    });

  /** A paste of files while the card is open; pastes without files are left alone. */
  const onPaste = (e: ClipboardEvent) => {
    const files = [...(e.clipboardData?.files ?? [])];
    if (files.length === 0) return;
    e.preventDefault();
    if (latest.current.giveToComment(files)) return;
    const intoNotes = latest.current.notesHaveFocus();
    void takeIn(async () => {
      for (const file of files) {
        const id = await attachFileData("task", taskId, file);
        if (intoNotes && file.type.startsWith("image/")) latest.current.insertIntoNotes(imageBlock(file.name || "bild", id));
      }
    });
  };
  const pasteRef = useRef(onPaste);
  pasteRef.current = onPaste;
  useEffect(() => {
    const listener = (e: ClipboardEvent) => pasteRef.current(e);
    // Ahead of the fields, so a paste that carries files never also pastes its text.
    window.addEventListener("paste", listener, true);
    return () => window.removeEventListener("paste", listener, true);
  }, []);

  return {
    items: shown.items,
    previews: shown.previews,
    fetching,
    openAttachment,
    openById,
    remove,
    insert,
    attachChosen,
    attachDropped,
  };
}
