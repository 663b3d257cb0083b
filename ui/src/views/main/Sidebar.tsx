// The main window's left column: the account menu, the views with their
// counts, the pinned filters and tags, and the projects by area. It loads
// nothing itself; it writes areas through the store and asks for a reload.

import { holdTyping, releaseTyping } from "../../ui/typeahead";
import { shownText } from "../../ui/text";
import { useEffect, useLayoutEffect, useRef, useState, type DragEvent } from "react";
import type { AreaRow, FilterWithState, ProjectWithCounts, TagWithCount } from "../../store/reads";
import { joinEmoji } from "../../store/emoji";
import { openViews, type ViewCounts, type ViewId } from "../../store/views";
import { dropIndex } from "../../ui/controls/drop";
import { ColorIcon } from "../../ui/controls/palette";
import { ProgressCircle } from "../../ui/controls/ProgressCircle";
import { takeFocus } from "../../ui/hooks/takeFocus";
import { sameSelection, type Selection } from "./selection";
import { archiveViews, dropTargetViews, mainViews, viewIcons, viewLabels } from "./viewLists";
import { Icon } from "../../ui/icons/Icon";
import { tipProps } from "../../ui/tooltip/tips";
import type { AuthStatus } from "./account";
import { AccountMenu } from "./AccountMenu";
import { refuseOwnDrop, type DragControls } from "../../ui/controls/dragControls";
import { createArea, deleteArea, renameArea } from "./later";

export interface SidebarProps {
  selection: Selection;
  onSelect: (selection: Selection) => void;
  counts: ViewCounts;
  areas: AreaRow[];
  projects: ProjectWithCounts[];
  filters: FilterWithState[];
  tags: TagWithCount[];
  drag: DragControls;
  auth: AuthStatus;
  onAuthChanged: (status: AuthStatus) => void;
  pending: number;
  olästa: number;
  uppdatering: string | null;
  onNewProject: (areaId: string | null) => void;
  onChanged: () => void;
}

const shownCount = (n: number) => (n > 0 ? String(n) : "");
const cls = (...names: (string | false | null | undefined)[]) => names.filter(Boolean).join(" ");

