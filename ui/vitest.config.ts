import { configDefaults, defineConfig, mergeConfig } from "vitest/config";
import viteConfig from "./vite.config.ts";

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
    test: {
      environment: "node",
      restoreMocks: true,
      unstubGlobals: true,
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
