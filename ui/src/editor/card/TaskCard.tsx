// The open form of one task, drawn by the task list in place of its row:
// title, notes, checklist, attachments, comments and the footer with the plan,
// project, tags, source and deadline. Edits are written as the user works;
// closing writes what is pending and hands the title to the owner, which
// applies the phrases still typed into it.

import { memo, useEffect, useRef, type DragEvent, type KeyboardEvent } from "react";
import { openUrl } from "../../bridge/system";
import { toErrorText } from "../../bridge";
import { inSentence } from "../../data/text/isolate";
import { removeImageRefs } from "../../sync/attachments";
import { AttachmentList } from "./AttachmentList";
import { CommentThread, type CommentThreadHandle } from "./CommentThread";
import { Checkbox } from "../../ui/controls/Checkbox";
import { SourceChip } from "../../ui/controls/SourceChip";
import { Icon } from "../../ui/icons/Icon";
import { commandKeyLabel, hasCommandKey } from "../../ui/platform";
import { tipProps } from "../../ui/tooltip/tips";
import { useKeepFocusInside, wrapTab } from "../../ui/hooks/keepFocusInside";
import { holdKeys, replayHeldKeys } from "../../ui/typeahead";
import { ChecklistEditor } from "../checklist/ChecklistEditor";
import { EntryEditor } from "../entry/EntryEditor";
import { NotesEditor, type NotesEditorHandle } from "../notes/NotesEditor";
import { DeadlinePicker } from "../pickers/DeadlinePicker";
import { ProjectChip } from "../pickers/ProjectPicker";
import { TagChip } from "../pickers/TagPicker";
import { WhenChip } from "../pickers/WhenPicker";
import type { CardReading, CardTask } from "./cardRules";
import { useTypedTitle, type TypedTitle } from "./typedTitle";
import { useCardAttachments } from "./useCardAttachments";
import { useTaskCard } from "./useTaskCard";

export interface TaskCardProps<T extends CardTask = CardTask> {
  task: T;
  todayIso: string;
  onToggle: (task: T) => void;
  onChanged: () => void;
  /**
   * Called once the card's own writes are done, with the title as typed, the
   * phrases kept as plain words and how the card read the title.
   */
  onClose: (title: string, literal: string[], reading: CardReading) => void;
  onTrash: () => void;
}

