// The scenario set a rebreather diver waits for, timed in the browser and
// reported, never asserted: the dive of bailout-plan.ts (60 m / 25 min on
// 10/50 diluent and oxygen with five bailout gases and six overrun rows, the
// dive scripts/measure-scenarios times in the desktop app), its schedule planned, then "Review" opened, which
// asks the engine for the scenario set (plan_ccr_bailout). Each sample is
// timed inside the page, from the click on "Review" through the answer read
// in full to the first frame after the scenario bar offers its list, and then
// from the click that opens the list to the first frame after every entry
// is drawn.
//
//   npm --prefix web run bench:browser    (QV_INVOKE: the qv-invoke the service runs)
//
// QV_BENCH_PROFILE=DIR also records the page's JavaScript profile over the
// samples into DIR/scenarios.cpuprofile (for Chromium's DevTools); the
// profiler slows the page, so the figures of such a run are not the ones to
// report.

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { figureLine } from "../bench-figures";
import { frameReady, loadProbe, useHarness, withProbe } from "../harness";
import { BAILOUT_PLAN_DETAILS, BAILOUT_PLAN_NAME, BAILOUT_PLAN_PARTS, bailoutPlannedAt } from "./bailout-plan";

const SAMPLES = 7;
const PLAN_NAME = BAILOUT_PLAN_NAME;

interface Sample {
  /** The click on "Review" to the scenario set read in full. */
  answeredMs: number;
  /** The plan_ccr_bailout request alone, sent to read. */
  engineMs: number;
  /** Its answer's size on the wire, in bytes. */
  answerBytes: number;
  /** The click to the frame after the scenario bar offers its list. */
  barMs: number;
  /** The click that opens the list to the frame after its entries are drawn. */
  listMs: number;
  /** Entries in the list, the plan itself included. */
  entries: number;
}

async function createBailoutPlan(page: Page): Promise<void> {
  await page.goto("/__probe/blank.html");
  await loadProbe(page);
  const made = await withProbe(
    page,
    async (p, job) => {
      const record = p.plans.store.getState().createPlan(job.details, { ccrMode: true });
      const plan = { ...record, levels: job.parts.levels, gasMixes: job.parts.gasMixes, config: { ...record.config, ...job.parts.config } };
      await p.api("create", { token: p.plans.auth.getState().token, body: { name: job.details.name, payload: { format: 1, plan }, plannedAt: job.plannedAt } });
    },
    { details: BAILOUT_PLAN_DETAILS, parts: BAILOUT_PLAN_PARTS, plannedAt: bailoutPlannedAt() },
  );
  if (made.error !== undefined) throw new Error(made.error);
}

type Clock = {
  t0: number | null;
  answered: number | null;
  engine: number | null;
  bytes: number;
  bar: number | null;
  opened: number | null;
  list: number | null;
  entries: number;
};

/** Arms the page's clocks: they start at the next click. */
async function arm(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __qvScenarios?: Clock; __qvScenariosStop?: () => void };
    w.__qvScenariosStop?.();
    const clock: Clock = { t0: null, answered: null, engine: null, bytes: 0, bar: null, opened: null, list: null, entries: 0 };
    w.__qvScenarios = clock;
    const onClick = () => {
      if (clock.t0 === null) clock.t0 = performance.now();
      else if (clock.bar !== null && clock.opened === null) clock.opened = performance.now();
    };
    document.addEventListener("click", onClick, true);
    const requests = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        if (clock.t0 !== null && clock.answered === null && e.name.includes("/api/engine/plan_ccr_bailout") && e.startTime >= clock.t0) {
          const r = e as PerformanceResourceTiming;
          clock.answered = r.responseEnd;
          clock.engine = r.duration;
          clock.bytes = r.encodedBodySize;
        }
      }
    });
    requests.observe({ type: "resource", buffered: false });
    const afterTwoFrames = (set: (t: number) => void) => requestAnimationFrame(() => requestAnimationFrame(() => set(performance.now())));
    const check = () => {
      if (clock.answered !== null && clock.bar === null && document.querySelector(".scenario-control") && !document.querySelector(".scenario-loading")) {
        clock.bar = -1;
        afterTwoFrames((t) => (clock.bar = t));
      }
      if (clock.opened !== null && clock.list === null) {
        const entries = document.querySelectorAll(".scenario-list .scenario-entry").length;
        if (entries > 0) {
          clock.entries = entries;
          clock.list = -1;
          afterTwoFrames((t) => (clock.list = t));
        }
      }
    };
    const changes = new MutationObserver(check);
    changes.observe(document.body, { subtree: true, childList: true, characterData: true });
    // The answer may land after the last change of the page it brings.
    const poll = setInterval(check, 5);
    w.__qvScenariosStop = () => {
      document.removeEventListener("click", onClick, true);
      requests.disconnect();
      changes.disconnect();
      clearInterval(poll);
    };
  });
}

