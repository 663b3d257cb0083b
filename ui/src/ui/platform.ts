// Which desktop the page runs on. The platform decides the command modifier
// of keyboard shortcuts, the texts that name it and, through the document's
// `data-platform`, the style sheet's metrics. Linux takes the Windows set.

export type Platform = "macos" | "windows" | "linux";

/** From a user-agent text: macOS wins over Windows, anything else is Linux. */
export function detectPlatform(userAgent: string = globalThis.navigator?.userAgent ?? ""): Platform {
  if (userAgent.includes("Macintosh") || userAgent.includes("Mac OS X")) return "macos";
  if (userAgent.includes("Windows")) return "windows";
  return "linux";
}

/** Fixed when the script loads. */
export const platform: Platform = detectPlatform();
export const isMac = platform === "macos";

/** Sets `data-platform` on the document element; called once before anything is drawn. */
export function applyPlatform(root: HTMLElement = document.documentElement): void {
  root.dataset.platform = platform;
}

/** The name of the command modifier in tips, such as "Klar (Ctrl+Retur)". */
export const commandKeyLabel = isMac ? "⌘" : "Ctrl";

/** True when the platform's command modifier is held: Command on macOS, Ctrl elsewhere. */
export function hasCommandKey(event: { ctrlKey: boolean; metaKey: boolean }): boolean {
  return isMac ? event.metaKey : event.ctrlKey;
}
