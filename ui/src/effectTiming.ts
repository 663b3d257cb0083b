// When the effects of a render run. Preact runs them after the next frame,
// with a 35 ms timer for a page that gets no frames. A window made hidden
// gets no frames until it is shown, so at start every round of effects there
// (the first loads among them) waited the whole timer: in a hidden document
// they run as soon as the render's task is over, as React runs them.

import { options } from "preact";

const NO_FRAME_WAIT_MS = 35;

function afterNextFrame(callback: () => void): void {
  const done = () => {
    clearTimeout(timer);
    cancelAnimationFrame(frame);
    setTimeout(callback);
  };
  const timer = setTimeout(done, NO_FRAME_WAIT_MS);
  const frame = requestAnimationFrame(done);
}

export function scheduleEffects(callback: () => void): void {
  if (document.visibilityState === "hidden") setTimeout(callback);
  else afterNextFrame(callback);
}

/** Once per page, before the first render. */
export function installEffectTiming(): void {
  options.requestAnimationFrame = scheduleEffects;
}
