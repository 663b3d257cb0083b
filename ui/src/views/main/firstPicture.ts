// The main window's first picture: the screen its start draws before the
// window is shown, once the sign-in status has answered and the first load
// has put its first rows (or its whole list) into the state. Everything the
// first picture does not need waits for it, so that it neither competes with
// the first reads for the bridge nor holds up the page's thread: the showing
// itself, the start-up's log line, tidying and shortcut, the synchronisation,
// the update check, and the code that only commands and editors need.

export type FirstPicturePart = "inloggning" | "lista";

const waiting = new Set<FirstPicturePart>(["inloggning", "lista"]);
let drawn!: () => void;
const picture = new Promise<void>((resolve) => {
  drawn = resolve;
});

/**
 * One part of the first picture is in the state: the sign-in status has
 * answered ("inloggning", whichever way), or the first load has its first
 * rows or has ended ("lista", also when it failed). Later calls change
 * nothing.
 */
export function firstPicturePart(part: FirstPicturePart): void {
  if (!waiting.delete(part) || waiting.size > 0) return;
  // The state is rendered in a microtask; a task later it is in the document.
  setTimeout(drawn, 0);
}

/** Resolves once the first picture is in the document (at once afterwards). */
export function afterFirstPicture(): Promise<void> {
  return picture;
}
