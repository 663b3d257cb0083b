// Where drop-down menus and context menus stand in the window: pure rules,
// in whole pixels, always 8 px inside the window.

export const POPOVER_MARGIN = 8;
export const POPOVER_MAX_HEIGHT = 320;
export const MENU_MARGIN = 8;

export interface PopoverPlace {
  upwards: boolean;
  /** None for a popover without a height limit. */
  maxHeight: number | null;
}

/**
 * A popover hangs under its trigger; it opens upwards only when its content
 * does not fit below and there is more room above than below. Either way it
 * is held to the room on its side (at most 320) and scrolls beyond.
 *
 * Without a height limit (`limited` false) nothing scrolls, so it opens
 * upwards only when it does not fit below and fits above as a whole: above,
 * its top would be cut off by the window; below, the page scrolls to it.
 */
export function placePopover(
  trigger: { top: number; bottom: number },
  contentHeight: number,
  windowHeight: number,
  limited = true,
): PopoverPlace {
  const below = windowHeight - trigger.bottom - POPOVER_MARGIN;
  const above = trigger.top - POPOVER_MARGIN;
  if (!limited) return { upwards: contentHeight > below && contentHeight <= above, maxHeight: null };
  const upwards = contentHeight > below && above > below;
  return { upwards, maxHeight: Math.max(0, Math.min(POPOVER_MAX_HEIGHT, upwards ? above : below)) };
}

export interface MenuPlace {
  left: number;
  top: number;
  maxHeight: number;
}

/**
 * A context menu at a point: to the right of it when it fits, else to its
 * left (never closer than 8 px to the left edge); below it, above it,
 * against the bottom, or at the top, whichever fits first; a menu taller
 * than the window scrolls.
 */
export function placeContextMenu(
  point: { x: number; y: number },
  menu: { width: number; height: number },
  window: { width: number; height: number },
): MenuPlace {
  const width = Math.ceil(menu.width);
  const height = Math.ceil(menu.height);
  const left = point.x + width + MENU_MARGIN <= window.width ? point.x : Math.max(MENU_MARGIN, point.x - width);
  let top: number;
  if (height <= window.height - point.y - MENU_MARGIN) top = point.y;
  else if (height <= point.y - MENU_MARGIN) top = point.y - height;
  else if (height <= window.height - 2 * MENU_MARGIN) top = window.height - MENU_MARGIN - height;
  else top = MENU_MARGIN;
  return { left, top, maxHeight: window.height - top - MENU_MARGIN };
}
