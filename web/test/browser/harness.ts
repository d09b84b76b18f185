// Shared set-up of the browser tests: one back-end double and one Chromium
// (Debian's, never a downloaded one) per test file, a fresh browser context
// per page, and helpers to seed a session or inject the shell bridge fake.

import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach } from "vitest";
// @ts-expect-error: plain JavaScript module without types
import { startDouble } from "../backend/server.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const webDir = path.resolve(here, "..", "..");
const fakeShellSource = readFileSync(path.join(here, "..", "bridge", "fake-shell.js"), "utf8");

export const CHROMIUM = process.env.QV_CHROMIUM ?? "/usr/bin/chromium";
export const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** Where screenshots and other artefacts of a run are kept. */
export function artifactDir(): string {
  const dir = process.env.QV_ARTIFACT_DIR ?? path.join(webDir, "test-results");
  mkdirSync(dir, { recursive: true });
  return dir;
}

/**
 * How long one page action may wait. A hang guard, not a speed check: CI may
 * run the suite on two cores beside the sanitizer builds' fuzz targets, where
 * loading the app into a fresh context alone can take several seconds.
 */
const ACTION_TIMEOUT_MS = 30_000;

export const TEST_TOKEN = "test-token-1";
export const TEST_USER = {
  id: "u1",
  email: "rhea@example.com",
  firstName: "Rhea",
  lastName: "Tamsin",
  avatarUrl: null,
  onboarded: true,
  acceptedTermsVersion: "2024-01",
  twoFactor: { recoveryCodesRemaining: 0 },
  preferences: {},
};

interface Double {
  url: string;
  engine: { real: boolean; command: string };
  close(): Promise<void>;
}

export interface PageOptions extends BrowserContextOptions {
  /** Start signed in as TEST_USER. */
  signedIn?: boolean;
  /** Inject the shell bridge fake with this configuration. */
  shell?: { answers?: Record<string, { result?: unknown; error?: string }>; platform?: string; engine?: boolean };
  /** Extra key-value storage to set before the page's scripts run. */
  storage?: Record<string, string>;
}

export interface Harness {
  readonly url: string;
  readonly double: Double;
  readonly browser: Browser;
  /** A page in a fresh context (its own storage); closed after the test. */
  newPage(options?: PageOptions): Promise<Page>;
  control(pathname: string, body?: unknown): Promise<unknown>;
  journal(): Promise<Array<{ method: string; path: string; headers: Record<string, string | null>; body: unknown }>>;
}

export function useHarness(): Harness {
  let double: Double;
  let browser: Browser;
  let contexts: BrowserContext[] = [];

  const control = async (pathname: string, body?: unknown) => {
    const res = await fetch(`${double.url}/_double/${pathname}`, {
      method: body === undefined && pathname === "journal" ? "GET" : "POST",
      headers: { "Content-Type": "application/json" },
      body: body === undefined && pathname === "journal" ? undefined : JSON.stringify(body ?? {}),
    });
    const json = (await res.json()) as { data?: unknown; error?: { message: string } };
    if (!res.ok) throw new Error(`double control ${pathname}: ${json.error?.message}`);
    return json.data;
  };

  beforeAll(async () => {
    double = (await startDouble({
      distDir: path.join(webDir, "dist"),
      mounts: { "/__probe/": path.join(webDir, "test-results", "probe") },
    })) as Double;
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, timeout: 60_000 });
  });

  afterAll(async () => {
    await browser?.close();
    await double?.close();
  });

  beforeEach(async () => {
    await control("reset");
    await control("seed", { users: [{ token: TEST_TOKEN, user: TEST_USER }] });
  });

  afterEach(async () => {
    await Promise.all(contexts.map((c) => c.close()));
    contexts = [];
  });

  return {
    get url() {
      return double.url;
    },
    get double() {
      return double;
    },
    get browser() {
      return browser;
    },
    control,
    journal: () => control("journal") as ReturnType<Harness["journal"]>,
    async newPage(options: PageOptions = {}) {
      const { signedIn, shell, storage, ...contextOptions } = options;
      const context = await browser.newContext({ baseURL: double.url, ...contextOptions });
      contexts.push(context);
      context.setDefaultTimeout(ACTION_TIMEOUT_MS);
      const entries: Record<string, string> = { ...(storage ?? {}) };
      if (signedIn) {
        entries["quorvane.auth.token"] = TEST_TOKEN;
        entries["quorvane.auth.user"] = JSON.stringify(TEST_USER);
      }
      if (Object.keys(entries).length > 0) {
        // Only on the first document of the context, so that a test can
        // change storage and reload.
        await context.addInitScript((values: Record<string, string>) => {
          if (!location.protocol.startsWith("http")) return;
          if (sessionStorage.getItem("__qv_seeded")) return;
          sessionStorage.setItem("__qv_seeded", "1");
          for (const [k, v] of Object.entries(values)) localStorage.setItem(k, v);
        }, entries);
      }
      if (shell) {
        const config = { ...shell, engineBase: shell.engine === false ? undefined : double.url };
        await context.addInitScript({ content: `window.__qvFakeConfig = ${JSON.stringify(config)};\n${fakeShellSource}` });
      }
      const page = await context.newPage();
      page.on("pageerror", (err) => console.error(`[page error] ${err.message}`));
      return page;
    },
  };
}

/** Waits for the signed-in frame to be on screen. */
export async function frameReady(page: Page): Promise<void> {
  await page.locator("#app-main, .mobile-full-page").first().waitFor({ state: "attached" });
  await page.locator(".app-header").waitFor();
  // The boot veil covers the first screen for its minimum time.
  await page.locator(".boot-veil").waitFor({ state: "detached" });
}

type Probe = {
  callEngine(command: string, args?: Record<string, unknown>): Promise<unknown>;
  callNative(command: string, args?: Record<string, unknown>): Promise<unknown>;
  saveBinaryFile(name: string, bytes: Uint8Array, mime: string): Promise<boolean>;
  saveTextFile(name: string, text: string): Promise<boolean>;
  announceFullscreen(open: boolean): void;
  isShell: boolean;
  platform: string;
};

/** Loads the probe (the app's bridge functions) into the page. */
export async function loadProbe(page: Page): Promise<void> {
  await page.addScriptTag({ url: "/__probe/probe.js", type: "module" });
  await page.waitForFunction(() => "__qvProbe" in window);
}

/** Runs `fn` with the probe inside the page; a rejection comes back as `{error}`. */
export async function withProbe<T, A>(
  page: Page,
  fn: (probe: Probe, arg: A) => Promise<T> | T,
  arg: A,
): Promise<{ value?: T; error?: string }> {
  return page.evaluate(
    async ([source, a]) => {
      const probe = (window as unknown as { __qvProbe: Probe }).__qvProbe;
      const run = new Function("probe", "arg", `return (${source})(probe, arg);`) as (p: Probe, x: A) => Promise<T>;
      try {
        return { value: await run(probe, a as A) };
      } catch (err) {
        return { error: typeof err === "string" ? err : err instanceof Error ? err.message : String(err) };
      }
    },
    [fn.toString(), arg] as const,
  ) as Promise<{ value?: T; error?: string }>;
}
