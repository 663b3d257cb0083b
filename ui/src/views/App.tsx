// The main window's root: what it draws for the state it is in. The state and
// its loading (main/useMainWindow), the commands (main/useCommands) and the
// keys and events (main/useWindowKeys) come from hooks beside it.

import { shownText } from "../ui/text";
import { lazy, Suspense, useEffect, useMemo, useRef } from "react";
import { todayLocal } from "../store/db";
import { joinEmoji } from "../store/emoji";
import { renameProject } from "./main/later";
import type { TaskProjection } from "../store/views";
import { useConfirm } from "../ui/confirm/useConfirm";
import { ProgressCircle } from "../ui/controls/ProgressCircle";
import { viewIcons, viewLabels } from "./main/viewLists";
import { Icon } from "../ui/icons/Icon";
import { isMac } from "../ui/platform";
import { TooltipLayer } from "../ui/tooltip/TooltipLayer";
import { tipProps } from "../ui/tooltip/tips";
import { refuseOwnDrop } from "../ui/controls/dragControls";
import { groupProjectTasks, groupViewTasks, type TaskGroup } from "./main/grouping";
import {
  AboutView,
  FilterPage,
  FiltersPage,
  LogView,
  NotificationsView,
  NotesEditor,
  SettingsView,
  TagPage,
  TodoistImportButton,
  TodoistReportBanner,
} from "./main/lazyPages";
import { Sidebar } from "./main/Sidebar";
import { SignInGate } from "./main/SignInGate";
import { otherAccountNotice } from "./main/otherAccount";
import { signOutSequence } from "./main/AccountMenu";
import type { CardReading } from "../editor/card/cardRules";
import { useStableCallback } from "../ui/hooks/useStableCallback";
import { takeFocus } from "../ui/hooks/takeFocus";
import { TaskList, type AddTaskOptions } from "./main/TaskList";
import { TrashList } from "./main/TrashList";
import { isReadOnly, listKey, useMainWindow } from "./main/useMainWindow";
import { useCommands } from "./main/useCommands";
import { useWindowKeys } from "./main/useWindowKeys";

// Loaded when first shown.
const WhatsNewDialog = lazy(() => import("../settings/about/WhatsNewDialog"));

const EDITABLE_VIEWS = ["inbox", "today", "upcoming", "anytime", "someday"];

/** Where the open card was last drawn: its group, the group's place and the row's place in it. */
interface CardPlace {
  id: string;
  group: Omit<TaskGroup, "tasks">;
  groupIndex: number;
  index: number;
  /** The groups the list had then. */
  keys: ReadonlySet<string>;
}

/**
 * The groups with the open card's task kept where its card was drawn, until
 * the card closes: an edit that puts the task in another group (a project in
 * "Idag", a day in "Kommande", a section) would otherwise draw the card anew
 * and lose what is typed in it. A group that only the task made is left out.
 */
function keepCardInPlace(groups: TaskGroup[], openId: string | null, place: { current: CardPlace | null }): TaskGroup[] {
  const from = openId === null ? -1 : groups.findIndex((g) => g.tasks.some((t) => t.id === openId));
  if (from < 0) {
    if (openId !== place.current?.id) place.current = null;
    return groups;
  }
  const task = groups[from]!.tasks.find((t) => t.id === openId)!;
  const was = place.current;
  if (was === null || was.id !== openId || groups[from]!.key === was.group.key) {
    const { tasks, ...group } = groups[from]!;
    place.current = { id: task.id, group, groupIndex: from, index: tasks.indexOf(task), keys: new Set(groups.map((g) => g.key)) };
    return groups;
  }
  const next = groups.map((g, i) => (i === from ? { ...g, tasks: g.tasks.filter((t) => t !== task) } : g));
  if (next[from]!.tasks.length === 0 && !was.keys.has(next[from]!.key)) next.splice(from, 1);
  let to = next.findIndex((g) => g.key === was.group.key);
  if (to < 0) {
    to = Math.min(was.groupIndex, next.length);
    next.splice(to, 0, { ...was.group, tasks: [] });
  }
  const home = next[to]!;
  const at = Math.min(was.index, home.tasks.length);
  next[to] = { ...home, tasks: [...home.tasks.slice(0, at), task, ...home.tasks.slice(at)] };
  return next;
}

