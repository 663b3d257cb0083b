// The main window's pages that only some sessions open: the filter and tag
// pages, the settings, the about view, the log, the notifications and the Todoist import. Each
// is fetched the first time it is drawn, so the window's first paint carries
// none of their code. Until its code is in, a page draws nothing.

import { lazy, Suspense, type ComponentType } from "react";
import type { FilterPageProps } from "../filters/FilterPage";
import type { FiltersPageProps } from "../filters/FiltersPage";
import type { TagPageProps } from "../filters/TagPage";
import type { SettingsViewProps } from "../../settings/view/SettingsView";
import type { TodoistImportButtonProps, TodoistImportStatus } from "../../import/TodoistImport";

function later<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  const Page = lazy(async () => ({ default: await load() }));
  return function LaterPage(props: P) {
    return (
      <Suspense fallback={null}>
        <Page {...props} />
      </Suspense>
    );
  };
}

export const FiltersPage = later<FiltersPageProps>(async () => (await import("../filters/FiltersPage")).FiltersPage);
export const FilterPage = later<FilterPageProps>(async () => (await import("../filters/FilterPage")).FilterPage);
export const TagPage = later<TagPageProps>(async () => (await import("../filters/TagPage")).TagPage);
export const SettingsView = later<SettingsViewProps>(async () => (await import("../../settings/view/SettingsView")).SettingsView);
export const AboutView = later<{ onChanged: () => void }>(async () => (await import("../../settings/about/AboutView")).default);
export const LogView = later<Record<string, never>>(async () => (await import("../../settings/log/LogView")).LogView);
export const NotificationsView = later<{ onChanged: () => void }>(
  async () => (await import("../notifications/NotificationsView")).NotificationsView,
);
export const TodoistImportButton = later<TodoistImportButtonProps>(async () => (await import("../../import/TodoistImport")).TodoistImportButton);
export const TodoistReportBanner = later<{ status: TodoistImportStatus; onStang: () => void }>(
  async () => (await import("../../import/TodoistImport")).TodoistReportBanner,
);
export type { TodoistImportStatus };
