// Shared set-up of the browser tests: the account service (the real one,
// with its test control plug-in) and the Chromium (Debian's, never a
// downloaded one) of this worker (see global-setup.ts), a reset service per
// test and a fresh browser context per page, and helpers to sign in or
// inject the shell bridge fake.

import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, inject } from "vitest";
import { DEFAULT_BOT_CHECK_SCRIPT } from "../../kit/session/bot-check";
import type { ProbePlans, ProbeReviews } from "./probe";
import { type Service, serviceAt } from "./service";
import { CHROMIUM, CHROMIUM_FLAGS } from "./slots";

export { CHROMIUM, CHROMIUM_FLAGS };

const here = path.dirname(fileURLToPath(import.meta.url));
export const webDir = path.resolve(here, "..", "..");
export const repoRoot = path.resolve(webDir, "..");
const fakeShellSource = readFileSync(path.join(here, "..", "bridge", "fake-shell.js"), "utf8");

/** Where screenshots and other artefacts of a run are kept. */
export function artifactDir(): string {
  const dir = process.env.QV_ARTIFACT_DIR ?? path.join(webDir, "test-results");
  mkdirSync(dir, { recursive: true });
  return dir;
}

/**
 * How long one page action may wait. A hang guard, not a speed check: CI may
 * run the suite on two cores beside the sanitizer builds' fuzz targets, where
 * loading the app into a fresh context alone can take several seconds, and
 * beside the sanitizer build's compiler a screenshot of a full page once took
 * more than thirty.
 */
const ACTION_TIMEOUT_MS = 60_000;

/** The account every signed-in page uses (made fresh for each test). */
export const TEST_ACCOUNT = { email: "rhea@example.com", firstName: "Rhea", lastName: "Tamsin" };

export interface JournalEntry {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string | null>;
  body: unknown;
  status: number;
}

export interface PageOptions extends BrowserContextOptions {
  /** Start signed in as TEST_ACCOUNT. */
  signedIn?: boolean;
  /** Inject the shell bridge fake with this configuration. */
  shell?: {
    answers?: Record<string, { result?: unknown; error?: string; pending?: boolean }>;
    platform?: string;
    engine?: boolean;
    /** A scripted dive computer set (see test/bridge/fake-shell.js). */
    computer?: Record<string, unknown>;
    /** The updater's offer (see test/bridge/fake-shell.js). */
    update?: Record<string, unknown>;
  };
  /** Extra key-value storage to set before the page's scripts run. */
  storage?: Record<string, string>;
  /** Answer the bot-check provider's script with the service's stand-in (the sign-in tests that configure a check). */
  botCheck?: boolean;
}

export interface Harness {
  readonly url: string;
  readonly service: Service;
  readonly browser: Browser;
  /** The bearer token of the signed-in pages of the current test. */
  readonly token: string | null;
  /** A page in a fresh context (its own storage); closed after the test. */
  newPage(options?: PageOptions): Promise<Page>;
  control<T = unknown>(name: string, body?: unknown): Promise<T>;
  journal(): Promise<JournalEntry[]>;
}

export function useHarness(): Harness {
  let service: Service;
  let browser: Browser;
  let contexts: BrowserContext[] = [];
  let session: { token: string; user: unknown } | null = null;

  beforeAll(async () => {
    // This worker's own service and Chromium: no other file uses them while
    // this one runs (a worker runs its files one after another).
    const slots = inject("qvWorkerSlots");
    const slot = slots[(Number(process.env.VITEST_POOL_ID ?? 1) - 1) % slots.length]!;
    service = serviceAt(slot.serviceUrl);
    browser = await chromium.connect(slot.browserEndpoint, { timeout: 60_000 });
  });

  afterAll(async () => {
    // Only disconnects: the browser belongs to the suite's set-up.
    await browser?.close();
  });

  beforeEach(async () => {
    await service.control("reset", {});
    session = null;
  });

  afterEach(async () => {
    await Promise.all(contexts.map((c) => c.close()));
    contexts = [];
  });

  return {
    get url() {
      return service.url;
    },
    get service() {
      return service;
    },
    get browser() {
      return browser;
    },
    get token() {
      return session?.token ?? null;
    },
    control: (name, body) => service.control(name, body),
    journal: () => service.control<JournalEntry[]>("journal"),
    async newPage(options: PageOptions = {}) {
      const { signedIn, shell, storage, botCheck, ...contextOptions } = options;
      const context = await browser.newContext({ baseURL: service.url, ...contextOptions });
      contexts.push(context);
      if (botCheck) {
        // The bot-check provider is out of reach here: its script address is
        // answered with the service's stand-in. Only where a test asks: a
        // route of any address has Playwright hold every request of the
        // context for the test process and turn the browser's cache off,
        // which made each page load cost more than a diver's.
        await context.route(`${new URL(DEFAULT_BOT_CHECK_SCRIPT).origin}/**`, async (route) => {
          try {
            await route.fulfill({ response: await route.fetch({ url: `${service.url}/_test/bot-check.js` }) });
          } catch (err) {
            // A test that ends while the script loads closes the context under it.
            if (!/disposed|closed/i.test(String(err))) throw err;
          }
        });
      }
      context.setDefaultTimeout(ACTION_TIMEOUT_MS);
      const entries: Record<string, string> = { ...(storage ?? {}) };
      if (signedIn) {
        session ??= await service.control<{ token: string; user: unknown }>("session", TEST_ACCOUNT);
        entries["quorvane.auth.token"] = session.token;
        entries["quorvane.auth.user"] = JSON.stringify(session.user);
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
        const config = { ...shell, engineBase: shell.engine === false ? undefined : service.url };
        await context.addInitScript({ content: `window.__qvFakeConfig = ${JSON.stringify(config)};\n${fakeShellSource}` });
      }
      const page = await context.newPage();
      page.on("pageerror", (err) => console.error(`[page error] ${err.message}`));
      return page;
    },
  };
}

/** Calls the account service as the signed-in test user; answers the envelope's data. */
export async function api<T>(h: Harness, method: string, pathname: string, body?: unknown): Promise<T> {
  const res = await fetch(`${h.url}${pathname}`, {
    method,
    headers: { Authorization: `Bearer ${h.token}`, ...(body !== undefined ? { "Content-Type": "application/json" } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method} ${pathname}: ${res.status} ${await res.text()}`);
  return res.status === 204 ? (undefined as T) : ((await res.json()) as { data: T }).data;
}

/** Waits for the signed-in frame to be on screen. */
export async function frameReady(page: Page): Promise<void> {
  await page.locator("#app-main, .mobile-full-page").first().waitFor({ state: "attached" });
  await page.locator(".app-header").waitFor();
  // The boot veil covers the first screen for its minimum time.
  await page.locator(".boot-veil").waitFor({ state: "detached" });
}

type Probe = {
  openLive(channel: string, token: string): void;
  live: { events: unknown[]; readies: number; reconnects: number };
  api(name: string, options?: { params?: Record<string, string>; body?: unknown; token?: string | null }): Promise<unknown>;
  callEngine(command: string, args?: Record<string, unknown>): Promise<unknown>;
  callNative(command: string, args?: Record<string, unknown>): Promise<unknown>;
  saveBinaryFile(name: string, bytes: Uint8Array, mime: string): Promise<boolean>;
  saveTextFile(name: string, text: string): Promise<boolean>;
  announceFullscreen(open: boolean): void;
  isShell: boolean;
  platform: string;
  plans: ProbePlans;
  reviews: ProbeReviews;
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
