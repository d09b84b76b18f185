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
    reporters: ["default"],
  },
});
