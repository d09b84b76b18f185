import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  test: {
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**", "test/browser/**"],
    environment: "jsdom",
    setupFiles: ["test/unit/setup.ts"],
    testTimeout: 10_000,
    reporters: ["default"],
  },
});
