/// <reference types="node" />
// Page modules that keep state for the life of a page (the database handle,
// the theme's mode, the photo cache) are loaded afresh per test as a new
// page would load them, on a transport of the test's choosing.

import { vi } from "vitest";
import type { Transport } from "../bridge/transport";

/** Starts a fresh module graph with `transport` as the page's bridge; import the page's modules after it. */
export async function freshPage(transport: Transport): Promise<void> {
  vi.resetModules();
  const bridge = await import("../bridge");
  bridge.setTransport(transport);
}

/** A stand-in for the desktop's colour-scheme preference, as the page asks for it. */
export function fakeColorScheme(dark: boolean) {
  let matches = dark;
  const listeners = new Set<(e: { matches: boolean }) => void>();
  const query = {
    get matches() {
      return matches;
    },
    media: "(prefers-color-scheme: dark)",
    addEventListener: (_: string, listener: (e: { matches: boolean }) => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: (e: { matches: boolean }) => void) => listeners.delete(listener),
  };
  vi.stubGlobal("matchMedia", (text: string) => {
    if (text === query.media) return query;
    // Other queries (the text editor asks for "print") never match here.
    if (text === "print") return { matches: false, media: text, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {} };
    throw new Error(`unexpected media query ${text}`);
  });
  return {
    /** The desktop switches; the page hears of it as a change event. */
    set(dark: boolean) {
      matches = dark;
      for (const listener of [...listeners]) listener({ matches });
    },
  };
}
