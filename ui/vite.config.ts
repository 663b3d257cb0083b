import { brotliCompressSync, constants } from "node:zlib";
import { defineConfig, type Plugin } from "vite";

// The page is written against React's component model and checked against its
// types, but runs on Preact's compatibility layer: a runtime a tenth of
// react-dom's size, which WebKit parses and starts before the first paint
// (bench/README.md has the figures). Tests run on the same runtime.
const PREACT = [
  { find: /^react$/, replacement: "preact/compat" },
  { find: /^react-dom$/, replacement: "preact/compat" },
  { find: /^react-dom\/client$/, replacement: "preact/compat/client" },
  { find: /^react-dom\/test-utils$/, replacement: "preact/test-utils" },
  { find: /^react\/jsx-runtime$/, replacement: "preact/compat/jsx-runtime" },
  { find: /^react\/jsx-dev-runtime$/, replacement: "preact/compat/jsx-dev-runtime" },
];

// The whole page, compressed as the executable embeds it, stays within its
// budget; a build over it fails with the figures.
const PAGE_BUDGET_BYTES = 310_000;

function pageBudget(): Plugin {
  return {
    name: "vimra-page-budget",
    apply: "build",
    generateBundle(_, bundle) {
      let total = 0;
      const sizes: string[] = [];
      for (const [name, file] of Object.entries(bundle)) {
        const bytes = file.type === "chunk" ? Buffer.from(file.code) : Buffer.from(file.source);
        const packed = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
        total += packed;
        sizes.push(`${name} ${packed}`);
      }
      if (total > PAGE_BUDGET_BYTES) {
        this.error(`the page is ${total} bytes with brotli, over its budget of ${PAGE_BUDGET_BYTES}:\n${sizes.join("\n")}`);
      }
    },
  };
}

// The bundle is embedded in the executable and served from the root of a
// custom scheme, so asset URLs are absolute from "/".
export default defineConfig({
  base: "/",
  resolve: { alias: PREACT },
  plugins: [pageBudget()],
  oxc: { jsx: { runtime: "automatic", importSource: "react" } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // WebKitGTK 4.1 on current distributions handles ES2022 fine.
    target: "es2022",
    sourcemap: false,
    // Everything is read from memory: a window imports its root directly
    // rather than first preloading the root's pieces through link elements
    // and waiting for their load events.
    modulePreload: false,
  },
});
