import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { splashPagePlugin } from "./splash-page";

// The build lands in dist/, which the native build embeds into the executable.
// Asset names keep a content hash so the bundle's lookup table changes only
// when a file does. The splash window's page is built from boot/ (see
// splash-page.ts); public/ holds the files copied as they are.
export default defineConfig({
  plugins: [react(), splashPagePlugin()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    // The Markdown renderer (KaTeX, highlight.js) is one chunk of about
    // 550 kB, loaded only when Markdown is first shown.
    chunkSizeWarningLimit: 700,
  },
  // The plan PDF worker is a module worker: it shares the PDF library's
  // on-demand chunks, which a classic (IIFE) worker cannot split.
  worker: { format: "es" },
});
