// @vitest-environment happy-dom
// Effects in a window that is still hidden run right after the render's task,
// not after a frame that a hidden window never gets.

import { afterEach, describe, expect, it, vi } from "vitest";
import { scheduleEffects } from "./effectTiming";

afterEach(() => vi.useRealTimers());

describe("when effects run", () => {
  it.each([
    ["hidden", 1, true],
    ["visible", 1, false],
  ])("in a %s document after %s ms: %s", (visibility, ms, ran) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    vi.spyOn(document, "visibilityState", "get").mockReturnValue(visibility as DocumentVisibilityState);
    const effect = vi.fn();
    scheduleEffects(effect);
    vi.advanceTimersByTime(ms);
    expect(effect.mock.calls.length > 0).toBe(ran);
    // A visible document runs them after its next frame at the latest.
    vi.advanceTimersByTime(40);
    expect(effect).toHaveBeenCalledTimes(1);
  });
});
