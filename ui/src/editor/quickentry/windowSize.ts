// The quick-entry window's size follows its page: 616 logical pixels wide and
// as tall as the panel, taller while a picker or the completion list is open.

import { currentWindow } from "../../bridge/system";

export const PANEL_WIDTH = 616;

export function quickEntryMeasureTarget(): HTMLElement | null {
  return (
    document.querySelector<HTMLElement>(".snabbfalt-lista") ??
    document.querySelector<HTMLElement>(".panel .popover > .menu") ??
    document.querySelector<HTMLElement>(".panel")
  );
}

export function fitQuickEntryWindow(): void {
  const backdrop = document.querySelector<HTMLElement>(".panel-bakgrund");
  const target = quickEntryMeasureTarget();
  if (!backdrop || !target) return;
  const padding = Number.parseFloat(getComputedStyle(backdrop).paddingBottom) || 0;
  const height = Math.ceil(target.getBoundingClientRect().bottom + window.scrollY) + padding;
  currentWindow.setSize({ width: PANEL_WIDTH, height }).catch(() => {});
}

let stopWatch: (() => void) | null = null;

export function watchQuickEntrySize(open: boolean): void {
  stopWatch?.();
  stopWatch = null;
  let cancelled = false;
  const frame = requestAnimationFrame(() => {
    if (cancelled) return;
    fitQuickEntryWindow();
    const target = quickEntryMeasureTarget();
    if (!open || !target || target.classList.contains("panel") || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => fitQuickEntryWindow());
    observer.observe(target);
    stopWatch = () => observer.disconnect();
  });
  stopWatch = () => {
    cancelled = true;
    cancelAnimationFrame(frame);
  };
}
