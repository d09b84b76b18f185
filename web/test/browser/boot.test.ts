import path from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { artifactDir, frameReady, type JournalEntry, type PageOptions, useHarness } from "./harness";

type FakeCall = { cmd: string; args: Record<string, unknown> };
const fakeCalls = (page: Page) =>
  page.evaluate(() => (window as unknown as { __qvFake: { calls: FakeCall[] } }).__qvFake.calls);
const closeCalls = async (page: Page) => (await fakeCalls(page)).filter((c) => c.cmd === "close_splashscreen").length;
// React runs effects and commits state in posted-message tasks, which the
// stopped clock does not hold back but a busy machine delays: two round trips
// through a message channel let the work already queued run first.
const settle = (page: Page) =>
  page.evaluate(async () => {
    for (let i = 0; i < 2; i++) {
      await new Promise<void>((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(null);
      });
    }
  });
// The fade runs in real time, not on the page's clock: on a busy machine it
// can end, and the veil go, between two looks, which counts as lifted too.
const lifting = async (page: Page) => {
  await settle(page);
  return page.evaluate(() => document.querySelector(".boot-veil--exiting") !== null || document.querySelector(".boot-veil") === null);
};

const wide = { viewport: { width: 1280, height: 800 } };
const narrow = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };

// One account service and one Chromium for the whole file.
const h = useHarness();

/** A page on a stopped clock: its time moves only by `runFor`. */
// The installed clock runs until it is paused: a point a minute on leaves a
// slow machine time to get there (pausing at a time already passed fails).
const kPausedAt = 60_000;

async function stoppedClockPage(options: PageOptions): Promise<Page> {
  const page = await h.newPage(options);
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(kPausedAt);
  await page.goto("/");
  await page.locator(".boot-veil").waitFor({ state: "attached" });
  return page;
}

// The veil's timer starts at mount, which can come an animation frame or two
// after the signed-in frame is seen (the session check answers in real time
// while the page's clock stands still), so a lift up to this much later still
// counts as on time; a lift before the delay never does.
const kFrameSlack = 50;

/** Runs the page's clock on until the veil starts to lift; the time that took. */
async function veilLiftsAfter(page: Page, steps: number[]): Promise<number> {
  let elapsed = 0;
  await settle(page);
  for (const step of steps) {
    await page.clock.runFor(step);
    elapsed += step;
    if (await lifting(page)) return elapsed;
  }
  return Number.NaN;
}

describe("the splash page", () => {

  it("loads nothing, shows its scene and fades out on __quorvaneExit()", async () => {
    const page = await h.newPage({ viewport: { width: 520, height: 360 } });
    const requests: string[] = [];
    page.on("request", (r) => requests.push(r.url()));
    await page.goto("/splashscreen.html");
    await page.waitForTimeout(2_000);
    await page.screenshot({ path: path.join(artifactDir(), "splash-2s.png") });
    expect(requests).toEqual([`${h.url}/splashscreen.html`]);
    const exit = await page.evaluate(() => {
      const own = Object.prototype.hasOwnProperty.call(window, "__quorvaneExit");
      (window as unknown as { __quorvaneExit: () => void }).__quorvaneExit();
      return { own, classes: document.body.className };
    });
    expect(exit).toEqual({ own: true, classes: "is-exiting" });
  });

  it("draws the same scene as the boot veil on a narrow screen", async () => {
    // What the two share, as drawn (each draws its own bubbles, and the
    // splash's rail waits to fade in before its sweep starts).
    const sceneStyles = (page: Page) =>
      page.evaluate(() => {
        const motion = ["animation-name", "animation-duration", "animation-timing-function", "animation-direction"];
        const parts: Array<[string, string | null, string[]]> = [
          [".scene-shafts:not(.scene-shafts--second)", null, ["background-image", "filter", ...motion]],
          [".scene-shafts--second", null, ["background-image", "filter", "opacity", ...motion]],
          [".scene-bubble", null, ["border-top-color", "background-color", "border-radius", "animation-name", "animation-timing-function"]],
          [".scene-brand", null, ["position", "display", "flex-direction", "align-items", "justify-content"]],
          [".scene-mark", null, ["position", "width", "height"]],
          [".scene-sonar", null, ["border-top-color", "border-top-width", "border-radius", "animation-delay", ...motion]],
          [".scene-tagline", null, ["font-size", "font-weight", "text-transform", "color"]],
          [".scene-rail", "::after", ["background-image", "width", ...motion]],
        ];
        return parts.map(([selector, pseudo, props]) => {
          const el = document.querySelector(selector);
          if (!el) return [selector, null];
          const style = getComputedStyle(el, pseudo);
          return [selector, Object.fromEntries(props.map((p) => [p, style.getPropertyValue(p)]))];
        });
      });
    const splash = await h.newPage({ viewport: { width: 520, height: 360 } });
    await splash.goto("/splashscreen.html");
    const veil = await stoppedClockPage({ signedIn: true, shell: {}, ...narrow });
    await veil.locator(".boot-veil--scene").waitFor();
    const drawn = await sceneStyles(splash);
    expect(drawn.every(([, style]) => style !== null)).toBe(true);
    expect(await sceneStyles(veil)).toEqual(drawn);
  });
});

