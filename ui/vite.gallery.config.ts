import { defineConfig, mergeConfig } from "vite";
import viteConfig from "./vite.config.ts";

// A page of every shared control in one theme, to be looked at by eye
// (tests/e2e/tools/gallery.mjs takes pictures of it). Never part of the
// program's page.
export default mergeConfig(
  viteConfig,
  defineConfig({
    plugins: [],
    build: { rollupOptions: { input: "gallery.html" }, emptyOutDir: true },
  }),
);
