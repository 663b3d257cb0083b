import { brotliCompressSync, constants } from "node:zlib";
import { defineConfig, type Plugin, type Rollup } from "vite";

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

// Each window loads only its own script: a small script in index.html picks
// one of the two entries by the window's label before anything else loads.
// The build writes the entries' file names into it. The shared piece is not
// preloaded: it comes from memory as soon as the entry asks for it, and
// WebKit warns about a preload whose module a busy page runs a few seconds
// after its load event.
const WINDOW_ENTRIES = { main: "src/entries/main.tsx", panel: "src/entries/panel.tsx" };

function windowScripts(): Plugin {
  return {
    name: "vimra-window-scripts",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, context) {
        if (!context.bundle || !context.filename.endsWith("index.html")) return html;
        const chunks = Object.values(context.bundle).filter((file): file is Rollup.OutputChunk => file.type === "chunk");
        const entry = (source: string) => {
          const chunk = chunks.find((c) => c.isEntry && (c.facadeModuleId ?? "").endsWith(source));
          if (!chunk) throw new Error(`no entry chunk for ${source}`);
          return chunk;
        };
        const main = entry(WINDOW_ENTRIES.main);
        const panel = entry(WINDOW_ENTRIES.panel);
        return html
          .replace(`"/${WINDOW_ENTRIES.main}"`, `"/${main.fileName}"`)
          .replace(`"/${WINDOW_ENTRIES.panel}"`, `"/${panel.fileName}"`);
      },
    },
  };
}

// The bundle is embedded in the executable and served from the root of a
// custom scheme, so asset URLs are absolute from "/".
export default defineConfig({
  base: "/",
  resolve: { alias: PREACT },
  plugins: [windowScripts(), pageBudget()],
  oxc: { jsx: { runtime: "automatic", importSource: "react" } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // WebKitGTK 4.1 on current distributions handles ES2022 fine.
    target: "es2022",
    sourcemap: false,
    rollupOptions: {
      input: { index: "index.html", ...WINDOW_ENTRIES },
      // The piece both windows share is "delat"; the main window's pages that
      // are fetched on first use keep their own names.
      output: { chunkFileNames: (chunk) => (chunk.isDynamicEntry ? "assets/[name]-[hash].js" : "assets/delat-[hash].js") },
    },
    // Nothing is imported later that would need Vite's own preloading.
    modulePreload: false,
  },
});
