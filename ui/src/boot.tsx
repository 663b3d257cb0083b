// The page load, the same in both windows: mark the document with the
// platform, keep the browser's menu to editable fields, mark it with the
// window's label, and mount the root that belongs to the window. Each root is
// its own piece of script, so a window parses only its own screens.

import { StrictMode, useEffect, type ComponentType } from "react";
import { createRoot, type Root } from "react-dom/client";
import { currentWindowLabel } from "./bridge";
import { applyPlatform } from "./views/platform";

/** The root view's script: the application in "main", the panel in any other window. */
function loadRoot(label: string): Promise<{ default: ComponentType }> {
  return label === "main" ? import("./views/App") : import("./editor/QuickEntryPanel");
}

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

/**
 * The page load's steps up to the mounted root. The document is marked at
 * once; the root renders as soon as its script has arrived, and the
 * returned root is then the mounted one.
 */
export async function mount(container: HTMLElement, label = currentWindowLabel()): Promise<Root> {
  const html = document.documentElement;
  applyPlatform(html);
  document.addEventListener("contextmenu", onContextMenu);
  html.dataset.fonster = label;
  const { default: View } = await loadRoot(label);
  const root = createRoot(container);
  root.render(
    <StrictMode>
      <Ready root={View} />
    </StrictMode>,
  );
  return root;
}
