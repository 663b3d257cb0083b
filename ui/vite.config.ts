import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The page is served by the program itself, from memory. Its entry script and
// style sheet go into index.html, so the page can run as soon as that one
// file has arrived, without two more round trips through the program first.
// Chunks loaded later (dynamic imports) stay files of their own.
function inlineEntry(): Plugin {
  return {
    name: "vimra-inline-entry",
    apply: "build",
    enforce: "post",
    generateBundle(_options, bundle) {
      const html = bundle["index.html"];
      if (!html || html.type !== "asset" || typeof html.source !== "string") return;
      let text = html.source;
      for (const [name, file] of Object.entries(bundle)) {
        const reference = `/${name}`;
        if (file.type === "chunk" && file.isEntry) {
          const tag = new RegExp(`<script type="module" crossorigin src="${reference}"></script>`);
          if (!tag.test(text)) continue;
          // "</script" inside the code would end the element early.
          const code = file.code.replaceAll("</script", "<\\/script");
          text = text.replace(tag, () => `<script type="module">${code}</script>`);
          delete bundle[name];
        } else if (file.type === "asset" && name.endsWith(".css") && typeof file.source === "string") {
          const tag = new RegExp(`<link rel="stylesheet" crossorigin href="${reference}">`);
          if (!tag.test(text)) continue;
          const css = file.source.replaceAll("</style", "<\\/style");
          text = text.replace(tag, () => `<style>${css}</style>`);
          delete bundle[name];
        }
      }
      html.source = text;
    },
  };
}

// The bundle is embedded in the executable and served from the root of a
// custom scheme, so asset URLs are absolute from "/".
export default defineConfig({
  base: "/",
  plugins: [react(), inlineEntry()],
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
