import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { chromium, type BrowserServer } from "playwright-core";
import { build } from "vite";
import type { TestProject } from "vitest/node";
import { type Service, startService } from "./service";
import { CHROMIUM, CHROMIUM_FLAGS, type WorkerSlot } from "./slots";

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
/** The hotline number the probe is built with. */
export const TEST_HOTLINE = "+00 (555) 0100";

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  if (!existsSync(path.join(webDir, "dist", "index.html"))) {
    throw new Error("The front end is not built: run `npm run build` in web/ first.");
  }
  if (!existsSync(CHROMIUM)) {
    throw new Error(`${CHROMIUM} is missing: install Debian's chromium-headless-shell package (scripts/install-deps).`);
  }
  // The probe, the results page and a blank page, built for this run alone:
  // CTest runs the suite on SQLite and its account test on PostgreSQL side
  // by side, and a second run emptying a shared folder took the first run's
  // probe away under it ("Failed to load script .../__probe/probe.js").
  const resultsDir = path.join(webDir, "test-results");
  mkdirSync(resultsDir, { recursive: true });
  const probeDir = mkdtempSync(path.join(resultsDir, "probe-"));
  // The probe: the app's bridge functions as a module a test can load.
  await build({
    configFile: false,
    root: webDir,
    logLevel: "warn",
    publicDir: false,
    // A library build leaves this alone; React needs it decided. The
    // emergency hotline gets a test number here only: dist/ is built
    // without one, so the app's pages show the guidance without the line.
    define: { "process.env.NODE_ENV": JSON.stringify("production"), "import.meta.env.VITE_QV_DAN_EMERGENCY_PHONE": JSON.stringify(TEST_HOTLINE) },
    // Vitest runs with NODE_ENV "test", which would compile JSX for React's
    // development runtime; the bundled React is the production one.
    esbuild: { jsxDev: false },
    build: {
      outDir: probeDir,
      emptyOutDir: true,
      minify: false,
      lib: { entry: path.join(webDir, "test", "browser", "probe.ts"), formats: ["es"], fileName: "probe" },
    },
  });
  // The planner results page: the review over real engine answers, in the
  // app's styles and fonts (see results-page/main.tsx).
  await build({
    configFile: false,
    root: path.join(webDir, "test", "browser", "results-page"),
    base: "/__probe/results/",
    logLevel: "warn",
    publicDir: false,
    plugins: [react()],
    worker: { format: "es" },
    build: { outDir: path.join(probeDir, "results"), emptyOutDir: true, target: "es2022" },
  });
  // A page of the service's origin without the app, for the probe alone.
  writeFileSync(path.join(probeDir, "blank.html"), '<!doctype html><html lang="en"><head><title>Probe</title></head><body></body></html>\n');
  const invoke = process.env.QV_INVOKE ?? path.join(webDir, "..", "build", "release", "qv-invoke");
  console.log(
    existsSync(invoke)
      ? `[web.browser] the account service runs engine commands on ${invoke}`
      : `[web.browser] ${invoke} is not built: engine commands answer 503`,
  );

  // One account service and one Chromium per worker, shared by the files that
  // worker runs one after another: starting both for every file cost more CPU
  // than many files' tests. Each test still begins on a reset service and in
  // fresh browser contexts (see the harness).
  const workers = Math.max(1, Number(project.config.maxWorkers) || 1);
  const services: Service[] = [];
  const browsers: BrowserServer[] = [];
  const slots: WorkerSlot[] = [];
  const teardown = async () => {
    await Promise.all(browsers.map((b) => b.close()));
    await Promise.all(services.map((s) => s.close()));
    rmSync(probeDir, { recursive: true, force: true });
  };
  try {
    await Promise.all(
      Array.from({ length: workers }, async () => {
        const service = await startService({ repoRoot: path.join(webDir, ".."), staticDir: path.join(webDir, "dist"), mounts: { "/__probe/": probeDir } });
        services.push(service);
        const browser = await chromium.launchServer({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, timeout: 60_000 });
        browsers.push(browser);
        slots.push({ serviceUrl: service.url, browserEndpoint: browser.wsEndpoint() });
      }),
    );
  } catch (err) {
    await teardown();
    throw err;
  }
  project.provide("qvWorkerSlots", slots);
  return teardown;
}
