import { defineConfig } from "vitest/config";

// The service's suites. Each file starts its own service on a temporary
// SQLite file, or on a database of its own in the PostgreSQL cluster named
// by QV_TEST_PG_ADMIN_URL (the CTest entry server.postgres starts one).
export default defineConfig({
  test: {
    include: ["test/**/*.test.ts"],
    environment: "node",
    // Hang guards, not speed checks: CI may run this beside the sanitizer builds.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    maxWorkers: 3,
    // Each file builds its own service on its own database; the modules they
    // share keep no state between files but the password cost, which every
    // service sets when it is built. Importing the service once per worker
    // rather than once per file halves the suite's CPU time.
    isolate: false,
    reporters: ["default"],
  },
});
