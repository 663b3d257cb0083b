// The colour mode and the look each window shows. The main window reads the
// user's mode (`ui.farglage`), resolves "system" by the desktop's preference
// (as the shell reports it; the engine's media query follows only GTK's theme
// name, not the desktop's dark-style setting, so it counts only until the
// shell has spoken),
// sets its own `data-theme`, hands the theme to the native title bar
// (`set_theme`) and announces it to every window ("farglage"); it does so at
// start, at each change of mode and, while the mode is "system", at each
// change of the desktop's preference. The quick-entry window follows the
// announcements.

import { announceTheme, onDesktopTheme, onThemeAnnounced, setTheme, type ResolvedTheme } from "../bridge/app";
import { getSetting, setSetting } from "../store/settings";

export type ColorMode = "light" | "dark" | "system";

export const THEME_SETTING = "ui.farglage";
const DARK_QUERY = "(prefers-color-scheme: dark)";

/** The colour modes as the settings offer them, in this order. */
export const THEME_CHOICES: readonly { value: ColorMode; label: string }[] = [
  { value: "light", label: "Ljust" },
  { value: "dark", label: "Mörkt" },
  { value: "system", label: "Följ datorn" },
];

let currentMode: ColorMode = "system";
const watchers = new Set<(mode: ColorMode) => void>();

function setMode(mode: ColorMode): void {
  currentMode = mode;
  for (const watcher of [...watchers]) watcher(mode);
}

/** Calls `watcher` with the window's mode whenever it changes; returns the function that stops. */
export function watchThemeSetting(watcher: (mode: ColorMode) => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

/** A stored value as a mode: anything but "light" and "dark" (also nothing) is "system". */
export function modeOf(stored: string | null | undefined): ColorMode {
  return stored === "light" || stored === "dark" ? stored : "system";
}

function systemQuery(): MediaQueryList | null {
  return typeof globalThis.matchMedia === "function" ? globalThis.matchMedia(DARK_QUERY) : null;
}

/** The desktop's preference as the shell last reported it; null until it has. */
let desktopTheme: ResolvedTheme | null = null;

/** "system" by the desktop's preference (dark when it cannot be asked); the others as they are. */
export function resolveTheme(mode: ColorMode): ResolvedTheme {
  if (mode !== "system") return mode;
  if (desktopTheme !== null) return desktopTheme;
  const query = systemQuery();
  return !query || query.matches ? "dark" : "light";
}

const isMainWindow = () => document.documentElement.dataset.fonster === "main";

/**
 * Switches the document's theme in one step. Colour transitions are held off
 * while the new colours are computed: otherwise every control with a hover
 * transition would fade on its own, and one in a hidden window (the main
 * window at start) would keep the old colours until long after it is shown.
 */
function show(theme: ResolvedTheme): void {
  const root = document.documentElement;
  if (root.dataset.theme === theme) return;
  root.classList.add("theme-switch");
  root.dataset.theme = theme;
  // A layout computes every element's style, with the transitions held off.
  void root.offsetWidth;
  root.classList.remove("theme-switch");
}

/**
 * Shows the mode's theme; in the main window also colours the title bar and
 * tells every window. Neither of those failures changes the look.
 */
export function applyTheme(mode: ColorMode): void {
  const theme = resolveTheme(mode);
  show(theme);
  if (!isMainWindow()) return;
  setTheme(theme === "dark").catch(() => {});
  announceTheme(theme).catch(() => {});
}

let started = false;

/**
 * Once per window at start. The main window reads the mode (a failure passes
 * to the caller and leaves the document without a theme, which is dark),
 * applies it and then follows the desktop while the mode is "system". Any
 * other window follows the main window's announcements; until the first one
 * arrives it shows the stored mode as resolved here, so that a window whose
 * page starts after the main window's announcement is not left dark.
 */
export async function initTheme(): Promise<void> {
  if (started) return;
  started = true;
  if (!isMainWindow()) {
    let announced = false;
    onThemeAnnounced((theme) => {
      announced = true;
      show(theme);
    });
    try {
      const mode = modeOf(await getSetting(THEME_SETTING));
      if (!announced) show(resolveTheme(mode));
    } catch {
      // Dark until the main window speaks.
    }
    return;
  }
  setMode(modeOf(await getSetting(THEME_SETTING)));
  // Heard before the first applyTheme: its set_theme makes the shell repeat
  // the desktop's preference. Applied only when it changes what "system"
  // shows, so that repetition ends there.
  onDesktopTheme((theme) => {
    const before = resolveTheme("system");
    desktopTheme = theme;
    if (currentMode === "system" && theme !== before) applyTheme("system");
  });
  applyTheme(currentMode);
  systemQuery()?.addEventListener("change", () => {
    if (currentMode === "system") applyTheme("system");
  });
}

/** The choice of the settings view: shown at once in both windows, then stored. */
export async function setThemeSetting(mode: ColorMode): Promise<void> {
  setMode(mode);
  applyTheme(mode);
  await setSetting(THEME_SETTING, mode);
}

export function currentThemeSetting(): ColorMode {
  return currentMode;
}
