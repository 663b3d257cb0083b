import { StrictMode, useEffect, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { currentWindowLabel } from "./bridge";
import { App } from "./views/App";
import { QuickEntry } from "./views/QuickEntry";

// Marks the document once the first render has committed; end-to-end tests
// wait for <html data-ready="true">.
function Ready({ children }: { children: ReactNode }) {
  useEffect(() => {
    document.documentElement.dataset.ready = "true";
  }, []);
  return children;
}

/** Renders the root that belongs to this window: the application in "main", quick entry elsewhere. */
export function mount(container: HTMLElement, label = currentWindowLabel()): Root {
  // Set before rendering so window-specific styles (the transparent quick-entry
  // background) apply from the first frame.
  document.documentElement.dataset.window = label;
  const root = createRoot(container);
  // The first frame is rendered here, while the page's script runs, and not
  // in a task scheduled for later: its effects (the request to be shown, the
  // ready mark) run before this returns, so the window appears a frame or two
  // sooner.
  flushSync(() =>
    root.render(
      <StrictMode>
        <Ready>{label === "main" ? <App /> : <QuickEntry />}</Ready>
      </StrictMode>,
    ),
  );
  return root;
}
