import { defineConfig } from "vitest/config";

// Browser tests drive Debian's Chromium through playwright-core against the
// back-end test double, which serves the built front end from dist/.
export default defineConfig({
  test: {
    include: ["test/browser/**/*.test.ts"],
    environment: "node",
    globalSetup: ["test/browser/global-setup.ts"],
    testTimeout: 30_000,
    hookTimeout: 60_000,
    fileParallelism: true,
    maxWorkers: 3,
    reporters: ["default"],
  },
});