export default function App() {
  const { bekräfta, dialog } = useConfirm();
  const win = useMainWindow();
  const commands = useCommands(win, bekräfta);
  useWindowKeys(win, commands);
  const {
    selection, counts, tasks, areas, projects, filters, tags, trashItems, project, headings, completedCount, notesText,
    setNotesText, titleEditing, setTitleEditing, titleDraft, setTitleDraft, filter, filterError, filterContext, tag,
    auth, pending, unread, update, notice, setNotice, otherAccount, error, selected, setSelected, openCard,
    showCompleted, setShowCompleted, todoistReport, setTodoistReport, showCompletedRef, shownListRef, storedNotes, notesTyped,
    setOpenCard, notesSave, reloadRef, reload, select, takeAuth, unseen, closeWhatsNew,
  } = win;
  const {
    toggleCompleted, addTask, closeCard, trashFromCard, createProjectAndOpen, deleteProject, openSource,
    restoreTrashItem, askEmptyTrash, groupsRef, drag,
  } = commands;

  const todayIso = todayLocal();
  const cardPlace = useRef<CardPlace | null>(null);
  const groups = useMemo<TaskGroup[]>(() => {
    let made: TaskGroup[] = [];
    // Rows that another page's load left in the state are not drawn under this page's title.
    if (shownListRef.current !== listKey(selection)) made = [];
    else if (selection.kind === "project") made = groupProjectTasks(tasks, headings);
    else if (selection.kind === "view") made = groupViewTasks(tasks, selection.view, todayIso);
    else if (selection.kind === "filter" || selection.kind === "tag") made = groupViewTasks(tasks, "anytime", todayIso);
    return keepCardInPlace(made, openCard, cardPlace);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tasks, headings, selection, todayIso, openCard]);
  groupsRef.current = groups;
  const projectById = useMemo(() => new Map(projects.map((p) => [p.id, p])), [projects]);

  useEffect(() => {
    performance.mark("vimra-list-drawn");
  }, [tasks]);

  // The list's handlers keep their identity, so the list is not drawn again
  // when only the sidebar or the notice line changes.
  const listActions = {
    toggleShowCompleted: useStableCallback(() => {
      showCompletedRef.current = !showCompleted;
      setShowCompleted(!showCompleted);
    }),
    expand: useStableCallback((id: string) => setOpenCard(id)),
    toggle: useStableCallback((task: TaskProjection) => void toggleCompleted(task)),
    closeCard: useStableCallback((id: string, title: string, literal: string[], reading: CardReading) => void closeCard(id, title, literal, reading)),
    trashCard: useStableCallback((id: string) => void trashFromCard(id)),
    addTask: useStableCallback((options: AddTaskOptions) => void addTask(options)),
    openSource: useStableCallback((address: string) => void openSource(address)),
  };

  if (error !== null) {
    return (
      <main className="app screen-message">
        <h1>Vimra</h1>
        <p className="error-line">{error}</p>
      </main>
    );
  }
  if (auth === null) return <Message text="Kontrollerar inloggningen…" />;
  if (!auth.signed_in) {
    return (
      <>
        <SignInGate onSignedIn={takeAuth} reason={auth.reason} />
        {dialog}
      </>
    );
  }
  if (counts === null) return <Message text="Öppnar databasen…" />;

  const readOnly = isReadOnly(selection);
  const otherAccountShown = otherAccount === null ? null : otherAccountNotice(otherAccount);
  const isView = (view: string) => selection.kind === "view" && selection.view === view;
  const sortable = selection.kind === "project" || (selection.kind === "view" && EDITABLE_VIEWS.includes(selection.view));
  const showProjectName = selection.kind === "view" && ["inbox", "upcoming", "logbook", "trash"].includes(selection.view);

  const commitTitle = async () => {
    if (!titleEditing || !project) return;
    const draft = titleDraft;
    setTitleEditing(false);
    if (draft.trim() === "") return;
    try {
      await renameProject(project.id, draft);
      await reloadRef.current();
    } catch {
      // Nothing is shown.
    }
  };

  const taskList = (
    <TaskList
      key={listKey(selection)}
      groups={groups}
      headings={headings}
      projectById={projectById}
      todayIso={todayIso}
      projectId={selection.kind === "project" ? selection.id : null}
      isUpcoming={isView("upcoming")}
      readOnly={readOnly}
      sortable={sortable}
      showProjectName={showProjectName}
      selected={selected}
      expanded={openCard}
      drag={drag}
      completedCount={completedCount}
      showCompleted={showCompleted}
      onToggleShowCompleted={listActions.toggleShowCompleted}
      onSelect={setSelected}
      onExpand={listActions.expand}
      onToggle={listActions.toggle}
      onCloseCard={listActions.closeCard}
      onTrashCard={listActions.trashCard}
      onAddTask={listActions.addTask}
      onOpenSource={listActions.openSource}
      onChanged={reload}
    />
  );

  return (
    <div
      className="layout"
      onDragOver={(e) => {
        if (drag.dragRef.current) e.preventDefault();
      }}
      onDrop={(e) => {
        e.preventDefault();
        drag.applyDrop();
      }}
    >
      {isMac ? <div className="drag-strip" data-drag-region="" /> : null}
      <Sidebar
        selection={selection}
        onSelect={select}
        counts={counts}
        areas={areas}
        projects={projects}
        filters={filters}
        tags={tags}
        drag={drag}
        auth={auth}
        onAuthChanged={takeAuth}
        pending={pending}
        olästa={unread}
        uppdatering={update}
        onNewProject={(areaId) => void createProjectAndOpen(areaId)}
        onChanged={reload}
      />
      <main className="main-area">
        {notice !== null ? (
          <div className="notice-line" role="status">
            <span>{notice}</span>
            <button type="button" className="icon-button" onClick={() => setNotice(null)} {...tipProps("Stäng")}>
              <Icon name="close" />
            </button>
          </div>
        ) : null}
        {otherAccountShown !== null ? (
          <div className="notice-line" role="alert">
            <span>{otherAccountShown.text}</span>
            <button
              type="button"
              className="button"
              onClick={() =>
                otherAccountShown.action === "bygg-om"
                  ? select({ kind: "about" })
                  : void signOutSequence(takeAuth).catch(() => {})
              }
            >
              {otherAccountShown.label}
            </button>
          </div>
        ) : null}
        {selection.kind === "settings" ? <SettingsView onChanged={reload} /> : null}
        {selection.kind === "log" ? <LogView /> : null}
        {selection.kind === "about" ? <AboutView onChanged={reload} /> : null}
        {selection.kind === "notifications" ? <NotificationsView onChanged={reload} /> : null}
        {selection.kind === "filters" ? <FiltersPage filters={filters} tags={tags} onOpen={select} onChanged={reload} /> : null}
        {/* A page's head waits for its own row: until then the row of the page
            shown before is still in the state, and a name, query or notes
            typed into its head would go to that one. */}
        {selection.kind === "filter" && filter?.id === selection.id ? (
          <FilterPage
            filter={filter}
            ctx={filterContext}
            onChanged={reload}
            onRemoved={() => select({ kind: "filters" })}
            antalResultat={filterError === null ? tasks.length : null}
          >
            {taskList}
          </FilterPage>
        ) : null}
        {selection.kind === "tag" && tag?.id === selection.id ? (
          <TagPage tag={tag} onChanged={reload} onRemoved={() => select({ kind: "filters" })}>
            {taskList}
          </TagPage>
        ) : null}
        {selection.kind === "project" && project?.id === selection.id ? (
          <div className="project-head">
            <div className="project-title-row">
              <ProgressCircle done={project.task_done} total={project.task_total} />
              {titleEditing ? (
                <input
                  className="project-title-input view-title"
                  onDrop={refuseOwnDrop}
                  ref={takeFocus}
                  aria-label="Projektets namn"
                  value={titleDraft}
                  onChange={(e) => setTitleDraft(e.currentTarget.value)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") e.currentTarget.blur();
                    else if (e.key === "Escape") {
                      setTitleDraft("");
                      setTitleEditing(false);
                    }
                  }}
                  onBlur={() => void commitTitle()}
                />
              ) : (
                <h1
                  className="view-title project-title"
                  onClick={() => {
                    setTitleDraft(joinEmoji(project.emoji, project.name));
                    setTitleEditing(true);
                  }}
                >
                  <span className="title-text">
                    {project.emoji ? `${project.emoji} ` : ""}
                    {project.name ? shownText(project.name) : "Namnlöst projekt"}
                  </span>
                </h1>
              )}
              <span className="row-actions">
                <TodoistImportButton
                  project={project}
                  onStatus={(status) => setTodoistReport(status === null ? null : { projectId: project.id, status })}
                  onImporterat={reload}
                />
                <button type="button" className="icon-button" onClick={() => void deleteProject(project)} {...tipProps("Ta bort projektet")}>
                  <Icon name="trash" />
                </button>
              </span>
            </div>
            {todoistReport?.projectId === project.id ? (
              <TodoistReportBanner status={todoistReport.status} onStang={() => setTodoistReport(null)} />
            ) : null}
            <NotesEditor
              key={project.id}
              className="notes-field project-notes"
              placeholder="Anteckning"
              value={notesText}
              onChange={(text) => {
                // The editor also reports the text a read put into it.
                const stored = storedNotes.current;
                if (stored?.projectId !== project.id || stored.text !== text) {
                  notesTyped.current = { projectId: project.id, edits: notesTyped.current.edits + 1 };
                }
                setNotesText(text);
                notesSave.schedule({ projectId: project.id, text });
              }}
              onBlur={() => void notesSave.flush()}
            />
          </div>
        ) : null}
        {selection.kind === "view" ? (
          <h1 className="view-title" data-view={selection.view}>
            <Icon name={viewIcons[selection.view]} />
            {viewLabels[selection.view]}
          </h1>
        ) : null}
        {isView("trash") ? (
          <>
            {trashItems.length > 0 ? (
              <button type="button" className="button empty-trash" onClick={() => void askEmptyTrash()}>
                <Icon name="trash" />
                Töm papperskorgen
              </button>
            ) : null}
            <TrashList items={trashItems} todayIso={todayIso} onRestore={restoreTrashItem} />
          </>
        ) : null}
        {selection.kind === "filter" || selection.kind === "tag" ? null : taskList}
        {isView("logbook") && tasks.length === 0 ? <p className="empty-text">Inget avbockat än.</p> : null}
      </main>
      <TooltipLayer />
      {dialog}
      {unseen.length > 0 ? (
        <Suspense fallback={null}>
          <WhatsNewDialog releases={unseen} onClose={closeWhatsNew} />
        </Suspense>
      ) : null}
    </div>
  );
}

function Message({ text }: { text: string }) {
  return (
    <main className="app screen-message">
      <h1>Vimra</h1>
      <p>{text}</p>
    </main>
  );
}