export function TaskCard<T extends CardTask>({ task, todayIso, onToggle, onChanged, onClose, onTrash }: TaskCardProps<T>) {
  const card = useTaskCard({ task, todayIso, onChanged, onClose });
  const root = useRef<HTMLDivElement>(null);
  const notesEditor = useRef<NotesEditorHandle>(null);
  const comments = useRef<CommentThreadHandle>(null);
  const files = useCardAttachments({
    taskId: task.id,
    setError: card.setError,
    onChanged,
    insertIntoNotes: (block) => notesEditor.current?.insertBlock(block),
    notesHaveFocus: () => notesEditor.current?.hasFocus() ?? false,
    giveToComment: (list) => {
      const thread = comments.current;
      if (!thread?.hasFocus()) return false;
      for (const file of list) thread.taEmotFil(file);
      return true;
    },
    dropImageRefs: (id) => {
      const cleaned = removeImageRefs(card.notesNow(), id);
      if (cleaned !== card.notesNow()) card.changeNotes(cleaned);
    },
  });
  // Whether the title field was empty when the card opened: only then does it take the focus.
  const focusTitle = useRef(task.title === "").current;
  const close = () => void card.saveAndCloseCard();
  // Closed from the keyboard: the keys pressed until the card is gone run
  // after it, as window keys (an `n` opens the next card), not in its title.
  const closeFromKeys = () => {
    if (card.closing.current) return;
    const closed = card.saveAndCloseCard();
    if (!card.closing.current) return;
    holdKeys();
    void closed.then(() => {
      // A write that failed keeps the card open: the keys come back to it.
      if (card.closing.current) return;
      root.current?.focus({ preventScroll: true });
      replayHeldKeys();
    });
  };
  // Once the card is gone, after the render that took it away.
  useEffect(() => () => void setTimeout(replayHeldKeys, 0), []);
  const closeRef = useRef(close);
  closeRef.current = close;

  // The card's keys (Escape, Ctrl+Enter) are heard only with the focus inside
  // it, so it takes the focus as it opens, however it was opened: the title
  // field has it already when its stored title is empty, otherwise the card
  // itself holds it until the user moves into one of its fields.
  useEffect(() => {
    const card = root.current;
    if (card && !card.contains(document.activeElement)) card.focus({ preventScroll: true });
  }, []);

  // A press anywhere outside the card closes it, except in a confirmation
  // dialog shown over it. From the next tick on, so the press that opened
  // the card does not count.
  useEffect(() => {
    const onPress = (e: PointerEvent) => {
      const target = e.target;
      if (!(target instanceof Node) || !target.isConnected) return;
      if (root.current?.contains(target)) return;
      if (target instanceof Element && target.closest(".dialog-overlay")) return;
      closeRef.current();
      // The press takes the focus out of the card only after the close has
      // started and cleared the blank checklist points: a point being typed
      // is left now, so its text is written first.
      const focused = document.activeElement;
      if (focused instanceof HTMLElement && root.current?.contains(focused)) focused.blur();
    };
    const timer = setTimeout(() => document.addEventListener("pointerdown", onPress, true), 0);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("pointerdown", onPress, true);
    };
  }, []);

  // The focus stays in the card while it is open: Tab goes round, and a
  // focus that falls to the page comes back to the card.
  useKeepFocusInside(root, () => !card.closing.current);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "Tab" && !e.ctrlKey && !e.altKey && !e.metaKey && root.current) {
      const to = wrapTab(root.current, document.activeElement, e.shiftKey);
      if (to) {
        e.preventDefault();
        to.focus();
      }
    } else if (e.key === "Enter" && hasCommandKey(e.nativeEvent)) {
      e.preventDefault();
      e.stopPropagation();
      closeFromKeys();
    } else if (e.key === "Escape" && !e.defaultPrevented) {
      // A field that used Escape for itself (an open completion list) has prevented it.
      e.preventDefault();
      e.stopPropagation();
      closeFromKeys();
    }
  };

  const openSource = (address: string) => {
    card.setError(null);
    openUrl(address).catch((reason: unknown) => card.setError(`Kunde inte öppna ${inSentence(address)}: ${toErrorText(reason)}`));
  };

  const onDragOver = (e: DragEvent<HTMLDivElement>) => {
    if (!e.dataTransfer.types.includes("Files")) return;
    e.preventDefault();
    e.stopPropagation();
    e.dataTransfer.dropEffect = "copy";
  };

  const onDrop = (e: DragEvent<HTMLDivElement>) => {
    if (!e.dataTransfer.types.includes("Files")) return;
    e.preventDefault();
    e.stopPropagation();
    const dropped = [...e.dataTransfer.files];
    if (dropped.length > 0) void files.attachDropped(dropped);
  };

  return (
    <div className="task-card" ref={root} tabIndex={-1} onKeyDown={onKeyDown} onDragOver={onDragOver} onDrop={onDrop} data-card={task.id}>
      <div className="card-title-row">
        <Checkbox checked={task.completed_at !== null} label={task.title} onToggle={() => onToggle(task)} />
        <div className="card-title">
          <EntryEditor
            value={card.title.get()}
            todayIso={todayIso}
            placeholder="Vad ska göras?"
            ariaLabel="Titel"
            autoFocus={focusTitle}
            onChange={card.changeTitle}
            onSubmit={closeFromKeys}
            onCancel={closeFromKeys}
            onBlur={card.leaveTitle}
            avvisade={card.literal}
            onAvmarkera={card.keepLiteral}
            taggar={card.tagNames}
            projekt={card.projects}
            bekräftat={card.mentions}
            onBekräfta={card.bekräfta}
            upprepningar={!card.planner}
          />
        </div>
        <button type="button" className="row-action row-remove" onClick={onTrash} {...tipProps("Ta bort uppgiften")}>
          <Icon name="trash" />
        </button>
      </div>
      <NotesEditor
        ref={notesEditor}
        value={card.notes}
        onChange={card.changeNotes}
        placeholder="Anteckning"
        images={files.previews}
        onImageClick={files.openById}
        onDone={close}
      />
      <ChecklistEditor taskId={task.id} onCountChange={onChanged} />
      <AttachmentList
        items={files.items}
        previews={files.previews}
        fetching={files.fetching}
        onOpen={(row) => void files.openAttachment(row)}
        onRemove={(row) => void files.remove(row)}
        onInsert={files.insert}
      />
      <CommentThread ref={comments} taskId={task.id} todayIso={todayIso} stamp={task.comment_stamp} onChanged={onChanged} />
      {card.error !== null ? <div className="fail">{card.error}</div> : null}
      <div className="card-footer">
        <TitleChips
          title={card.title}
          read={card.readTitle}
          todayIso={todayIso}
          planner={card.planner}
          onPickWhen={card.pickWhen}
          onPickRepeat={card.pickRepeat}
          onPickProject={card.pickProject}
          onToggleTag={card.toggleTag}
        />
        {task.source_type ? (
          <SourceChip sourceType={task.source_type} sourceLabel={task.source_label} sourceUrl={task.source_url} onOpen={openSource} />
        ) : null}
        <div className="card-footer-right">
          <button type="button" className="icon-button footer-action" onClick={() => void files.attachChosen()} {...tipProps("Bifoga fil")}>
            <Icon name="attachment" />
          </button>
          <DeadlinePicker task={task} todayIso={todayIso} onChanged={onChanged} />
          <button type="button" className="icon-button footer-action footer-done" onClick={close} {...tipProps(`Klar (${commandKeyLabel}+Enter)`)}>
            <Icon name="check" />
          </button>
        </div>
      </div>
    </div>
  );
}

type Card = ReturnType<typeof useTaskCard>;

interface TitleChipsProps {
  title: TypedTitle;
  read: Card["readTitle"];
  todayIso: string;
  planner: boolean;
  onPickWhen: Card["pickWhen"];
  onPickRepeat: Card["pickRepeat"];
  onPickProject: Card["pickProject"];
  onToggleTag: Card["toggleTag"];
}

/**
 * The footer's chips for the plan, project and tags: what the close will
 * store, read from the title as typed. They alone are drawn again at a key.
 */
const TitleChips = memo(function TitleChips(p: TitleChipsProps) {
  const entry = p.read(useTypedTitle(p.title));
  return (
    <>
      <WhenChip
        whenType={entry.when.type}
        whenDate={entry.when.date}
        todayIso={p.todayIso}
        repeat={entry.repeat}
        onPick={p.onPickWhen}
        onPickRepeat={p.planner ? undefined : p.onPickRepeat}
        upprepningLast={p.planner ? "Planner äger upprepningen" : undefined}
      />
      <ProjectChip
        projectId={entry.project?.id ?? null}
        projectName={entry.project?.name ?? null}
        projectEmoji={entry.project?.emoji ?? null}
        headingId={entry.section?.id ?? null}
        headingName={entry.section?.name ?? null}
        onPick={p.onPickProject}
      />
      <TagChip valda={entry.tags} onToggle={p.onToggleTag} />
    </>
  );
});