describe("readiness inside the shell (bridge fake, stopped clock)", () => {

  it("lifts the veil 500 ms after mount on a wide screen and 2,000 ms on a narrow one, with one dismissal", async () => {
    // The session check answers in real time while the page's clock stands
    // still; on a busy machine the signed-in frame can come after the first
    // clock steps, so the clock runs only once it is there.
    const widePage = await stoppedClockPage({ signedIn: true, shell: {}, ...wide });
    await widePage.waitForFunction(() => document.querySelector(".app-header") !== null);
    expect(await veilLiftsAfter(widePage, [499, 1, kFrameSlack])).toBeOneOf([500, 500 + kFrameSlack]);
    await widePage.clock.runFor(10_000);
    expect(await closeCalls(widePage)).toBe(1);

    const narrowPage = await stoppedClockPage({ signedIn: true, shell: {}, ...narrow });
    expect(await narrowPage.locator(".boot-veil--scene").count()).toBe(1);
    await narrowPage.waitForFunction(() => document.querySelector(".app-header") !== null);
    expect(await veilLiftsAfter(narrowPage, [1_999, 1, kFrameSlack])).toBeOneOf([2_000, 2_000 + kFrameSlack]);
  });

  it("dismisses the splash at 2,500 ms while the session is checked, and lifts the veil right after", async () => {
    // Inside the shell the page asks the account service at its own address;
    // its session check is held here until the test lets it answer.
    const session = await h.control<{ token: string; user: unknown }>("session", {});
    let answer: () => void = () => {};
    const answered = new Promise<void>((resolve) => (answer = resolve));
    const page = await h.newPage({ shell: {}, ...wide, storage: { "quorvane.auth.token": session.token } });
    await page.route("**/api/auth/me", async (route) => {
      await answered;
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ data: session.user }) });
    });
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(kPausedAt);
    await page.goto("/");
    await page.locator(".boot-veil").waitFor({ state: "attached" });
    await page.clock.runFor(2_499);
    expect(await closeCalls(page)).toBe(0);
    await page.clock.runFor(1);
    await page.clock.runFor(500);
    expect(await closeCalls(page)).toBe(1);
    expect(await lifting(page)).toBe(false);
    answer();
    await page.waitForFunction(() => document.querySelector(".app-header") !== null);
    expect(await veilLiftsAfter(page, [16, 16, 16, 16, 300])).toBeLessThanOrEqual(350);
    expect(await closeCalls(page)).toBe(1);
  });

  it("lifts the veil at 6 s when the shell never answers the dismissal", async () => {
    const page = await stoppedClockPage({ signedIn: true, shell: { answers: { close_splashscreen: { pending: true } } }, ...wide });
    // The 6 s run from the request, made once the first frames are drawn.
    expect(await veilLiftsAfter(page, [5_990, 60])).toBe(6_050);
    expect(await closeCalls(page)).toBe(1);
  });
});

