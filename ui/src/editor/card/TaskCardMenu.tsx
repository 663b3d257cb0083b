// The context menu of a task row: the card's most used choices (when,
// project or section, tags, trash) without opening the card. Three pages: the
// root, the projects and the tags; it opens on the root each time.

import { NameList } from "../../ui/controls/NameList";
import { shownText } from "../../ui/text";
import { useState } from "react";
import { toErrorText } from "../../bridge";
import { addTaskTag, removeTaskTag } from "../../store/structure";
import { setTaskProject, setTaskWhen } from "../../store/tasks";
import { MenuItem, MenuSeparator } from "../../ui/controls/Menu";
import { ErrorLine } from "../../ui/controls/ErrorLine";
import { Icon } from "../../ui/icons/Icon";
import { ProjectPicker } from "../pickers/ProjectPicker";
import { TagPicker } from "../pickers/TagPicker";
import { WhenPicker } from "../pickers/WhenPicker";
import type { CardTask } from "./cardRules";

export interface TaskCardMenuProps {
  task: CardTask;
  todayIso: string;
  onChanged: () => void;
  onTrash: () => void;
  /** Closes the context menu around it. */
  close: () => void;
}

type Page = "rot" | "projekt" | "taggar";

export function TaskCardMenu({ task, todayIso, onChanged, onTrash, close }: TaskCardMenuProps) {
  const [page, setPage] = useState<Page>("rot");
  // A refused write leaves the menu open with the store's reason at its top.
  const [fel, setFel] = useState<string | null>(null);
  const write = async (work: () => Promise<unknown>) => {
    try {
      await work();
      setFel(null);
    } catch (reason) {
      setFel(`Kunde inte spara uppgiften: ${toErrorText(reason)}`);
      throw reason;
    }
  };
  const failure = <ErrorLine text={fel} />;
  const back = (
    <>
      {failure}
      <MenuItem icon="chevronLeft" onChoose={() => setPage("rot")}>
        Tillbaka
      </MenuItem>
      <MenuSeparator />
    </>
  );

  if (page === "projekt") {
    return (
      <>
        {back}
        <ProjectPicker
          projectId={task.project_id}
          headingId={task.heading_id}
          onPick={async (project, section) => {
            try {
              await write(() => setTaskProject(task.id, project?.id ?? null, section?.id ?? null));
            } catch {
              return;
            }
            onChanged();
            close();
          }}
        />
      </>
    );
  }

  if (page === "taggar") {
    return (
      <>
        {back}
        <TagPicker
          valda={task.tags}
          onToggle={async (tag, on) => {
            try {
              await write(() => (on ? addTaskTag(task.id, tag.id) : removeTaskTag(task.id, tag.id)));
            } catch {
              return; // the tags stay as they were
            }
            onChanged();
          }}
        />
      </>
    );
  }

  return (
    <>
      {failure}
      <WhenPicker
        whenDate={task.when_date}
        todayIso={todayIso}
        onPick={async (whenType, date) => {
          await write(() => setTaskWhen(task.id, whenType, date));
          onChanged();
        }}
        close={close}
      />
      <MenuSeparator />
      <button type="button" role="menuitem" className="menu-item" onClick={() => setPage("projekt")}>
        <Icon name="layers" />
        <span className="menu-vardet">{task.project_name ? shownText(task.project_name) : "Inget projekt"}</span>
        <span className="menu-pil">
          <Icon name="chevronRight" />
        </span>
      </button>
      <button type="button" role="menuitem" className="menu-item" onClick={() => setPage("taggar")}>
        <Icon name="tag" />
        <span className="menu-vardet">{task.tags.length === 0 ? "Inga taggar" : <NameList names={task.tags.map((tag) => tag.name)} />}</span>
        <span className="menu-pil">
          <Icon name="chevronRight" />
        </span>
      </button>
      <MenuSeparator />
      <MenuItem
        icon="trash"
        onChoose={() => {
          close();
          onTrash();
        }}
      >
        Ta bort
      </MenuItem>
    </>
  );
}
