// The tasks of the current selection as groups: headers, rows, the open card
// in its row's place, an add row per group, and on project pages the footer
// with "Ny sektion" and the completed switch. Only the rows near the viewport
// are in the document: a group's rows come in blocks, and a block far from the
// viewport is one empty box of its height (rowBlocks.ts). The blocks holding
// the selected row, the open card and the dragged row are always drawn, and
// the selected row is scrolled into view, so the keyboard, the card and drag
// and drop work across the whole list.

import { holdTyping, releaseTyping } from "../../ui/typeahead";
import { inSentence } from "../../data/text/isolate";
import { memo, useEffect, useRef, useState, type DragEvent } from "react";
import { isOnOrBefore, relativeDayLabel } from "../../store/dates";
import type { HeadingRow, ProjectWithCounts } from "../../store/reads";
import { describeRepeatRule, taskRepeatRule } from "../../store/repeatRules";
import type { TaskProjection } from "../../store/views";
import { Checkbox } from "../../ui/controls/Checkbox";
import { dropIndex } from "../../ui/controls/drop";
import { validColor } from "../../ui/controls/palette";
import { ProgressCircle } from "../../ui/controls/ProgressCircle";
import { sourceIcon } from "../../ui/controls/sources";
import { useDebouncedSave } from "../../ui/hooks/useDebouncedSave";
import { takeFocus } from "../../ui/hooks/takeFocus";
import { Icon } from "../../ui/icons/Icon";
import { tipOnly, tipProps } from "../../ui/tooltip/tips";
import { shownText } from "../../ui/text";
import type { CardReading } from "../../editor/card/cardRules";
import { ContextMenu } from "../../ui/controls/ContextMenu";
import { refuseOwnDrop, type DragControls } from "../../ui/controls/dragControls";
import { createHeading, deleteHeading, renameHeading, setHeadingCollapsed, setHeadingNotes, TaskCardMenu } from "./later";
import { NotesEditor, TaskCard } from "./lazyPages";
import type { TaskGroup } from "./grouping";
import { BlockView, type TypicalRow } from "./BlockView";
import { BLOCK_ROWS, rowBlocks, rowsToFill } from "./rowBlocks";

export const HEADING_NOTES_DELAY = 800;

export interface AddTaskOptions {
  projectId?: string | null;
  headingId?: string | null;
  whenDate?: string | null;
}

export interface TaskListProps {
  groups: TaskGroup[];
  headings: HeadingRow[];
  projectById: ReadonlyMap<string, ProjectWithCounts>;
  todayIso: string;
  projectId: string | null;
  isUpcoming: boolean;
  readOnly: boolean;
  sortable: boolean;
  showProjectName: boolean;
  selected: string | null;
  expanded: string | null;
  drag: DragControls;
  completedCount: number;
  showCompleted: boolean;
  onToggleShowCompleted: () => void;
  onSelect: (id: string) => void;
  onExpand: (id: string) => void;
  onToggle: (task: TaskProjection) => void;
  onCloseCard: (id: string, title: string, literal: string[], reading: CardReading) => void;
  onTrashCard: (id: string) => void;
  onAddTask: (options: AddTaskOptions) => void;
  onOpenSource: (address: string) => void;
  onChanged: () => void;
}

const noMenu = () => {};

const cls = (...names: (string | false | null | undefined)[]) => names.filter(Boolean).join(" ");

interface RowProps {
  task: TaskProjection;
  todayIso: string;
  showProjectName: boolean;
  selected: boolean;
  marks: string;
  sortable: boolean;
  onSelect: (id: string) => void;
  onExpand: (id: string) => void;
  onToggle: (task: TaskProjection) => void;
  onOpenSource: (address: string) => void;
  onMenu: (id: string, point: { x: number; y: number }) => void;
  onDragStart: (e: DragEvent, id: string) => void;
  onDragEnd: () => void;
  onDragOver: (e: DragEvent) => void;
  onDrop: (e: DragEvent) => void;
}

