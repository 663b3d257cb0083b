// The page load, the same in both windows: mark the document with the
// platform, keep the browser's menu to editable fields, mark it with the
// window's label, mount the window's root and start the start-up. Each
// window's root comes with its own script (src/entries, chosen in index.html
// before any script loads), so a window parses only its own screens.

import { StrictMode, useEffect, type ComponentType } from "react";
import { createRoot, type Root } from "react-dom/client";
import { currentWindowLabel, windowSeeThrough } from "./bridge";
import { installEffectTiming } from "./effectTiming";
import { listenForQuit } from "./ui/beforeQuit";
import { applyPlatform, platform } from "./ui/platform";
import { startUp, type MainWindowSteps } from "./views/startUp";

/** True when the element is, or lies inside, a field where text is edited. */
export function isEditable(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('input, textarea, [contenteditable="true"]') !== null;
}

/** Only editable fields get the browser's (edit) menu; views that open their own still do. */
export function onContextMenu(e: MouseEvent): void {
  if (!isEditable(e.target)) e.preventDefault();
}

// Marks the document once the root's first render has committed; end-to-end
// tests wait for <html data-ready="true">, the benchmark reads the mark.
function Ready({ root: Root }: { root: ComponentType }) {
  useEffect(() => {
    document.documentElement.dataset.ready = "true";
    performance.mark?.("vimra:första-renderingen");
  }, []);
  return <Root />;
}

/** Marks the document with the platform and the window's label; the browser's menu only for editable fields. */
function markDocument(label: string): void {
  const html = document.documentElement;
  applyPlatform(html);
  document.addEventListener("contextmenu", onContextMenu);
  html.dataset.fonster = label;
  // The quick-entry window is see-through where a compositor draws the
  // screen; elsewhere its panel fills the window (panel.css).
  if (label === "quickentry" && !windowSeeThrough()) html.dataset.ogenomskinligt = "";
}

/** The page load's steps up to the mounted root: `View` is the window's root view. */
export function mount(container: HTMLElement, View: ComponentType, label = currentWindowLabel()): Root {
  markDocument(label);
  return renderRoot(container, View);
}

function renderRoot(container: HTMLElement, View: ComponentType): Root {
  const root = createRoot(container);
  root.render(
    <StrictMode>
      <Ready root={View} />
    </StrictMode>,
  );
  return root;
}

/**
 * Marks the moment the window is first shown (the mark
 * `vimra:synlig`), for the benchmarks: windows start hidden.
 */
function markFirstShowing(): void {
  if (document.visibilityState === "visible") {
    performance.mark?.("vimra:synlig");
    return;
  }
  const shown = () => {
    if (document.visibilityState !== "visible") return;
    document.removeEventListener("visibilitychange", shown);
    performance.mark?.("vimra:synlig");
  };
  document.addEventListener("visibilitychange", shown);
}

/**
 * The whole page load of a window: mount its root, then start its start-up
 * (not awaited). With `mountAfter`, the start-up begins first and the root is
 * mounted once that promise settles (the main window draws its first picture
 * with its first reads in). Resolves once the root is mounted.
 */
export function boot(View: ComponentType, mainSteps?: MainWindowSteps, mountAfter?: Promise<unknown>): Promise<void> {
  const container = document.getElementById("root");
  if (!container) throw new Error("#root is missing from index.html");
  const label = currentWindowLabel();
  markFirstShowing();
  installEffectTiming();
  listenForQuit();
  if (mountAfter === undefined) {
    mount(container, View, label);
    void startUp(label, platform, mainSteps);
    return Promise.resolve();
  }
  // The start-up reads what the marks say (which window this is) before the root is drawn.
  markDocument(label);
  void startUp(label, platform, mainSteps);
  const draw = () => void renderRoot(container, View);
  return mountAfter.then(draw, draw);
}
