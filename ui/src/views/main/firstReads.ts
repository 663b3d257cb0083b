// The reads of the main window's first picture, asked for as the window's
// script starts, before its root is even drawn: the sign-in status, the
// counts, the first page of "Idag" (the view a start shows) and the sidebar's
// reads. Their answers are on their way while the page's thread builds the
// first screen, instead of after it. The first load takes them over; every
// other read goes out as asked.

import { invoke } from "../../bridge";
import { loadCounts as readViewCounts } from "../../store/sidebar";
import { loadViewTasksPage as readViewTasksPage, type ViewCounts, type ViewPage } from "../../store/views";
import { startSidebarReads as startReadingSidebar, type SidebarReads } from "./sidebarReads";

const START_VIEW = "today";

interface Started {
  auth: Promise<unknown> | null;
  counts: Promise<ViewCounts> | null;
  page: Promise<ViewPage> | null;
  sidebar: (() => Promise<SidebarReads | null>) | null;
}

const started: Started = { auth: null, counts: null, page: null, sidebar: null };

/** Once, as the main window's script starts. A failure is met by the load that takes the read over. */
export function startFirstReads(): void {
  started.auth = invoke("auth_status");
  started.counts = readViewCounts();
  started.page = readViewTasksPage(START_VIEW);
  started.sidebar = startReadingSidebar();
  for (const read of [started.auth, started.counts, started.page]) read.catch(() => {});
}

function take<K extends keyof Started>(key: K): Started[K] {
  const read = started[key];
  started[key] = null;
  return read;
}

/** The sign-in status's answer: the one asked for at the start, the first time. */
export function firstAuthStatus(ask: () => Promise<unknown>): Promise<unknown> {
  return take("auth") ?? ask();
}

export function loadCounts(): Promise<ViewCounts> {
  return take("counts") ?? readViewCounts();
}

export function loadViewTasksPage(...args: Parameters<typeof readViewTasksPage>): Promise<ViewPage> {
  const [view, after = null] = args;
  const early = view === START_VIEW && after === null && args.length <= 2 ? take("page") : null;
  return early ?? readViewTasksPage(...args);
}

export function startSidebarReads(): () => Promise<SidebarReads | null> {
  return take("sidebar") ?? startReadingSidebar();
}
