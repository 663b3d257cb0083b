// The checklist of one task inside its card: tick, rename, remove and add
// points, each written to the store at once. Enter in a point's field saves
// it and opens the next; Enter in an empty new point removes it.

import { holdTyping } from "../../ui/typeahead";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { loadChecklist, type ChecklistItemRow } from "../../store/reads";
import { createChecklistItem, deleteChecklistItem, renameChecklistItem, tickChecklistItem } from "../../store/structure";
import { Checkbox } from "../../ui/controls/Checkbox";
import { Icon } from "../../ui/icons/Icon";
import { tipProps } from "../../ui/tooltip/tips";
import { refuseOwnDrop } from "../../ui/controls/dragControls";

export interface ChecklistEditorProps {
  taskId: string;
  onCountChange?: () => void;
}

export function ChecklistEditor({ taskId, onCountChange }: ChecklistEditorProps) {
  const [points, setPoints] = useState<ChecklistItemRow[]>([]);
  const [editing, setEditing] = useState<string | null>(null);
  const [text, setText] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const addButton = useRef<HTMLButtonElement>(null);
  // The commit (or the drop of an edit) in progress: leaving the field while
  // Enter's commit runs must not commit twice, and a point pressed meanwhile
  // opens once it is over.
  const running = useRef<Promise<void> | null>(null);
  const counted = useRef(onCountChange);
  counted.current = onCountChange;

  const read = useCallback(async () => {
    try {
      setPoints(await loadChecklist(taskId));
    } catch {
      // The list stays as it was.
    }
  }, [taskId]);

  useEffect(() => {
    void read();
  }, [read]);

  useLayoutEffect(() => {
    if (editing === null) return;
    field.current?.focus();
    field.current?.select();
  }, [editing]);

  const addChecklistPoint = async () => {
    const id = await createChecklistItem(taskId);
    await read();
    setText("");
    setEditing(id);
  };

  const commitChecklistPoint = (continuing: boolean): Promise<void> => {
    if (running.current) return running.current;
    if (editing === null) return Promise.resolve();
    const id = editing;
    const title = text.trim();
    const stored = points.find((p) => p.id === id)?.title ?? "";
    const commit = async () => {
      if (title === "" && stored.trim() === "") {
        await deleteChecklistItem(id);
        setEditing(null);
        await read();
        counted.current?.();
        // Enter in an empty point ends the list: the keyboard stays in the card, on adding another.
        if (continuing) addButton.current?.focus();
        return;
      }
      if (title !== "") await renameChecklistItem(id, title);
      setEditing(null);
      await read();
      counted.current?.();
      if (continuing) await addChecklistPoint();
    };
    return hold(commit());
  };

  const hold = (work: Promise<void>): Promise<void> => {
    const held = work.finally(() => {
      if (running.current === held) running.current = null;
    });
    running.current = held;
    return held;
  };

  // Another point pressed: the one being edited is left first, as leaving its
  // field would, so what was typed there is written before the press opens.
  const startEditing = async (point: ChecklistItemRow) => {
    if (editing === point.id && running.current === null) return;
    await commitChecklistPoint(false);
    setText(point.title);
    setEditing(point.id);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      const next = text.trim() !== "" || (points.find((p) => p.id === editing)?.title ?? "").trim() !== "";
      void commitChecklistPoint(true);
      // The next point's field comes after the writes; what is typed meanwhile
      // is kept for it. Taken after the commit has started, so that leaving
      // this field for the held keys does not commit it a second time.
      if (next) holdTyping();
    } else if (e.key === "Escape") {
      // Dropped without writing; the key goes on to the card, which closes.
      setEditing(null);
      if (!running.current) void hold(read());
    }
  };

  const tick = async (point: ChecklistItemRow) => {
    await tickChecklistItem(point.id, point.done_at === null);
    await read();
    counted.current?.();
  };

  const remove = async (point: ChecklistItemRow) => {
    if (editing === point.id) setEditing(null);
    await deleteChecklistItem(point.id);
    await read();
    counted.current?.();
    // The removed point's button had the focus: it moves on to adding a point, not out of the card.
    const focused = document.activeElement;
    if (focused === null || focused === document.body || !focused.isConnected) addButton.current?.focus();
  };

  return (
    <div className="checklist">
      {points.map((point) => (
        <div key={point.id} className={point.done_at ? "checklist-item done" : "checklist-item"}>
          <Checkbox variant="item" checked={point.done_at !== null} onToggle={() => void tick(point)} label={point.title} />
          {editing === point.id ? (
            <input
              key="field"
              ref={field}
              className="title-input"
              placeholder="Punkt"
              aria-label="Punkt"
              onDrop={refuseOwnDrop}
              value={text}
              onInput={(e) => setText(e.currentTarget.value)}
              onChange={(e) => setText(e.currentTarget.value)}
              onKeyDown={onKeyDown}
              onBlur={() => void commitChecklistPoint(false)}
            />
          ) : (
            <button
              key="title"
              type="button"
              className={point.title === "" ? "checklist-title empty" : "checklist-title"}
              onMouseDown={(e) => {
                if (e.button !== 0) return;
                // The engine would move the focus to the page on this press,
                // after the field has taken it, and so end the edit at once.
                e.preventDefault();
                void startEditing(point);
              }}
              onClick={(e) => {
                // From the keyboard (Enter, Space); the pointer started the edit on its press.
                if (e.detail === 0) void startEditing(point);
              }}
            >
              {point.title === "" ? "Tom punkt" : point.title}
            </button>
          )}
          {/* Keyed, so that the title taking the field's place never takes over this button (and its focus). */}
          <button key="remove" type="button" className="icon-button checklist-remove" onClick={() => void remove(point)} {...tipProps("Ta bort punkten")}>
            <Icon name="close" />
          </button>
        </div>
      ))}
      <button type="button" className="checklist-add" ref={addButton} onClick={() => void addChecklistPoint()}>
        <Icon name="plus" />
        Lägg till punkt
      </button>
    </div>
  );
}
