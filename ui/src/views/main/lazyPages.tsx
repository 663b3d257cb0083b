// What the main window draws only now and then: the filter and tag pages, the
// settings, the about view, the log, the notifications and the Todoist import,
// and the editors (the task card and the notes field, which carry the text
// editor's engine). Each is fetched the first time it is drawn, or earlier by
// `preload`, so the window's first paint carries none of their code. Until its
// code is in, such a part draws nothing.

import { forwardRef, useEffect, useState, type ComponentType, type ForwardRefExoticComponent, type PropsWithoutRef, type RefAttributes } from "react";
import type { FilterPageProps } from "../filters/FilterPage";
import type { FiltersPageProps } from "../filters/FiltersPage";
import type { TagPageProps } from "../filters/TagPage";
import type { SettingsViewProps } from "../../settings/view/SettingsView";
import type { TodoistImportButtonProps, TodoistImportStatus } from "../../import/TodoistImport";
import type { TaskCardProps } from "../../editor/card/TaskCard";
import type { TaskProjection } from "../../store/views";
import type { NotesEditorHandle, NotesEditorProps } from "../../editor/notes/NotesEditor";

export type Deferred<P, R = unknown> = ForwardRefExoticComponent<PropsWithoutRef<P> & RefAttributes<R>> & {
  /** Fetches the code now; drawn at once from then on. A failed fetch is tried again the next time. */
  preload: () => Promise<void>;
};

export function deferred<P extends object, R = unknown>(load: () => Promise<ComponentType<P>>): Deferred<P, R> {
  let Loaded: ComponentType<P> | null = null;
  let pending: Promise<void> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (component) => {
        Loaded = component;
      },
      (error: unknown) => {
        pending = null;
        throw error;
      },
    ));
  const Part = forwardRef<R, P>(function DeferredPart(props, ref) {
    const [, setLoaded] = useState(Loaded !== null);
    useEffect(() => {
      if (Loaded !== null) return;
      let live = true;
      preload().then(
        () => live && setLoaded(true),
        () => {},
      );
      return () => {
        live = false;
      };
    }, []);
    const Shown = Loaded as ComponentType<P & { ref?: unknown }> | null;
    return Shown ? <Shown {...(props as P)} ref={ref} /> : null;
  });
  return Object.assign(Part, { preload }) as Deferred<P, R>;
}

export const FiltersPage = deferred<FiltersPageProps>(async () => (await import("../filters/FiltersPage")).FiltersPage);
export const FilterPage = deferred<FilterPageProps>(async () => (await import("../filters/FilterPage")).FilterPage);
export const TagPage = deferred<TagPageProps>(async () => (await import("../filters/TagPage")).TagPage);
export const SettingsView = deferred<SettingsViewProps>(async () => (await import("../../settings/view/SettingsView")).SettingsView);
export const AboutView = deferred<{ onChanged: () => void }>(async () => (await import("../../settings/about/AboutView")).default);
export const LogView = deferred<Record<string, never>>(async () => (await import("../../settings/log/LogView")).LogView);
export const NotificationsView = deferred<{ onChanged: () => void }>(
  async () => (await import("../notifications/NotificationsView")).NotificationsView,
);
export const TodoistImportButton = deferred<TodoistImportButtonProps>(async () => (await import("../../import/TodoistImport")).TodoistImportButton);
export const TodoistReportBanner = deferred<{ status: TodoistImportStatus; onStang: () => void }>(
  async () => (await import("../../import/TodoistImport")).TodoistReportBanner,
);
export const TaskCard = deferred<TaskCardProps<TaskProjection>>(
  async () => (await import("../../editor/card/TaskCard")).TaskCard<TaskProjection>,
);
export const NotesEditor = deferred<NotesEditorProps, NotesEditorHandle>(
  async () => (await import("../../editor/notes/NotesEditor")).NotesEditor as ComponentType<NotesEditorProps>,
);

/** The editors, fetched once the window's first list is on screen, so that opening a card waits for nothing. */
export function preloadEditors(): Promise<void> {
  return Promise.all([TaskCard.preload(), NotesEditor.preload()]).then(() => {});
}
export type { TodoistImportStatus };