const clockOf = (page: Page) => page.evaluate(() => (window as unknown as { __qvScenarios: Clock }).__qvScenarios);

/** Waits until the page has had the schedule of the plan as it stands (the scenario set needs it). */
async function planned(page: Page, since: number): Promise<void> {
  await page.waitForFunction(
    (t) =>
      performance
        .getEntriesByType("resource")
        .some((e) => e.name.includes("/api/engine/plan_dive") && e.startTime >= t && (e as PerformanceResourceTiming).responseEnd > 0),
    since,
  );
}

async function sample(page: Page, minutes: number): Promise<Sample> {
  // An edit replans the dive, which drops the scenario set the page held.
  await page.getByRole("tab", { name: "Plan", exact: true }).click();
  const field = page.getByLabel("Bottom Time", { exact: true });
  await field.waitFor();
  const since = await page.evaluate(() => performance.now());
  await field.fill(String(minutes));
  await planned(page, since);
  await arm(page);
  await page.getByRole("tab", { name: "Review", exact: true }).click();
  await page.waitForFunction(() => ((window as unknown as { __qvScenarios: Clock }).__qvScenarios.bar ?? -1) > 0);
  await page.locator(".scenario-control").click();
  await page.waitForFunction(() => ((window as unknown as { __qvScenarios: Clock }).__qvScenarios.list ?? -1) > 0);
  const c = await clockOf(page);
  await page.evaluate(() => (window as unknown as { __qvScenariosStop: () => void }).__qvScenariosStop());
  await page.keyboard.press("Escape");
  return {
    answeredMs: c.answered! - c.t0!,
    engineMs: c.engine!,
    answerBytes: c.bytes,
    barMs: c.bar! - c.t0!,
    listMs: c.list! - c.opened!,
    entries: c.entries,
  };
}

describe("scenario set", () => {
  const h = useHarness();

  it("from Review opened to the scenario list drawn, for the 60 m rebreather dive", async () => {
    const page = await h.newPage({ signedIn: true, viewport: { width: 1440, height: 900 } });
    await createBailoutPlan(page);
    await page.goto("/");
    await frameReady(page);
    await page.getByRole("navigation", { name: "Main" }).getByRole("link", { name: "Plans" }).click();
    await page.getByRole("link", { name: new RegExp(PLAN_NAME) }).first().click();
    await page.getByRole("heading", { name: "Depth Profile" }).waitFor();

    const profileDir = process.env.QV_BENCH_PROFILE;
    const profiler = profileDir ? await page.context().newCDPSession(page) : null;
    if (profiler) {
      await profiler.send("Profiler.enable");
      await profiler.send("Profiler.start");
    }
    const samples: Sample[] = [];
    // 25 min (the benchmark's dive) and 26 min in turn: each edit plans anew.
    for (let i = 0; i < SAMPLES; i++) samples.push(await sample(page, i % 2 === 0 ? 26 : 25));
    if (profiler && profileDir) {
      const { profile } = await profiler.send("Profiler.stop");
      mkdirSync(profileDir, { recursive: true });
      const file = path.join(profileDir, "scenarios.cpuprofile");
      writeFileSync(file, JSON.stringify(profile));
      console.log(`[bench] the page's profile over the samples: ${file}`);
    }

    // What the figures stand on: every sample drew a list of scenarios.
    for (const s of samples) expect(s.entries).toBeGreaterThan(1);
    const at25 = samples.filter((_, i) => i % 2 === 1);
    const line = figureLine;
    console.log(
      [
        `[bench] scenario set of the 60 m rebreather dive, ${SAMPLES} runs (25 and 26 min in turn; ${at25[0]?.entries ?? "-"} entries at 25 min, answer ${((at25[0]?.answerBytes ?? 0) / 1e6).toFixed(2)} MB on the wire):`,
        line("Review clicked to scenario set read", samples.map((s) => s.answeredMs)),
        line("  of which the plan_ccr_bailout request", samples.map((s) => s.engineMs)),
        line("set read to scenario bar drawn", samples.map((s) => s.barMs - s.answeredMs)),
        line("Review clicked to scenario bar drawn", samples.map((s) => s.barMs)),
        line("list opened to its entries drawn", samples.map((s) => s.listMs)),
      ].join("\n"),
    );
  });
});
