import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";

// Browser tests drive Debian's Chromium through playwright-core against the
// account service (server/, with its test control plug-in), which serves the
// built front end from dist/.
export default defineConfig({
  test: {
    include: ["test/browser/**/*.test.ts"],
    environment: "node",
    globalSetup: ["test/browser/global-setup.ts"],
    // Hang guards, not speed checks (see the harness): a test makes several
    // page waits, and a file's set-up starts Chromium.
    testTimeout: 180_000,
    hookTimeout: 180_000,
    // A poll waits for a condition; its default of one second is a speed
    // check on a busy two-core machine, so it gets the same room as a wait.
    expect: { poll: { timeout: 60_000 } },
    fileParallelism: true,
    // The files share nothing but the harness, which keeps no state between
    // files; loading playwright-core and the harness once per worker rather
    // than once per file saves seconds of CPU a file.
    isolate: false,
    // Each worker drives its own Chromium and service: three keep a machine
    // busy through the tests' waits, but on two cores (CI's smallest, beside
    // the other suites) a third only stretches every page wait.
    maxWorkers: Math.min(3, Math.max(2, availableParallelism())),
    reporters: ["default"],
  },
});
