// The application's own commands and events, typed: the main window, the
// quick-entry panel, the start switches, the shortcut, the theme and the
// events between the two windows. Every command answers later; a refusal or
// a failure arrives as the rejection's text.

import { emit, invoke, listen } from "./index";

/** The preset a start or a tray item gives the quick-entry panel. */
export type Preset = "inbox" | "today";

/** The diagnostics record of `felsokningsinfo`, seven texts in this order. */
export interface DiagnosticsInfo {
  version: string;
  ramverk: string;
  webview: string;
  os: string;
  arch: string;
  databas: string;
  data: string;
}

/** Payload of "panel-visas": the preset, or null when opened without one. */
export interface PanelShown {
  nar: Preset | null;
}

export type ResolvedTheme = "dark" | "light";

export const showMainWindow = () => invoke<null>("show_main_window");
export const hideMainWindow = () => invoke<null>("hide_main_window");
export const openQuickEntry = () => invoke<null>("open_quick_entry");
/** Has the shell make the quick-entry panel (hidden) if it has not yet; once the main window's first picture is on the screen. */
export const prepareQuickEntry = () => invoke<null>("prepare_quick_entry");
/** Hides the window with that label; nothing happens when there is none. */
export const closePanel = (label: string) => invoke<null>("close_panel", { label });
/**
 * Quits: every page first gets "avslutas" and stores what is typed in it,
 * then the process ends.
 */
export const quitApp = () => invoke<null>("quit_app");
/** This page has stored what was typed in it after "avslutas". */
export const quitReady = () => invoke<null>("quit_ready");
/** The panel's page hears "panel-visas", or its title field has the keyboard after a showing: the held keys may come. */
export const quickEntryReady = () => invoke<null>("quick_entry_ready");

/** The quick-entry preset of this start: "--ny-inkorg" → inbox, "--ny-idag" → today. */
export const startForval = () => invoke<Preset | null>("start_forval");
/** True for a start at log-on ("--autostart"). */
export const startedBySystem = () => invoke<boolean>("started_by_system");
export const isTestInstance = () => invoke<boolean>("is_test_instance");
export const felsokningsinfo = () => invoke<DiagnosticsInfo>("felsokningsinfo");

export const quickEntryShortcutDefault = () => invoke<string>("quick_entry_shortcut_default");
/** Registers the accelerator with the system; the empty text releases it. */
export const setQuickEntryShortcut = (accelerator: string) =>
  invoke<null>("set_quick_entry_shortcut", { accelerator });

/** The main window's native theme and title bar; from then on the page alone keeps them in step. */
export const setTheme = (dark: boolean) => invoke<null>("set_theme", { dark });

// Events. Each `on…` returns its unlisten function.

export const EVENTS = {
  panelShown: "panel-visas",
  newTask: "menu:new-task",
  closeToTray: "stang-till-systemfaltet",
  taskAdded: "uppgift-tillagd",
  theme: "farglage",
  desktopTheme: "system-farglage",
  loginRefused: "inloggning-nekad",
  signInWaiting: "inloggning-vantar",
  quitting: "avslutas",
} as const;

export const onPanelShown = (handler: (shown: PanelShown) => void) =>
  listen<PanelShown | null>(EVENTS.panelShown, (e) => handler({ nar: e.payload?.nar ?? null }));
export const onNewTaskMenu = (handler: () => void) => listen(EVENTS.newTask, () => handler());
/**
 * The user closed the main window; `iconShown` says whether a tray host shows
 * the tray icon now (the shell's payload {ikon_syns}; without it, shown).
 */
export const onCloseToTray = (handler: (iconShown: boolean) => void) =>
  listen<{ ikon_syns?: unknown } | null>(EVENTS.closeToTray, (e) => handler(e.payload?.ikon_syns !== false));
export const onTaskAdded = (handler: () => void) => listen(EVENTS.taskAdded, () => handler());
/** The program is about to end (a quit, a log-out, a shut-down): store what is typed, then `quitReady`. */
export const onQuitting = (handler: () => void) => listen(EVENTS.quitting, () => handler());
/** The identity platform refused the saved login that the sign-in status answered with until now. */
export const onLoginRefused = (handler: () => void) => listen(EVENTS.loginRefused, () => handler());
/** A sign-in waits for its redirect: the address to open by hand, and why no browser showed it (else null). */
export interface SignInWaiting {
  adress: string;
  webblasare: string | null;
}
export const onSignInWaiting = (handler: (waiting: SignInWaiting) => void) =>
  listen<{ adress?: unknown; webblasare?: unknown } | null>(EVENTS.signInWaiting, (e) => {
    const adress = e.payload?.adress;
    if (typeof adress !== "string" || adress === "") return;
    const why = e.payload?.webblasare;
    handler({ adress, webblasare: typeof why === "string" && why !== "" ? why : null });
  });
/** The resolved theme the main window announces; anything else in the payload is ignored. */
export const onThemeAnnounced = (handler: (theme: ResolvedTheme) => void) =>
  listen<unknown>(EVENTS.theme, (e) => {
    if (e.payload === "dark" || e.payload === "light") handler(e.payload);
  });

export const announceTaskAdded = () => emit(EVENTS.taskAdded);
export const announceTheme = (theme: ResolvedTheme) => emit(EVENTS.theme, theme);
/**
 * The desktop's own light or dark preference as the shell reads it (the
 * settings portal, else GTK's theme), sent at each change and whenever the
 * main window sets its title bar's theme.
 */
export const onDesktopTheme = (handler: (theme: ResolvedTheme) => void) =>
  listen<unknown>(EVENTS.desktopTheme, (e) => {
    if (e.payload === "dark" || e.payload === "light") handler(e.payload);
  });
