import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The bundle is embedded in the executable and served from the root of a
// custom scheme, so asset URLs are absolute from "/".
export default defineConfig({
  base: "/",
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // WebKitGTK 4.1 on current distributions handles ES2022 fine.
    target: "es2022",
    sourcemap: false,
    // Everything is read from memory; a separate preload polyfill only costs bytes.
    modulePreload: { polyfill: false },
  },
});
