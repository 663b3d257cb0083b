// The quick-entry shortcut as stored on this machine (`genvag.snabbinmatning`)
// and registered with the system through the native side. A missing setting
// means the native default; a stored empty text means no shortcut.

import { quickEntryShortcutDefault, setQuickEntryShortcut } from "../bridge/app";
import { errorText, logWarn } from "../store/appLog";
import { getSetting, setSetting } from "../store/settings";

export const SHORTCUT_SETTING = "genvag.snabbinmatning";

export const defaultShortcut = (): Promise<string> => quickEntryShortcutDefault();

export async function currentShortcut(): Promise<string> {
  const stored = await getSetting(SHORTCUT_SETTING);
  return stored ?? defaultShortcut();
}

/** Registers the accelerator; only when the native side accepts it is it stored. */
export async function setShortcut(accelerator: string): Promise<void> {
  await setQuickEntryShortcut(accelerator);
  await setSetting(SHORTCUT_SETTING, accelerator);
}

/** Releases the combination without touching the setting (while a new one is recorded). */
export async function suspendShortcut(): Promise<void> {
  await setQuickEntryShortcut("");
}

/** Registers the stored choice, or the default, again. Never fails; a refusal goes to the log. */
export async function registerStoredShortcut(): Promise<void> {
  // Both asked at once: this runs at every start, before the window is shown.
  const [fallback, stored] = await Promise.all([
    // No default: the stored choice alone counts.
    defaultShortcut().catch(() => ""),
    // Unreadable: the default stands.
    getSetting(SHORTCUT_SETTING).catch(() => null),
  ]);
  const accelerator = stored ?? fallback;
  if (accelerator === "") return;
  try {
    await setQuickEntryShortcut(accelerator);
  } catch (error) {
    logWarn("installningar", "Genvägen för snabbinmatningen gick inte att registrera", {
      genväg: accelerator,
      fel: errorText(error),
    });
  }
}
