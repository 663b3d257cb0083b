// Where a tooltip stands: above its target when there is room, else below,
// always 6 px inside the window, with its caret pointing at the target's
// centre as far as the tooltip's ends allow.

export const TIP_GAP = 7;
export const TIP_MARGIN = 6;
export const TIP_CARET_INSET = 11;

export interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface TooltipPlace {
  top: number;
  left: number;
  /** The caret's horizontal position inside the tooltip. */
  caret: number;
  /** True when the tooltip stands below its target (the caret then points up). */
  below: boolean;
}

export function placeTooltip(
  target: Box,
  tip: { width: number; height: number },
  window: { width: number; height: number },
): TooltipPlace {
  let top = target.top - tip.height - TIP_GAP;
  let below = false;
  if (top < TIP_MARGIN) {
    top = target.top + target.height + TIP_GAP;
    below = true;
  }
  top = Math.max(TIP_MARGIN, Math.min(top, window.height - tip.height - TIP_MARGIN));
  const centre = target.left + target.width / 2;
  const left = Math.max(TIP_MARGIN, Math.min(centre - tip.width / 2, window.width - tip.width - TIP_MARGIN));
  const caret = Math.max(TIP_CARET_INSET, Math.min(centre - left, tip.width - TIP_CARET_INSET));
  return { top, left, caret, below };
}