export function Sidebar(props: SidebarProps) {
  const { selection, onSelect, counts, areas, projects, filters, tags, drag } = props;
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const body = useRef<HTMLDivElement>(null);
  const [fades, setFades] = useState({ top: false, bottom: false });

  const measure = () => {
    const el = body.current;
    if (!el) return;
    const next = { top: el.scrollTop > 1, bottom: el.scrollHeight - el.clientHeight - el.scrollTop > 1 };
    setFades((was) => (was.top === next.top && was.bottom === next.bottom ? was : next));
  };
  // After the frame is painted: measured in a layout effect, the first render
  // made the engine lay out the whole window before it was even shown.
  useEffect(measure);
  useLayoutEffect(() => {
    const el = body.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const at = drag.dropAt;
  const refuse = (e: DragEvent) => {
    if (drag.dragRef.current) drag.hover(e, null);
  };
  const drop = (e: DragEvent) => {
    e.preventDefault();
    e.stopPropagation();
    drag.applyDrop();
  };

  const viewRow = (view: ViewId) => {
    const current = selection.kind === "view" && selection.view === view;
    const droppable = dropTargetViews.includes(view);
    const pendingHere = at?.kind === "view" && at.view === view;
    const overdue = (openViews as readonly string[]).includes(view) ? counts.overdue[view as keyof ViewCounts["overdue"]] : 0;
    return (
      <button
        key={view}
        type="button"
        className={cls("side-row", "view-row", current && "current", pendingHere && (view === "trash" ? "drop-remove" : "drop-into"))}
        data-view={view}
        aria-current={current ? "page" : undefined}
        onClick={() => onSelect({ kind: "view", view })}
        onDragOver={(e) => {
          if (drag.dragRef.current?.kind === "task" && droppable) drag.hover(e, { kind: "view", view });
          else refuse(e);
        }}
        onDrop={drop}
      >
        <Icon name={view === "trash" && pendingHere ? "trashOpen" : viewIcons[view]} />
        <span className="side-label">{viewLabels[view]}</span>
        {overdue > 0 ? <span className="badge overdue-badge">{overdue}</span> : null}
        <span className="side-count">{shownCount(counts[view])}</span>
      </button>
    );
  };

  const loose = projects.filter((p) => !p.area_id);
  const projectRow = (project: ProjectWithCounts, index: number, ofArea: ProjectWithCounts[]) => {
    const current = selection.kind === "project" && selection.id === project.id;
    const areaId = project.area_id ?? null;
    const marks = [
      at?.kind === "intoProject" && at.projectId === project.id && "drop-into",
      at?.kind === "project" && at.areaId === areaId && at.index === index && "drop-before",
      at?.kind === "project" && at.areaId === areaId && index === ofArea.length - 1 && at.index === ofArea.length && "drop-after",
      drag.drag?.kind === "project" && drag.drag.id === project.id && "dragging",
    ];
    const open = project.task_total - project.task_done;
    return (
      <button
        key={project.id}
        type="button"
        draggable
        className={cls("side-row", "project-row", current && "current", ...marks)}
        data-project={project.id}
        aria-current={current ? "page" : undefined}
        onClick={() => onSelect({ kind: "project", id: project.id })}
        onDragStart={(e) => drag.startDrag(e, { kind: "project", id: project.id })}
        onDragEnd={drag.endDrag}
        onDragOver={(e) => {
          const kind = drag.dragRef.current?.kind;
          if (kind === "task") drag.hover(e, { kind: "intoProject", projectId: project.id });
          else if (kind === "project") drag.hover(e, { kind: "project", areaId, index: dropIndex(e, index) });
          else refuse(e);
        }}
        onDrop={drop}
      >
        <ProgressCircle done={project.task_done} total={project.task_total} />
        <span className="side-label">
          {project.emoji ? `${project.emoji} ` : ""}
          {project.name ? shownText(project.name) : "Namnlöst projekt"}
        </span>
        <span className="side-count">{shownCount(open)}</span>
      </button>
    );
  };

  const commitArea = async () => {
    if (!editing) return;
    const { id, text } = editing;
    setEditing(null);
    if (text.trim() === "") return;
    try {
      await renameArea(id, text);
      props.onChanged();
    } catch {
      // The row stays as it was.
    }
  };

  const newArea = async () => {
    holdTyping();
    try {
      const id = await createArea();
      props.onChanged();
      setEditing({ id, text: "" });
    } catch {
      // Nothing changes.
      releaseTyping();
    }
  };

  const areaBlock = (area: AreaRow, index: number) => {
    const ofArea = projects.filter((p) => p.area_id === area.id);
    const isEditing = editing?.id === area.id;
    const marks = [
      at?.kind === "area" && at.index === index && "drop-before",
      at?.kind === "area" && index === areas.length - 1 && at.index === areas.length && "drop-after",
      drag.drag?.kind === "area" && drag.drag.id === area.id && "dragging",
    ];
    return (
      <div key={area.id} className={cls("side-block", "area-block", ...marks)} data-area={area.id}>
        <div
          className={cls("side-row", "area-row", at?.kind === "project" && at.areaId === area.id && at.index === ofArea.length && "drop-into")}
          draggable={!isEditing}
          onDragStart={(e) => drag.startDrag(e, { kind: "area", id: area.id })}
          onDragEnd={drag.endDrag}
          onDragOver={(e) => {
            const kind = drag.dragRef.current?.kind;
            if (kind === "project") drag.hover(e, { kind: "project", areaId: area.id, index: ofArea.length });
            else if (kind === "area") drag.hover(e, { kind: "area", index: dropIndex(e, index) });
            else refuse(e);
          }}
          onDrop={drop}
        >
          {area.emoji ? <span className="area-emoji">{area.emoji}</span> : <Icon name="box" />}
          {isEditing ? (
            <input
              className="side-input"
              onDrop={refuseOwnDrop}
              ref={takeFocus}
              value={editing.text}
              aria-label="Områdets namn"
              onChange={(e) => setEditing({ id: area.id, text: e.currentTarget.value })}
              onKeyDown={(e) => {
                if (e.key === "Enter") e.currentTarget.blur();
                else if (e.key === "Escape") setEditing(null);
              }}
              onBlur={() => void commitArea()}
            />
          ) : (
            <button type="button" className="side-label area-name" onClick={() => setEditing({ id: area.id, text: joinEmoji(area.emoji, area.name) })}>
              {area.name ? shownText(area.name) : "Namnlöst område"}
            </button>
          )}
          <span className="row-actions">
            <button type="button" className="icon-button" onClick={() => props.onNewProject(area.id)} {...tipProps("Nytt projekt i området")}>
              <Icon name="plus" />
            </button>
            {ofArea.length === 0 ? (
              <button
                type="button"
                className="icon-button"
                onClick={() =>
                  void deleteArea(area.id)
                    .then((done) => done && props.onChanged())
                    .catch(() => {})
                }
                {...tipProps("Ta bort området")}
              >
                <Icon name="trash" />
              </button>
            ) : null}
          </span>
        </div>
        {ofArea.map((p, i) => projectRow(p, i, ofArea))}
      </div>
    );
  };

  const pinnedFilters = filters.filter((f) => Number(f.favorite) === 1);
  const pinnedTags = tags.filter((t) => Number(t.favorite) === 1);

  return (
    <nav className="sidebar" aria-label="Sidopanel" onDragOver={refuse} onDrop={drop}>
      <div className="sidebar-head">
        <AccountMenu
          status={props.auth}
          onChanged={props.onAuthChanged}
          onImported={props.onChanged}
          onOpenSettings={() => onSelect({ kind: "settings" })}
          onOpenLog={() => onSelect({ kind: "log" })}
          onOpenAbout={() => onSelect({ kind: "about" })}
          onOpenNotifications={() => onSelect({ kind: "notifications" })}
          pending={props.pending}
          olästa={props.olästa}
          uppdatering={props.uppdatering}
        />
        <div className="side-block">{mainViews.map(viewRow)}</div>
      </div>
      <div className={cls("sidebar-body", fades.top && "fade-top", fades.bottom && "fade-bottom")} ref={body} onScroll={measure}>
        <div className="side-block">{archiveViews.map(viewRow)}</div>
        <div className="side-block">
          <button
            type="button"
            className={cls("side-row", selection.kind === "filters" && "current")}
            onClick={() => onSelect({ kind: "filters" })}
          >
            <Icon name="grid" />
            <span className="side-label">Filter och taggar</span>
          </button>
          {pinnedFilters.map((f) => (
            <button
              key={f.id}
              type="button"
              className={cls("side-row", sameSelection(selection, { kind: "filter", id: f.id }) && "current")}
              onClick={() => onSelect({ kind: "filter", id: f.id })}
            >
              <ColorIcon name="filter" farg={f.color} />
              <span className="side-label">{f.name ? shownText(f.name) : "Namnlöst filter"}</span>
              <span className="side-count">{shownCount(f.task_count)}</span>
            </button>
          ))}
          {pinnedTags.map((t) => (
            <button
              key={t.id}
              type="button"
              className={cls("side-row", sameSelection(selection, { kind: "tag", id: t.id }) && "current")}
              onClick={() => onSelect({ kind: "tag", id: t.id })}
            >
              <ColorIcon name="tag" farg={t.color} />
              <span className="side-label">{shownText(t.name)}</span>
              <span className="side-count">{shownCount(t.task_count)}</span>
            </button>
          ))}
        </div>
        {loose.length > 0 ? <div className="side-block">{loose.map((p, i) => projectRow(p, i, loose))}</div> : null}
        {areas.map(areaBlock)}
        <button type="button" className="side-row new-area" onClick={() => void newArea()}>
          <Icon name="plus" />
          <span className="side-label">Nytt område</span>
        </button>
      </div>
    </nav>
  );
}
