// Which project, or section of a project, a task belongs to: the chip and the
// menu of areas, their projects and the projects' sections.

import { shownText } from "../../ui/text";
import { inSentence } from "../../data/text/isolate";
import { useEffect, useState } from "react";
import { loadAllHeadings, loadAreas, loadProjects, type AreaRow, type HeadingRow, type ProjectWithCounts } from "../../store/reads";
import { MenuItem, MenuSeparator } from "../../ui/controls/Menu";
import { Popover } from "../../ui/controls/Popover";
import { Icon } from "../../ui/icons/Icon";
import { tipProps } from "../../ui/tooltip/tips";

export interface PickedProject {
  id: string;
  name: string;
  emoji: string | null;
  areaId: string | null;
}

export interface PickedSection {
  id: string;
  name: string;
}

export type ProjectPick = (project: PickedProject | null, section: PickedSection | null) => void | Promise<void>;

interface Lists {
  areas: AreaRow[];
  projects: ProjectWithCounts[];
  headings: HeadingRow[];
}

export interface ProjectPickerProps {
  projectId: string | null;
  headingId?: string | null;
  onPick: ProjectPick;
}

export function ProjectPicker({ projectId, headingId = null, onPick }: ProjectPickerProps) {
  const [lists, setLists] = useState<Lists>({ areas: [], projects: [], headings: [] });
  const [open, setOpen] = useState<string | null>(headingId ? projectId : null);
  useEffect(() => {
    let live = true;
    (async () => {
      const areas = await loadAreas();
      const projects = await loadProjects();
      const headings = await loadAllHeadings();
      if (live) setLists({ areas, projects, headings });
    })().catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  const picked = (project: ProjectWithCounts): PickedProject => ({
    id: project.id,
    name: project.name,
    emoji: project.emoji,
    areaId: project.area_id,
  });
  const row = (project: ProjectWithCounts) => {
    const sections = lists.headings.filter((heading) => heading.project_id === project.id);
    const isOpen = open === project.id;
    return (
      <div key={project.id}>
        <div className="menu-project-row">
          <MenuItem current={project.id === projectId && !headingId} onChoose={() => void onPick(picked(project), null)}>
            <span className="menu-emoji">{project.emoji ?? ""}</span>
            {shownText(project.name)}
          </MenuItem>
          {sections.length > 0 ? (
            <button
              type="button"
              className="icon-button"
              aria-expanded={isOpen}
              onClick={() => setOpen(isOpen ? null : project.id)}
              {...tipProps(`${isOpen ? "Dölj sektionerna i " : "Välj sektion i "}${inSentence(project.name)}`)}
            >
              <Icon name={isOpen ? "chevronDown" : "chevronRight"} />
            </button>
          ) : null}
        </div>
        {isOpen
          ? sections.map((section) => (
              <div key={section.id} className="menu-sub-row">
                <button
                  type="button"
                  role={section.id === headingId ? "menuitemradio" : "menuitem"}
                  aria-checked={section.id === headingId ? true : undefined}
                  className={`menu-item menu-sub${section.id === headingId ? " current" : ""}`}
                  onClick={() => void onPick(picked(project), { id: section.id, name: section.name })}
                >
                  <span className="menu-emoji" />
                  {section.name ? shownText(section.name) : "Namnlös sektion"}
                </button>
              </div>
            ))
          : null}
      </div>
    );
  };
  const loose = lists.projects.filter((project) => project.area_id === null || !lists.areas.some((a) => a.id === project.area_id));
  return (
    <>
      <MenuItem icon="inbox" onChoose={() => void onPick(null, null)}>
        Inget projekt
      </MenuItem>
      {lists.areas.map((area) => {
        const own = lists.projects.filter((project) => project.area_id === area.id);
        if (own.length === 0) return null;
        return (
          <div key={area.id}>
            <div className="menu-heading">{area.emoji ? `${area.emoji} ${shownText(area.name)}` : shownText(area.name)}</div>
            {own.map(row)}
          </div>
        );
      })}
      {loose.length > 0 ? (
        <>
          <MenuSeparator />
          {loose.map(row)}
        </>
      ) : null}
    </>
  );
}

export interface ProjectChipProps {
  projectId: string | null;
  projectName: string | null;
  projectEmoji: string | null;
  headingId: string | null;
  headingName: string | null;
  onPick: ProjectPick;
  onOpenChange?: (open: boolean) => void;
  /** Where the focus goes when the menu closes (the chip by default). */
  returnFocus?: () => void;
}

export function ProjectChip({ projectId, projectName, projectEmoji, headingId, headingName, onPick, onOpenChange, returnFocus }: ProjectChipProps) {
  return (
    <Popover
      title="Vilket projekt hör den till?"
      onOpenChange={onOpenChange}
      returnFocus={returnFocus}
      label={
        <>
          {projectEmoji ? <span>{`${projectEmoji} `}</span> : <Icon name="layers" />}
          <span className="chip-text">{projectName ? <bdi>{shownText(projectName)}</bdi> : "Inget projekt"}</span>
          {projectName && headingName ? (
            <span className="chip-sub">
              / <bdi>{shownText(headingName)}</bdi>
            </span>
          ) : null}
        </>
      }
    >
      {(close) => (
        <ProjectPicker
          projectId={projectId}
          headingId={headingId}
          onPick={async (project, section) => {
            try {
              await onPick(project, section);
              close();
            } catch {
              // A failed choice leaves the menu open.
            }
          }}
        />
      )}
    </Popover>
  );
}
