import type { CDPSession, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { frameReady, useHarness } from "./harness";

const WIDTH = 390;
const narrow = { viewport: { width: WIDTH, height: 844 }, hasTouch: true, isMobile: true };

/**
 * One finger along `points` ([x, y, ms after touch-down]); the first point is
 * the touch-down. The events carry their own time stamps, so the gesture's
 * speed does not depend on how busy the machine is. Returns once the page has
 * handled the touch-end: the app's listener was added first, so it has run
 * when this one has.
 */
async function touch(page: Page, cdp: CDPSession, points: Array<[number, number, number]>) {
  await page.evaluate(() => {
    const w = window as unknown as { touchEnded?: boolean };
    w.touchEnded = false;
    document.addEventListener("touchend", () => (w.touchEnded = true), { once: true });
  });
  const t0 = Date.now() / 1000;
  const [first, ...moves] = points;
  await cdp.send("Input.dispatchTouchEvent", {
    type: "touchStart",
    touchPoints: [{ x: first[0], y: first[1] }],
    timestamp: t0 + first[2] / 1000,
  });
  for (const [x, y, ms] of moves) {
    await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [{ x, y }], timestamp: t0 + ms / 1000 });
  }
  const last = points[points.length - 1];
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [], timestamp: t0 + (last[2] + 1) / 1000 });
  await page.waitForFunction(() => (window as unknown as { touchEnded?: boolean }).touchEnded === true);
}

/** A horizontal drag from `fromX` by `distance` in `steps` moves `stepMs` apart. */
function drag(fromX: number, distance: number, steps: number, stepMs: number): Array<[number, number, number]> {
  const points: Array<[number, number, number]> = [[fromX, 400, 0]];
  for (let i = 1; i <= steps; i++) points.push([fromX + (distance * i) / steps, 400, i * stepMs]);
  return points;
}

async function openAt(h: ReturnType<typeof useHarness>, path: string): Promise<{ page: Page; cdp: CDPSession }> {
  const page = await h.newPage({ signedIn: true, ...narrow });
  await page.goto(path);
  await frameReady(page);
  const cdp = await page.context().newCDPSession(page);
  return { page, cdp };
}

/**
 * Still on `path` once the gesture has come to rest. A gesture that engaged
 * keeps --swipe-x set until its settle animation has ended, and a commit has
 * navigated by then; waiting for that, not for a fixed time, holds however
 * slowly a busy machine draws the frames.
 */
async function staysOn(page: Page, path: string) {
  await page.waitForFunction(() => document.body.style.getPropertyValue("--swipe-x") === "");
  expect(new URL(page.url()).pathname).toBe(path);
}

describe("swipe back on a narrow screen", () => {
  const h = useHarness();

  it("does nothing for a swipe that starts 30 px from the edge", async () => {
    const { page, cdp } = await openAt(h, "/plans/p1");
    await touch(page, cdp, drag(30, WIDTH * 0.6, 12, 30));
    await staysOn(page, "/plans/p1");
  });

  it("goes back after a slow drag over 40 % of the width", async () => {
    const { page, cdp } = await openAt(h, "/plans/p1");
    // 0.4 of the width at about 0.2 px/ms: only the distance commits.
    await touch(page, cdp, drag(10, WIDTH * 0.4, 13, 60));
    await page.waitForURL((url) => url.pathname === "/plans");
    expect(await page.locator(".mobile-full-page").getAttribute("data-nav-dir")).toBe("swipe");
    await page.waitForFunction(() => !document.querySelector(".route-swipe-underlay, .route-swipe-sheet"));
  });

  it("goes back after a short fast flick", async () => {
    const { page, cdp } = await openAt(h, "/settings/security");
    // 0.18 of the width at about 2 px/ms: only the speed commits.
    await touch(page, cdp, drag(5, WIDTH * 0.18, 4, 8));
    await page.waitForURL((url) => url.pathname === "/settings");
  });

  it("settles back for a short slow drag", async () => {
    const { page, cdp } = await openAt(h, "/settings/security");
    await touch(page, cdp, drag(10, WIDTH * 0.2, 8, 60));
    await staysOn(page, "/settings/security");
  });

  it("drops a mostly vertical drag", async () => {
    const { page, cdp } = await openAt(h, "/tools/blend");
    // The first move goes mostly down; everything after it far to the right.
    await touch(page, cdp, [[10, 400, 0], [14, 440, 16], ...drag(14, 300, 10, 60).slice(1).map(([x, , ms]) => [x, 440, ms + 16] as [number, number, number])]);
    await staysOn(page, "/tools/blend");
  });
});
