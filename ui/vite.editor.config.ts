import { defineConfig, mergeConfig } from "vite";
import viteConfig from "./vite.config.ts";

// A page with the editors on their own, for the tests that need a real engine
// (tests/e2e/editors.test.mjs) and for pictures of both themes. Never part of
// the program's page.
export default mergeConfig(
  viteConfig,
  defineConfig({
    plugins: [],
    build: { rollupOptions: { input: "editor-fixture.html" }, emptyOutDir: true },
  }),
);