const TaskRowView = memo(function TaskRowView(p: RowProps) {
  const { task } = p;
  const rule = taskRepeatRule(task);
  const overdue = task.deadline !== null && isOnOrBefore(task.deadline, p.todayIso);
  return (
    <div
      className={cls("task-row", p.selected && "selected", task.completed_at && "completed", p.marks)}
      data-task={task.id}
      draggable={p.sortable}
      aria-selected={p.selected}
      role="option"
      onClick={() => p.onSelect(task.id)}
      onDoubleClick={() => p.onExpand(task.id)}
      onContextMenu={(e) => {
        e.preventDefault();
        p.onMenu(task.id, { x: e.clientX, y: e.clientY });
      }}
      onDragStart={(e) => p.onDragStart(e, task.id)}
      onDragEnd={p.onDragEnd}
      onDragOver={p.onDragOver}
      onDrop={p.onDrop}
    >
      <Checkbox checked={task.completed_at !== null} label={shownText(task.title)} onToggle={() => p.onToggle(task)} />
      <span className={task.title ? "task-title" : "task-title dim"}>{task.title ? shownText(task.title) : "Utan titel"}</span>
      <span className="task-marks">
        {rule ? <Icon name="repeat" tip={`Upprepas ${describeRepeatRule(rule)}`} /> : null}
        {task.notes.trim() !== "" ? <Icon name="note" tip="Har anteckning" /> : null}
        {task.checklist_total > 0 ? (
          <span className="mark">
            <Icon name="checklist" tip="Checklista" />
            {task.checklist_done}/{task.checklist_total}
          </span>
        ) : null}
        {task.attachment_count > 0 ? <Icon name="attachment" tip="Bilaga" /> : null}
        {task.comment_count > 0 ? (
          <span className="mark">
            <Icon name="comment" tip="Kommentarer" />
            {task.comment_count}
          </span>
        ) : null}
        {task.source_type ? (
          task.source_url ? (
            <button
              type="button"
              className="icon-button source-mark"
              onClick={(e) => {
                e.stopPropagation();
                p.onOpenSource(task.source_url!);
              }}
              onDoubleClick={(e) => e.stopPropagation()}
              {...tipProps(task.source_label || "Öppna källan")}
            >
              <Icon name={sourceIcon(task.source_type)} />
            </button>
          ) : (
            <span className="mark" {...tipOnly(task.source_label || "Källa")}>
              <Icon name={sourceIcon(task.source_type)} />
            </span>
          )
        ) : null}
      </span>
      <span className="task-right">
        {task.tags.map((tag) => (
          <span key={tag.id} className="task-tag" data-farg={validColor(tag.color)} {...tipOnly(shownText(tag.name))}>
            {shownText(tag.name)}
          </span>
        ))}
        {p.showProjectName && task.project_name ? (
          <span className="task-project dim" {...tipOnly(shownText(task.project_name))}>
            {shownText(task.project_name)}
          </span>
        ) : null}
        {task.deadline ? (
          <span className={overdue ? "deadline overdue" : "deadline dim"}>
            <Icon name="flag" />
            {relativeDayLabel(task.deadline, p.todayIso)}
          </span>
        ) : null}
      </span>
    </div>
  );
});

function HeadingNotes({ heading, autoFocus, onBlurBlank, onChanged }: { heading: HeadingRow; autoFocus: boolean; onBlurBlank: () => void; onChanged: () => void }) {
  const [text, setText] = useState(heading.notes ?? "");
  const stored = useRef(heading.notes ?? "");
  const save = useDebouncedSave<string>(
    async (value) => {
      if (value === stored.current) return;
      await setHeadingNotes(heading.id, value);
      stored.current = value;
      onChanged();
    },
    { delayMs: HEADING_NOTES_DELAY },
  );
  const typed = useRef(text);
  return (
    <NotesEditor
      className="notes-field heading-notes"
      placeholder="Anteckning för sektionen"
      ariaLabel="Anteckning för sektionen"
      autoFocus={autoFocus}
      value={text}
      onChange={(value) => {
        typed.current = value;
        setText(value);
        save.schedule(value);
      }}
      onBlur={() => {
        void save.flush();
        if (typed.current.trim() === "") onBlurBlank();
      }}
    />
  );
}

