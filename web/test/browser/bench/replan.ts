// The replan a diver waits for, timed in the browser and reported, never
// asserted: the bottom time of the walk's plan (60 m on trimix with two
// deco gases) typed anew in the editor, the Review opened at once, and the
// new schedule drawn there. Each sample is timed inside the page, from the
// input event that commits the edit to the plan store, through the plan_dive
// answer from the engine (the account service's qv-invoke pool), to the
// first frame after the review shows the new figures.
//
//   npm --prefix web run bench:browser    (QV_INVOKE: the qv-invoke the service runs)

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { figureLine } from "../bench-figures";
import { frameReady, useHarness } from "../harness";
import { createWalkPlan, WALK_PLAN_NAME } from "../walk-plan";

const SAMPLES = 15;

interface Sample {
  /** Input event to the plan_dive answer read in full. */
  answeredMs: number;
  /** The plan_dive request alone, sent to read. */
  engineMs: number;
  /** Input event to the review on screen (with the earlier figures, greyed). */
  reviewMs: number;
  /** Input event to the frame after the review shows the new figures. */
  drawnMs: number;
  /** The header's runtime once drawn. */
  runtime: string;
}

const runtimeText = (page: Page) => page.locator(".review-header .review-figure").first().textContent();

/** Arms the page's clocks for one edit: they start at the next input event. */
async function arm(page: Page, before: string): Promise<void> {
  await page.evaluate((shown) => {
    type Clock = { t0: number | null; answered: number | null; engine: number | null; review: number | null; drawn: number | null; runtime: string };
    const w = window as unknown as { __qvReplan?: Clock; __qvReplanStop?: () => void };
    w.__qvReplanStop?.();
    const clock: Clock = { t0: null, answered: null, engine: null, review: null, drawn: null, runtime: "" };
    w.__qvReplan = clock;
    const onInput = () => {
      if (clock.t0 === null) clock.t0 = performance.now();
    };
    document.addEventListener("input", onInput, true);
    const requests = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        if (clock.t0 !== null && clock.answered === null && e.name.includes("/api/engine/plan_dive") && e.startTime >= clock.t0) {
          clock.answered = (e as PerformanceResourceTiming).responseEnd;
          clock.engine = e.duration;
        }
      }
    });
    requests.observe({ type: "resource", buffered: false });
    const check = () => {
      const header = document.querySelector(".review-header .review-figure");
      if (clock.t0 !== null && clock.review === null && header) clock.review = performance.now();
      if (clock.answered === null || clock.drawn !== null) return;
      if (!header || document.querySelector(".plan-review--stale")) return;
      const text = header.textContent ?? "";
      if (text === shown) return;
      clock.runtime = text;
      clock.drawn = -1;
      requestAnimationFrame(() => requestAnimationFrame(() => (clock.drawn = performance.now())));
    };
    const changes = new MutationObserver(check);
    changes.observe(document.body, { subtree: true, childList: true, characterData: true });
    // The answer may land after the last change of the page it brings.
    const poll = setInterval(check, 5);
    w.__qvReplanStop = () => {
      document.removeEventListener("input", onInput, true);
      requests.disconnect();
      changes.disconnect();
      clearInterval(poll);
    };
  }, before);
}

async function sample(page: Page, minutes: number): Promise<Sample> {
  await page.getByRole("tab", { name: "Plan", exact: true }).click();
  const field = page.getByLabel("Bottom Time", { exact: true });
  await field.waitFor();
  const before = await (async () => {
    await page.getByRole("tab", { name: "Review", exact: true }).click();
    const text = (await runtimeText(page)) ?? "";
    await page.getByRole("tab", { name: "Plan", exact: true }).click();
    await field.waitFor();
    return text;
  })();
  await arm(page, before);
  await field.fill(String(minutes));
  await page.getByRole("tab", { name: "Review", exact: true }).click();
  await page.waitForFunction(() => ((window as unknown as { __qvReplan: { drawn: number | null } }).__qvReplan.drawn ?? -1) > 0);
  const clock = await page.evaluate(() => {
    const w = window as unknown as {
      __qvReplan: { t0: number; answered: number; engine: number; review: number; drawn: number; runtime: string };
      __qvReplanStop: () => void;
    };
    w.__qvReplanStop();
    return w.__qvReplan;
  });
  return {
    answeredMs: clock.answered - clock.t0,
    engineMs: clock.engine,
    reviewMs: clock.review - clock.t0,
    drawnMs: clock.drawn - clock.t0,
    runtime: clock.runtime,
  };
}

describe("replan", () => {
  const h = useHarness();

  it("from a bottom time typed in the editor to the new schedule drawn in the review", async () => {
    const page = await h.newPage({ signedIn: true, viewport: { width: 1440, height: 900 } });
    await createWalkPlan(page);
    await page.goto("/");
    await frameReady(page);
    await page.getByRole("navigation", { name: "Main" }).getByRole("link", { name: "Plans" }).click();
    await page.getByRole("link", { name: new RegExp(WALK_PLAN_NAME) }).first().click();
    await page.getByRole("heading", { name: "Depth Profile" }).waitFor();
    await page.getByRole("tab", { name: "Review", exact: true }).click();
    await page.locator(".review-header").waitFor();

    const samples: Sample[] = [];
    // 60 m from 26 min on: each edit lengthens the dive, so each draws new figures.
    for (let i = 0; i < SAMPLES; i++) samples.push(await sample(page, 26 + i));

    // What the benchmark stands on: every edit was planned and drawn anew.
    expect(new Set(samples.map((s) => s.runtime)).size).toBe(SAMPLES);
    // What else the page asked the engine meanwhile: it shares the pool with the replan.
    const engineCalls = new Map<string, number>();
    for (const e of await h.journal()) if (e.path.startsWith("/api/engine/")) engineCalls.set(e.path, (engineCalls.get(e.path) ?? 0) + 1);
    const line = figureLine;
    console.log(
      [
        `[bench] replan of a 60 m trimix dive, ${SAMPLES} edits (the store plans once an edit has rested for its replan delay):`,
        line("edit to answer", samples.map((s) => s.answeredMs)),
        line("  of which the plan_dive request", samples.map((s) => s.engineMs)),
        line("edit to review open (clicked)", samples.map((s) => s.reviewMs)),
        // The later of the two: the page draws once it has both.
        line("answer and review to schedule drawn", samples.map((s) => s.drawnMs - Math.max(s.answeredMs, s.reviewMs))),
        line("edit to schedule drawn", samples.map((s) => s.drawnMs)),
        `  engine calls of the whole session: ${[...engineCalls].map(([path, n]) => `${path.slice("/api/engine/".length)} ${n}`).join(", ")}`,
      ].join("\n"),
    );
  });
});