describe("deep links and updates inside the shell (bridge fake)", () => {

  it("opens the start-up link and a later launch's", async () => {
    const page = await h.newPage({
      signedIn: true,
      ...wide,
      shell: { answers: { "plugin:deep-link|get_current": { result: ["quorvane://open/plans/abc"] } } },
    });
    await page.goto("/");
    await page.waitForURL((url) => url.pathname === "/plans/abc");
    await frameReady(page);
    await page.evaluate(() =>
      (window as unknown as { __qvFake: { emit(e: string, p: unknown): void } }).__qvFake.emit("deep-link://new-url", [
        "quorvane://open/dives",
        "quorvane://open/plans/a%2Fb",
      ]),
    );
    await page.waitForURL((url) => url.pathname === "/dives");
  });

  const notes = [
    "## What is new",
    "<img src=x onerror=alert(1)> <script>alert(2)</script>",
    "[a](javascript:alert(1)) ![p](https://x.org/p.png) [site](https://x.org)",
    "Gas density $\\rho = P \\cdot M$",
  ].join("\n\n");

  it("offers an update with safe notes, shows its download and restarts into it", async () => {
    const page = await h.newPage({
      signedIn: true,
      ...wide,
      shell: { update: { metadata: { version: "0.3.0", body: notes }, contentLength: 3_000_000, chunks: [1_000_000, 500_000], hold: true } },
    });
    const requests: string[] = [];
    page.on("request", (r) => requests.push(r.url()));
    await page.goto("/");
    const dialog = page.getByRole("dialog", { name: "Quorvane 0.3.0" });
    await dialog.locator(".update-notes .katex").waitFor();
    const shown = await dialog.evaluate((d) => ({
      active: d.querySelectorAll("script, img:not(.update-mark), iframe, [onerror], [src]:not(.update-mark)").length,
      links: Array.from(d.querySelectorAll(".update-notes a")).map((a) => [a.textContent, a.getAttribute("href"), a.getAttribute("target"), a.getAttribute("rel")]),
      text: d.querySelector(".update-notes")!.textContent,
      focused: document.activeElement?.textContent,
    }));
    expect(shown.active).toBe(0);
    expect(shown.links).toEqual([["site", "https://x.org", "_blank", "noopener noreferrer"]]);
    expect(shown.text).toContain("<img src=x onerror=alert(1)>");
    expect(shown.focused).toBe("Install now");
    await page.screenshot({ path: path.join(artifactDir(), "update-offer.png") });

    await dialog.getByRole("button", { name: "Install now" }).click();
    await dialog.getByText("Downloading · 1.5 / 3.0 MB").waitFor();
    expect(await dialog.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("50");
    await page.keyboard.press("Escape");
    await page.evaluate(() => (window as unknown as { __qvFake: { finishUpdate(): void } }).__qvFake.finishUpdate());
    await dialog.getByText("Installing · Restarts by itself").waitFor();
    await page.waitForFunction(() =>
      (window as unknown as { __qvFake: { calls: FakeCall[] } }).__qvFake.calls.some((c) => c.cmd === "plugin:process|restart"),
    );
    expect(requests.filter((u) => u.includes("x.org"))).toEqual([]);
  });

  it("tells the user a failed install changed nothing, and goes back to the app", async () => {
    const page = await h.newPage({
      signedIn: true,
      ...wide,
      shell: { update: { metadata: { version: "0.3.0" }, contentLength: null, chunks: [10], fail: "install" } },
    });
    await page.goto("/");
    const dialog = page.getByRole("dialog", { name: "Quorvane 0.3.0" });
    await dialog.waitFor();
    expect(await dialog.locator(".update-notes").count()).toBe(0);
    await dialog.getByRole("button", { name: "Install now" }).click();
    await dialog.getByText("Update not installed").waitFor();
    expect(await dialog.getByRole("alert").textContent()).toBe(
      "The update could not be installed. Nothing was changed - the app will try again next launch.",
    );
    expect(await dialog.getByRole("button").allTextContents()).toEqual(["Back to the app"]);
    await dialog.getByRole("button", { name: "Back to the app" }).click();
    await dialog.waitFor({ state: "detached" });
    const released = (await fakeCalls(page)).filter((c) => c.cmd === "plugin:resources|close");
    expect(released).toEqual([{ cmd: "plugin:resources|close", args: { rid: 1 } }]);
  });
});

describe("analytics", () => {
  const analyticsSends = async () => (await h.journal()).filter((j) => j.path === "/i/e" || j.path === "/i/r");

  async function readyOnStoppedClock(options: PageOptions): Promise<Page> {
    const page = await stoppedClockPage({ signedIn: true, ...wide, ...options });
    await page.clock.runFor(1_500);
    await frameReady(page);
    return page;
  }

  it("sends 30 quick events in gzipped batches of 25 and 5, and a replay without blocked, masked or typed secrets", async () => {
    const page = await readyOnStoppedClock({});
    await page.evaluate(() => {
      document.getElementById("app-main")!.insertAdjacentHTML(
        "beforeend",
        '<button data-analytics-id="t-button">Press</button><div class="qv-replay-block">BLOCKED-AT-START</div>' +
          '<p class="qv-replay-mask">MASKED-WORDS</p><input id="t-input">',
      );
    });
    // The recorder loads on its own; once it has sent a chunk it records every change.
    // Its module loads in real time, which a loaded machine can stretch past any
    // fixed advance of the stopped clock, so the clock moves on until a chunk went out.
    await expect
      .poll(async () => {
        await page.clock.runFor(10_000);
        return (await analyticsSends()).some((j) => j.path === "/i/r");
      })
      .toBe(true);
    await page.evaluate(() => {
      document.getElementById("app-main")!.insertAdjacentHTML("beforeend", '<section class="qv-replay-block"><p>BLOCKED-LATER</p></section>');
    });
    await page.fill("#t-input", "TYPED-SECRET");
    const before = (await analyticsSends()).length;
    for (let i = 0; i < 30; i++) await page.click("[data-analytics-id='t-button']");
    await page.clock.runFor(10_000);
    await expect.poll(async () => (await analyticsSends()).slice(before).filter((j) => j.path === "/i/e").length).toBe(2);

    const sends = (await analyticsSends()).slice(before);
    const batches = sends.filter((j) => j.path === "/i/e") as Array<JournalEntry & { body: { events: Array<{ type: string }> } }>;
    // Both batches go out at once, so they may reach the service in either order.
    const received = batches.map((b) => [b.status, b.headers["content-encoding"], b.body.events.length] as const);
    expect([...received].sort((a, b) => b[2] - a[2])).toEqual([
      [204, "gzip", 25],
      [204, "gzip", 5],
    ]);
    expect(batches.flatMap((b) => b.body.events).every((e) => e.type === "click")).toBe(true);
    const replay = JSON.stringify((await analyticsSends()).filter((j) => j.path === "/i/r").map((j) => j.body));
    expect(replay).toContain("Press");
    for (const secret of ["BLOCKED-AT-START", "BLOCKED-LATER", "MASKED-WORDS", "TYPED-SECRET"]) expect(replay).not.toContain(secret);
  });

  it("sends nothing at all with the opt-out set", async () => {
    const page = await readyOnStoppedClock({ storage: { "quorvane.analytics.optOut": "true" } });
    await page.getByRole("navigation", { name: "Main" }).getByRole("link", { name: "Plans" }).click();
    await page.waitForURL((url) => url.pathname === "/plans");
    await page.clock.runFor(20_000);
    await page.evaluate(() => {
      Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    // A round trip to the service after the beacons would have gone.
    await page.evaluate(() => fetch("/api/health"));
    expect(await analyticsSends()).toEqual([]);
  });
});
