import { fileURLToPath } from "node:url";
import { configDefaults, defineConfig, mergeConfig } from "vitest/config";
import viteConfig from "./vite.config.ts";

// Testing Library's main entry is CommonJS, whose require() calls would reach
// React itself; its module build goes through the page's aliases instead.
const TESTING_LIBRARY = fileURLToPath(
  new URL("./node_modules/@testing-library/react/dist/@testing-library/react.esm.js", import.meta.url),
);

// The date tests depend on the local time zone, which a process fixes when it
// first reads the clock, so they run once per zone: Stockholm, and Auckland,
// east of UTC, where the local date runs ahead of the UTC date around midnight.
const DATE_TESTS = [
  "src/store/dates.test.ts",
  "src/store/datePhrases.test.ts",
  "src/store/repeatRules.test.ts",
  "src/filter/filterLanguage.test.ts",
];
const TIME_ZONES = ["Europe/Stockholm", "Pacific/Auckland"];

export default mergeConfig(
  viteConfig,
  defineConfig({
    resolve: { alias: [{ find: /^@testing-library\/react$/, replacement: TESTING_LIBRARY }] },
    test: {
      environment: "node",
      restoreMocks: true,
      unstubGlobals: true,
      // Component tests render through Testing Library on the page's own
      // runtime (Preact's compatibility layer): the library is transformed
      // with the page, so its imports of React resolve the same way.
      server: { deps: { inline: [/@testing-library\/react/] } },
      projects: [
        {
          extends: true,
          test: {
            name: "page",
            include: ["src/**/*.test.{ts,tsx}"],
            exclude: [...configDefaults.exclude, ...DATE_TESTS],
          },
        },
        ...TIME_ZONES.map((zone) => ({
          extends: true as const,
          test: { name: `dates ${zone}`, include: DATE_TESTS, env: { TZ: zone } },
        })),
      ],
    },
  }),
);
