// The reads of the main window's first picture, asked for as the window's
// script starts, before its root is even drawn: the sign-in status, the
// counts, the first page of "Idag" (the view a start shows) and the sidebar's
// reads. Their answers are on their way while the page's thread builds the
// first screen, instead of after it. The first load takes them over; every
// other read goes out as asked.
//
// The main window's root is drawn once those reads are in (`readFirstPicture`),
// with what they gave as its first state, in the task after the window was
// asked to show (src/entries/main.tsx). Drawn before the answers were in, the
// root was drawn twice (a waiting screen, then the picture) and each wave of
// reads waited for the page's thread to finish a drawing.

import { invoke } from "../../bridge";
import { firstPicturePart } from "./firstPicture";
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

/** What the first picture's reads gave; a read that failed, or was not asked for, is null. */
export interface FirstPicture {
  auth: { answer: unknown } | null;
  counts: ViewCounts | null;
  page: ViewPage | null;
  sidebar: SidebarReads | null;
}

let first: FirstPicture | null = null;

function settled<T>(read: Promise<T> | null): Promise<T | null> {
  return read === null ? Promise.resolve(null) : read.then((value) => value, () => null);
}

/**
 * Waits for the first picture's reads, whatever their outcome, keeps what they
 * gave for the first render, and marks the picture's parts as read. Never
 * throws; the load that takes a read over meets its failure.
 */
export async function readFirstPicture(): Promise<void> {
  const { counts: countsRead, page: pageRead, sidebar: sidebarRead } = started;
  const reads = Promise.all([settled(countsRead), settled(pageRead), settled(sidebarRead?.() ?? null)]);
  const auth = await settled(started.auth?.then((answer) => ({ answer })) ?? null);
  firstPicturePart("inloggning");
  const [counts, page, sidebar] = await reads;
  first = { auth, counts, page, sidebar };
  firstPicturePart("läst");
}

/** The first picture's reads, once `readFirstPicture` has them; null before (and in a window that never asks). */
export function firstPicture(): FirstPicture | null {
  return first;
}

/** The view a start shows, whose first page the first reads hold. */
export const FIRST_VIEW = START_VIEW;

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
