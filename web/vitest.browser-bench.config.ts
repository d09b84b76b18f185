import { defineConfig } from "vitest/config";

// Browser benchmarks: timed and reported, never asserted, and never part of
// the browser suite (npm run bench:browser). One worker, so nothing else the
// suite runs shares the machine with a timed page.
export default defineConfig({
  test: {
    include: ["test/browser/bench/*.ts"],
    // The dive the scenario benchmarks share, not a benchmark.
    exclude: ["test/browser/bench/bailout-plan.ts"],
    environment: "node",
    globalSetup: ["test/browser/global-setup.ts"],
    testTimeout: 300_000,
    hookTimeout: 90_000,
    fileParallelism: false,
    maxWorkers: 1,
    reporters: ["default"],
  },
});