// The height of a task row as last measured; undrawn blocks stand in with it.
const typicalRow: TypicalRow = { height: 32 };

export const TaskList = memo(function TaskList(props: TaskListProps) {
  const { groups, drag, sortable, readOnly } = props;
  const [naming, setNaming] = useState<{ id: string; text: string } | null>(null);
  const [notesOpen, setNotesOpen] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ id: string; point: { x: number; y: number } } | null>(null);
  const openMenu = (id: string, point: { x: number; y: number }) => {
    props.onSelect(id);
    // The menu opens with its entries, so that it is placed by its size and
    // its first entry takes the focus; its code is in long before, as a rule.
    TaskCardMenu.preload().then(
      () => setMenu({ id, point }),
      () => {},
    );
  };
  const menuTask = menu ? groups.flatMap((g) => g.tasks).find((t) => t.id === menu.id) : undefined;
  const headingById = new Map(props.headings.map((h) => [h.id, h]));
  const at = drag.dropAt;
  const draggingId = drag.drag?.kind === "task" ? drag.drag.id : null;

  const drop = (e: DragEvent) => {
    e.preventDefault();
    e.stopPropagation();
    drag.applyDrop();
  };

  const commitName = async () => {
    if (!naming) return;
    const { id, text } = naming;
    setNaming(null);
    const name = text.trim();
    const storedName = headingById.get(id)?.name ?? "";
    try {
      if (name === "" && storedName === "") await deleteHeading(id);
      else if (name !== "") await renameHeading(id, name);
      else return;
      props.onChanged();
    } catch {
      // The list stays as it was.
    }
  };

  // Escape keeps the stored name; a section that has never had one (just made
  // with "Ny sektion") is not kept unnamed, it goes as it would when left blank.
  const cancelName = () => {
    if (!naming) return;
    const { id } = naming;
    setNaming(null);
    if ((headingById.get(id)?.name ?? "") !== "") return;
    deleteHeading(id)
      .then(() => props.onChanged())
      .catch(() => {});
  };

  const newSection = async () => {
    if (!props.projectId) return;
    holdTyping();
    try {
      const id = await createHeading(props.projectId);
      props.onChanged();
      setNaming({ id, text: "" });
    } catch {
      // Nothing changes.
      releaseTyping();
    }
  };

  const runThenReload = (work: () => Promise<unknown>) => () =>
    void work()
      .then(() => props.onChanged())
      .catch(() => {});

  const headingCount = props.headings.length;
  // The rows drawn before the viewport is known: as many as fill the window.
  const [firstRows] = useState(() => rowsToFill(window.innerHeight, typicalRow.height));

  // Rows whose blocks stay drawn.
  const pinned = new Set<string>();
  for (const id of [props.selected, props.expanded, draggingId]) if (id) pinned.add(id);
  const total = groups.reduce((n, group) => n + group.tasks.length, 0);
  // What the rows' drawing reads besides the rows themselves; the drop mark is
  // added per group, where it falls.
  const look = [props.selected, props.expanded, draggingId, props.todayIso, props.showProjectName, sortable, readOnly].join("|");
  let rowsAbove = 0;

  // The selected row comes into view, wherever in the list it is.
  const listBox = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const id = props.selected;
    if (!id || !listBox.current) return;
    const element = [...listBox.current.querySelectorAll<HTMLElement>("[data-task]")].find((e) => e.dataset.task === id);
    element?.scrollIntoView?.({ block: "nearest" });
  }, [props.selected]);

  return (
    <div ref={listBox} className="task-list" role="listbox" aria-label="Uppgifter" data-rader={total}>
      {groups.map((group, gi) => {
        const above = rowsAbove;
        rowsAbove += group.collapsed ? 0 : group.tasks.length;
        const headingIndex = gi - 1;
        const heading = group.headingId ? headingById.get(group.headingId) : undefined;
        const project = group.projectId ? props.projectById.get(group.projectId) : undefined;
        const isNaming = heading !== undefined && naming?.id === heading.id;
        const pendingHere = at?.kind === "task" && at.groupKey === group.key;
        const showNotes = heading && (heading.notes?.trim() || notesOpen === heading.id);
        const headerMarks = heading
          ? [
              at?.kind === "heading" && at.index === headingIndex && "drop-before",
              at?.kind === "heading" && headingIndex === headingCount - 1 && at.index === headingCount && "drop-after",
              drag.drag?.kind === "heading" && drag.drag.id === heading.id && "dragging",
            ]
          : [];
        return (
          <section
            key={group.key}
            className={cls("group", gi === 0 && "group-top")}
            data-group={group.key}
            onDragOver={(e) => {
              if (sortable && drag.dragRef.current?.kind === "task") drag.hover(e, { kind: "task", groupKey: group.key, index: group.tasks.length });
            }}
            onDrop={drop}
          >
            {group.label ? (
              <header
                className={cls("group-header", ...headerMarks)}
                draggable={sortable && heading !== undefined && !isNaming}
                onDragStart={(e) => heading && drag.startDrag(e, { kind: "heading", id: heading.id })}
                onDragEnd={drag.endDrag}
                onDragOver={(e) => {
                  if (heading && drag.dragRef.current?.kind === "heading") drag.hover(e, { kind: "heading", index: dropIndex(e, headingIndex) });
                }}
              >
                {heading ? (
                  <button
                    type="button"
                    className="icon-button"
                    onClick={runThenReload(() => setHeadingCollapsed(heading.id, !group.collapsed))}
                    {...tipProps(group.collapsed ? "Fäll ut" : "Fäll ihop")}
                  >
                    <Icon name={group.collapsed ? "chevronRight" : "chevronDown"} />
                  </button>
                ) : null}
                {project ? <ProgressCircle done={project.task_done} total={project.task_total} /> : null}
                {isNaming ? (
                  <input
                    className="heading-input"
                    onDrop={refuseOwnDrop}
                    ref={takeFocus}
                    placeholder="Sektionens namn"
                    value={naming!.text}
                    onChange={(e) => setNaming({ id: heading!.id, text: e.currentTarget.value })}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") e.currentTarget.blur();
                      else if (e.key === "Escape") cancelName();
                    }}
                    onBlur={() => void commitName()}
                  />
                ) : heading ? (
                  <button type="button" className="group-label heading-name" onClick={() => setNaming({ id: heading.id, text: heading.name })}>
                    {shownText(group.label)}
                  </button>
                ) : (
                  <span className="group-label">{shownText(group.label)}</span>
                )}
                {group.tasks.length > 0 && !isNaming ? <span className="group-count">{group.tasks.length}</span> : null}
                {heading ? (
                  <span className="row-actions">
                    {!heading.notes?.trim() && notesOpen !== heading.id ? (
                      <button type="button" className="icon-button" onClick={() => setNotesOpen(heading.id)} {...tipProps("Lägg till anteckning")}>
                        <Icon name="note" />
                      </button>
                    ) : null}
                    <button
                      type="button"
                      className="icon-button"
                      onClick={runThenReload(() => deleteHeading(heading.id))}
                      {...tipProps("Ta bort sektionen. Uppgifterna flyttas upp i projektet.")}
                    >
                      <Icon name="close" />
                    </button>
                  </span>
                ) : null}
              </header>
            ) : null}
            {showNotes ? (
              <HeadingNotes
                key={heading.id}
                heading={heading}
                autoFocus={notesOpen === heading.id}
                onBlurBlank={() => setNotesOpen((was) => (was === heading.id ? null : was))}
                onChanged={props.onChanged}
              />
            ) : null}
            {group.collapsed ? null : (
              <>
                <div className={cls("group-rows", group.tasks.length === 0 && pendingHere && "drop-empty")}>
                  {rowBlocks(group.tasks, above, pinned, BLOCK_ROWS, props.expanded, firstRows).map((block) => (
                    <BlockView
                      key={block.key}
                      block={block}
                      typical={typicalRow}
                      untypical=".task-row-expanded"
                      look={look + (pendingHere ? `|${at?.kind === "task" ? at.index : ""}|${group.tasks.length}` : "")}
                      row={(task, index) =>
                    task.id === props.expanded ? (
                      <div key={task.id} className="task-row task-row-expanded" data-task={task.id}>
                        <TaskCard
                          task={task}
                          todayIso={props.todayIso}
                          onToggle={props.onToggle}
                          onChanged={props.onChanged}
                          onClose={(title, literal, reading) => props.onCloseCard(task.id, title, literal, reading)}
                          onTrash={() => props.onTrashCard(task.id)}
                        />
                      </div>
                    ) : (
                      <TaskRowView
                        key={task.id}
                        task={task}
                        todayIso={props.todayIso}
                        showProjectName={props.showProjectName}
                        selected={task.id === props.selected}
                        sortable={sortable}
                        marks={cls(
                          pendingHere && at?.kind === "task" && at.index === index && "drop-before",
                          pendingHere && at?.kind === "task" && index === group.tasks.length - 1 && at.index === group.tasks.length && "drop-after",
                          draggingId === task.id && "dragging",
                        )}
                        onSelect={props.onSelect}
                        onExpand={props.onExpand}
                        onMenu={readOnly ? noMenu : openMenu}
                        onToggle={props.onToggle}
                        onOpenSource={props.onOpenSource}
                        onDragStart={(e, id) => drag.startDrag(e, { kind: "task", id })}
                        onDragEnd={drag.endDrag}
                        onDragOver={(e) => {
                          if (sortable && drag.dragRef.current?.kind === "task")
                            drag.hover(e, { kind: "task", groupKey: group.key, index: dropIndex(e, index) });
                        }}
                        onDrop={drop}
                      />
                    )
                      }
                    />
                  ))}
                </div>
                {readOnly ? null : (
                  <button
                    type="button"
                    className={cls("add-row", gi > 0 && "group-add")}
                    aria-label={group.label ? `Lägg till uppgift i ${inSentence(group.label)}` : "Lägg till uppgift"}
                    onClick={() =>
                      props.onAddTask({
                        projectId: group.projectId,
                        headingId: group.headingId ?? null,
                        ...(props.isUpcoming ? { whenDate: group.key } : {}),
                      })
                    }
                  >
                    <Icon name="plus" />
                    Lägg till uppgift
                  </button>
                )}
              </>
            )}
          </section>
        );
      })}
      {menu && menuTask ? (
        <ContextMenu key={`${menu.id} ${menu.point.x} ${menu.point.y}`} punkt={menu.point} onStäng={() => setMenu(null)}>
          {(close) => (
            <TaskCardMenu
              task={menuTask}
              todayIso={props.todayIso}
              onChanged={props.onChanged}
              onTrash={() => props.onTrashCard(menuTask.id)}
              close={close}
            />
          )}
        </ContextMenu>
      ) : null}
      {props.projectId ? (
        <footer className="list-footer">
          <button type="button" className="add-row" onClick={() => void newSection()}>
            <Icon name="plus" />
            Ny sektion
          </button>
          {props.completedCount > 0 ? (
            <button type="button" className="add-row" onClick={props.onToggleShowCompleted}>
              <Icon name="logbook" />
              {props.showCompleted ? "Göm avklarade" : `Visa ${props.completedCount} avklarade`}
            </button>
          ) : null}
        </footer>
      ) : null}
    </div>
  );
});

/** Marks the moment a list has been drawn, for the speed measurements of the page. */
export function useDrawnMark(name: string, deps: readonly unknown[]): void {
  useEffect(() => {
    performance.mark(name);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}
