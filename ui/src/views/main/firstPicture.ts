// The main window's first picture: the screen its start draws before the
// window is shown, once the sign-in status has answered and the first load
// has put its first rows (or its whole list) into the state.
//
// The window is asked to show as soon as that picture's reads are in
// (`firstPictureRead`): mapping a window takes the shell and the engine some
// tens of milliseconds, which then pass while the page draws the picture, and
// its first frame can only come once the page's thread has drawn it. Everything
// the picture does not need waits until it is on the screen
// (`afterFirstPicture`), so that it neither competes with the first reads for
// the bridge nor holds up the page's thread before the first frame: the
// start-up's log line, tidying and shortcut, the quick-entry panel, the
// synchronisation, the update check, and the code that only commands and
// editors need.

/**
 * The parts: the sign-in status has answered ("inloggning", whichever way);
 * the first load's counts are read, its other first reads asked for with them
 * ("läst"); the first load has its first rows in the state or has ended
 * ("lista", also when it failed).
 */
export type FirstPicturePart = "inloggning" | "läst" | "lista";

/** How long the rest waits for a frame of a window that is not shown (a start for the panel, or minimised). */
export const UNSHOWN_WAIT_MS = 2000;

const done = new Set<FirstPicturePart>();

let read!: () => void;
const readIn = new Promise<void>((resolve) => {
  read = resolve;
});
let drawn!: () => void;
const inDocument = new Promise<void>((resolve) => {
  drawn = resolve;
});
let framed!: () => void;
const onScreen = new Promise<void>((resolve) => {
  framed = resolve;
});

/** One part of the first picture is in (see FirstPicturePart). Later calls change nothing. */
export function firstPicturePart(part: FirstPicturePart): void {
  if (done.has(part)) return;
  done.add(part);
  if (!done.has("inloggning")) return;
  if (done.has("läst") || done.has("lista")) read();
  if (!done.has("lista") || part === "läst") return;
  // The state is rendered in a microtask; a task later it is in the document.
  setTimeout(() => {
    performance.mark?.("vimra:första-bilden");
    drawn();
    watchForFrame();
  }, 0);
}

// The first frame drawn while the window is visible (the marks are for the
// benchmarks); a window left hidden gets no frames, and the rest goes on
// after a while all the same. The frame is asked for at once, before the
// window is visible: asked for only once the page sees itself visible, the
// engine started drawing it most times a few frames later.
function watchForFrame(): void {
  let finished = false;
  const finish = () => {
    if (finished) return;
    finished = true;
    clearTimeout(unshown);
    framed();
  };
  const frame = () =>
    requestAnimationFrame(() => {
      if (document.visibilityState !== "visible") return frame();
      performance.mark?.("vimra:första-rutan");
      setTimeout(finish, 0);
    });
  const unshown = setTimeout(finish, UNSHOWN_WAIT_MS);
  frame();
}

/** Resolves once the first picture's reads are in (the window is shown then). */
export function firstPictureRead(): Promise<void> {
  return readIn;
}

/** Resolves once the first picture is in the document. */
export function firstPictureDrawn(): Promise<void> {
  return inDocument;
}

/** Resolves once the first picture is on the screen, or a while after it was drawn in a window kept hidden. */
export function afterFirstPicture(): Promise<void> {
  return onScreen;
}
