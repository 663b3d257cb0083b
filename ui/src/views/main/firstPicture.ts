// The main window's first picture: the screen its start draws before the
// window is shown, once the sign-in status has answered and the first load
// has put its first rows (or its whole list) into the state. The window is
// shown when that picture is in the document (`firstPictureDrawn`), and
// everything the picture does not need waits until it is on the screen
// (`afterFirstPicture`), so that it neither competes with the first reads for
// the bridge nor holds up the page's thread before the first frame: the
// start-up's log line, tidying and shortcut, the synchronisation, the update
// check, and the code that only commands and editors need.

export type FirstPicturePart = "inloggning" | "lista";

/** How long the rest waits for a frame of a window that is not shown (a start for the panel, or minimised). */
export const UNSHOWN_WAIT_MS = 2000;

const waiting = new Set<FirstPicturePart>(["inloggning", "lista"]);
let drawn!: () => void;
const inDocument = new Promise<void>((resolve) => {
  drawn = resolve;
});
let framed!: () => void;
const onScreen = new Promise<void>((resolve) => {
  framed = resolve;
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
  setTimeout(() => {
    performance.mark?.("vimra:första-bilden");
    drawn();
    watchForFrame();
  }, 0);
}

// The first frame drawn while the window is visible (the marks are for the
// benchmarks); a window left hidden gets no frames, and the rest goes on
// after a while all the same. The frame is asked for at once, before the
// window is shown: asked for only once the page sees itself visible, the
// engine started drawing it most times a few frames later.
function watchForFrame(): void {
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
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

/** Resolves once the first picture is in the document (the window is shown then). */
export function firstPictureDrawn(): Promise<void> {
  return inDocument;
}

/** Resolves once the first picture is on the screen, or a while after it was drawn in a window kept hidden. */
export function afterFirstPicture(): Promise<void> {
  return onScreen;
}
