import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  test: {
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**", "test/browser/**"],
    environment: "jsdom",
    setupFiles: ["test/unit/setup.ts"],
    // Each file still starts from fresh modules and a fresh DOM, in a VM
    // context of its own, but in a worker process that runs one file after
    // another: a process and jsdom's own modules per file (the default pool)
    // cost three times the CPU of the tests themselves.
    pool: "vmForks",
    // A hang guard, not a speed check: CI may run this beside the sanitizer
    // builds' fuzz targets on two cores, where spawning qv-invoke or posting a
    // 17 MiB body can take many seconds.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // Vitest's default of one worker fewer than the cores left one of CI's two
    // cores idle whenever this suite ran by itself (CTest gives it two).
    maxWorkers: Math.max(2, availableParallelism() - 1),
    reporters: ["default"],
  },
});
