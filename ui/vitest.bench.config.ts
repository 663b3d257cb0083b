import { defineConfig } from "vitest/config";

// Benchmarks, run by hand (npm run bench); they measure and print, they do
// not pass or fail on speed.
export default defineConfig({
  test: {
    include: ["bench/**/*.measure.ts"],
    environment: "node",
  },
});
