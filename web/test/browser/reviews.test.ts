// Post-dive reviews in Chromium against the real account service: a plan
// dived and a recorded dive on the account, the review list, opening a
// review (the plan run and one adherence analysis with both lists, or the
// page's own rules when the engine fails), the comparison chart in both
// themes, the dive page's links, the autosave's timing and offline hold, and
// the preview of a plan still waiting for its dive on the sample dive.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { type ActualSample, frontEndAdherence, type PlannedPoint } from "../../reviews/adherence";
import { expectGolden, settle } from "./golden";
import { TEST_HOTLINE } from "./global-setup";
import { api, artifactDir, frameReady, type Harness, loadProbe, useHarness, withProbe } from "./harness";
import { createPastPlan } from "./review-plan";

const WIDE = { width: 1200, height: 900 };
const ADDRESS = "AA";

/** A recorded 41 m dive with stops at 6 and 3 m, one sample every 10 s. */
function diveDocument(start: number) {
  const samples: { depth: number }[] = [];
  const hold = (depth: number, n: number) => {
    for (let k = 0; k < n; k++) samples.push({ depth: Math.round(depth * 10) });
  };
  for (let k = 0; k <= 12; k++) samples.push({ depth: Math.round((410 * k) / 12) });
  hold(41, 108);
  for (let k = 1; k <= 35; k++) samples.push({ depth: Math.round((41 - k) * 10) });
  hold(6, 18);
  hold(3, 24);
  for (let k = 1; k <= 6; k++) samples.push({ depth: Math.round((3 - k / 2) * 10) });
  return {
    opening: { dive_number: 1, dive_start: start, depth_units: 0, computer_mode: "OC Tec", log_sample_rate_ms: 10_000 },
    samples,
    closing: { dive_length: samples.length * 10, max_depth_x10: 410, cns: 18 },
    events: [],
  };
}

interface Seeded {
  planId: string;
  localPlanId: string;
  samples: number;
}

/**
 * A plan of 40 m for 20 min on air dated 2026-03-05 09:00 (where the device
 * is), on the account and not on this device, and a 41 m dive recorded that
 * morning with its profile.
 */
async function seed(h: Harness, page: Page): Promise<Seeded> {
  const { planId, localPlanId } = await createPastPlan(page);
  const diveStart = Math.floor(new Date(2026, 2, 5, 9, 20).getTime() / 1000);
  const device = await api<{ id: string }>(h, "PUT", "/api/devices", { address: ADDRESS, name: "Perdix", lastConnectedAt: Date.now() });
  const document = diveDocument(diveStart);
  const [dive] = await api<{ id: string }[]>(h, "PUT", "/api/dives", [
    {
      deviceId: device.id,
      manifestId: `${ADDRESS}-1`,
      diveNumber: 1,
      startTime: diveStart,
      endTime: null,
      durationSec: document.samples.length * 10,
      maxDepthM: 41,
      avgDepthM: null,
      depthUnits: "meters",
      computerMode: "OC Tec",
      recordAddressStart: [0, 0, 1, 0],
      recordAddressEnd: [0, 0, 2, 0],
      manifestVersion: 1,
    },
  ]);
  await api(h, "PUT", `/api/dives/${dive!.id}/profile`, document);
  return { planId, localPlanId, samples: document.samples.length };
}

const engineCalls = async (h: Harness, command: string) => (await h.journal()).filter((c) => c.method === "POST" && c.path === `/api/engine/${command}`);

async function openFromList(page: Page, planId: string): Promise<void> {
  await page.goto("/reviews");
  await frameReady(page);
  // The screen opens the first review waiting for the diver.
  await page.waitForURL((url) => url.pathname === `/reviews/${planId}`);
  await page.locator(".review-comparison[data-report-source]").waitFor();
}

describe("post-dive reviews in a browser", () => {
  const h = useHarness();

  it("lists the plan, opens its review with the plan run and one adherence analysis of both lists, and links the dive page", async () => {
    const page = await h.newPage({ signedIn: true, viewport: WIDE });
    const { planId, localPlanId, samples } = await seed(h, page);
    await openFromList(page, planId);

    const panel = page.locator(".side-panel");
    expect(await panel.locator(".review-group h2").allTextContents()).toEqual(["To review"]);
    expect(await panel.locator(".dive-row-meta").allTextContents()).toEqual(["40 m · Dive #1"]);
    expect(await page.locator(".review-facts span").allTextContents()).toEqual([expect.any(String), "41 m", `${Math.round((samples * 10) / 60)} min`, "Strong match"]);
    expect(await page.locator(".review-comparison").getAttribute("data-report-source")).toBe("engine");

    expect(await engineCalls(h, "plan_dive")).not.toHaveLength(0);
    const analyses = await engineCalls(h, "analyze_adherence");
    expect(analyses).toHaveLength(1);
    const body = analyses[0]!.body as { planned: PlannedPoint[]; actual: ActualSample[] };
    expect(body.planned.length).toBeGreaterThan(3);
    expect(Math.max(...body.planned.map((p) => p.depth))).toBe(40);
    expect(body.actual).toHaveLength(samples);
    expect(body.actual[6]).toEqual({ timeMin: 1, depthM: 20.5 });
    // The plan came from the account.
    const journal = (await h.journal()).map((c) => `${c.method} ${c.path}`);
    expect(journal).toContain(`GET /api/plans/${planId}`);

    expect(await page.locator(".review-figure dt").allTextContents()).toEqual(["Adherence", "Max depth Δ", "To depth", "Peak ascent", "On plan", "Runtime Δ"]);
    expect(await page.locator(".review-figure").nth(1).locator("dd").textContent()).toBe("+1.0 m");
    await page.screenshot({ path: `${artifactDir()}/reviews-open.png` });

    // The dive page names the plan and the review; the dives section reloads the review rows.
    const candidateLoads = async () => (await h.journal()).filter((c) => c.path === "/api/plans/candidates").length;
    const loadsBefore = await candidateLoads();
    await page.goto(`/dives/${ADDRESS}/${ADDRESS}-1`);
    const links = page.locator(".dive-links a");
    await links.first().waitFor();
    expect(await links.allTextContents()).toEqual(["Plan: Wall 40", "Review: To review"]);
    expect(await links.nth(0).getAttribute("href")).toBe(`/plans/${localPlanId}`);
    expect(await candidateLoads()).toBeGreaterThan(loadsBefore);
    await links.nth(1).click();
    await page.waitForURL((url) => url.pathname === `/reviews/${planId}`);
  });

  it("shows the page's own report when the adherence command fails, and derives fewer answers from it", async () => {
    const page = await h.newPage({ signedIn: true, viewport: WIDE });
    const { planId } = await seed(h, page);
    await h.control("engine", { command: "analyze_adherence", times: 1, error: { status: 500, code: "engine_error", message: "The engine stopped." } });
    await openFromList(page, planId);

    expect(await page.locator(".review-comparison").getAttribute("data-report-source")).toBe("front-end");
    const analyses = await engineCalls(h, "analyze_adherence");
    expect(analyses).toHaveLength(1);
    const { planned, actual } = analyses[0]!.body as { planned: PlannedPoint[]; actual: ActualSample[] };
    const expected = frontEndAdherence(planned, actual);
    expect(await page.locator(".review-figure").first().locator("dd").textContent()).toBe(`${expected.adherenceScore}%`);
    expect(await page.locator(".review-difference").evaluateAll((els) => els.map((e) => e.getAttribute("data-id")))).toEqual(expected.differences.map((d) => d.id));
    const derivedIds = () => page.locator(".qv-derived-item").evaluateAll((els) => els.map((e) => e.getAttribute("data-question")!));
    const withoutCommand = await derivedIds();

    // The command answers again: its ratings give answers the page's rules cannot.
    await page.reload();
    await page.locator(".review-comparison[data-report-source=engine]").waitFor();
    // The answers from the computer's history come when its manifests have
    // loaded, which may be after the report.
    await expect.poll(derivedIds, { timeout: 30_000 }).toEqual(expect.arrayContaining(withoutCommand));
    const withCommand = await derivedIds();
    expect(withCommand.length).toBeGreaterThan(withoutCommand.length);
  });

  it("draws the plan and the recorded dive on the profile chart in the theme's colours", async () => {
    let planId = "";
    for (const theme of ["dark", "light"] as const) {
      const page = await h.newPage({ signedIn: true, viewport: WIDE, deviceScaleFactor: 1, reducedMotion: "reduce", storage: { "quorvane.theme": theme } });
      if (theme === "dark") planId = (await seed(h, page)).planId;
      await openFromList(page, planId);
      const chart = page.locator(".review-chart");
      expect(await chart.locator(".chart-legend li").allTextContents()).toEqual([" Plan", " Actual"]);
      await chart.locator(".chart-actual").waitFor();
      await settle(page);
      await expectGolden(chart, `review-comparison-chart-${theme}`);
    }
  });

  it("saves once 1.2 s after the last edit, and holds a save while offline until the connection returns", async () => {
    const page = await h.newPage({ signedIn: true, viewport: WIDE });
    const { planId } = await seed(h, page);
    const run = async <T, A>(fn: (p: Parameters<Parameters<typeof withProbe>[1]>[0], arg: A) => Promise<T> | T, arg: A): Promise<T> => {
      const answer = await withProbe(page, fn, arg);
      if (answer.error !== undefined) throw new Error(answer.error);
      return answer.value as T;
    };
    await run((p, id) => p.reviews.open(id), planId);
    expect(await run((p) => p.reviews.store.getState().current?.status, null)).toBe("open");

    const posts = async () => (await h.journal()).filter((c) => c.method === "POST" && c.path === "/api/post-dive-reviews");
    const edit = (value: number) => run((p, v) => p.reviews.setAnswers({ sleep_quality: { value: v, source: "diver" } }), value);
    const saveText = () => run((p) => p.reviews.store.getState().current?.save.kind, null);

    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1_000);
    await edit(1);
    await page.clock.runFor(500);
    await edit(2);
    await page.clock.runFor(500);
    await edit(3);
    await page.clock.runFor(1_199);
    expect(await posts()).toHaveLength(0);
    await page.clock.runFor(1);
    await expect.poll(async () => (await posts()).length).toBe(1);
    expect((await posts())[0]!.body).toMatchObject({ planId, questionnaireVersion: "1.0.0", responses: { sleep_quality: { value: 3, source: "diver" } } });
    await expect.poll(saveText).toBe("saved");

    await page.context().setOffline(true);
    await edit(4);
    await page.clock.runFor(1_200);
    await expect.poll(saveText).toBe("offline");
    expect(await posts()).toHaveLength(1);
    await page.context().setOffline(false);
    await expect.poll(async () => (await posts()).length).toBe(2);
    expect((await posts())[1]!.body).toMatchObject({ responses: { sleep_quality: { value: 4 } } });
    await expect.poll(saveText).toBe("saved");
  });

  it("previews a plan still waiting for its dive on the sample dive, and saves nothing of it", async () => {
    const page = await h.newPage({ signedIn: true, viewport: WIDE });
    // The plan's time has passed and no dive of it is on the account.
    const { planId } = await createPastPlan(page);
    await page.goto("/reviews");
    await frameReady(page);
    const waiting = page.locator(".side-panel .review-group", { hasText: "Waiting for the dive" });
    await waiting.locator(".review-preview-link").click();
    await page.waitForURL((url) => url.pathname === `/reviews/${planId}` && url.searchParams.has("preview"));

    const comparison = page.locator(".review-comparison.is-preview[data-report-source]");
    await comparison.waitFor();
    expect(await comparison.locator(".review-preview-line").textContent()).toBe("Preview using a sample dive. Import a dive log to review your own dive.");
    expect(await comparison.locator(".review-preview-line strong").textContent()).toBe("sample dive");
    expect(await page.locator(".review-facts span").allTextContents()).toEqual(["Sample dive", "39.8 m", "82 min"]);
    const chart = page.locator(".review-chart");
    expect(await chart.locator(".chart-legend li").allTextContents()).toEqual([" Plan", " Actual"]);
    await chart.locator(".chart-actual").waitFor();
    expect(await page.locator(".review-figure dt").allTextContents()).toEqual(["Adherence", "Max depth Δ", "To depth", "Peak ascent", "On plan", "Runtime Δ"]);
    // The sample is this plan as the planner schedules it, flown closely (39.8 m against 40 m planned).
    const analyses = await engineCalls(h, "analyze_adherence");
    expect(analyses).toHaveLength(1);
    expect((analyses[0]!.body as { actual: ActualSample[] }).actual).toHaveLength(164);
    expect(await page.locator(".review-figure").nth(1).locator("dd").textContent()).toBe("-0.2 m");
    expect(await page.locator(".review-difference").evaluateAll((els) => els.map((e) => e.getAttribute("data-id")))).toEqual(["on_plan"]);
    expect(await page.locator(".review-debrief").count()).toBe(0);
    await page.screenshot({ path: `${artifactDir()}/reviews-preview.png` });

    // Answers given in the preview are never posted, however long the diver waits.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1_000);
    await page.locator(".qv-step-list button", { hasText: "Feel" }).click();
    await page.locator('[data-question="sx_numbness"] [role=radio]', { hasText: "No" }).click();
    await page.clock.runFor(10_000);
    expect(await page.locator(".review-save").count()).toBe(0);

    // Leaving it for the list: the plan still waits for its dive.
    await page.clock.resume();
    await page.locator(".header-back").click();
    await page.waitForURL((url) => url.pathname === "/reviews");
    await page.locator(".review-page").waitFor({ state: "detached" });
    expect(await page.locator(".side-panel .review-group h2").allTextContents()).toEqual(["Waiting for the dive"]);
    const journal = (await h.journal()).map((c) => `${c.method} ${c.path}`);
    expect(journal.filter((c) => c === "POST /api/post-dive-reviews")).toEqual([]);
  });

  it("leaves the hotline line out of the urgent guidance without a number, and links a configured one by tel:", async () => {
    const page = await h.newPage({ signedIn: true, viewport: WIDE });
    const { planId } = await seed(h, page);
    await openFromList(page, planId);

    // The app in dist/ is built without the number: a serious symptom sends
    // the diver to the local emergency number and oxygen, with no hotline.
    await page.locator(".qv-step-list button", { hasText: "Feel" }).click();
    await page.locator('[data-question="sx_numbness"] [role=radio]', { hasText: "Yes" }).click();
    const urgent = page.locator(".qv-triage-urgent");
    await urgent.waitFor();
    expect(await urgent.locator("h3").textContent()).toBe("You reported a symptom that can indicate decompression illness.");
    expect(await urgent.textContent()).toContain("Call your local emergency number now and say you are a diver with possible decompression illness.");
    expect(await urgent.textContent()).not.toContain("Divers Alert Network");
    expect(await urgent.locator('a[href^="tel:"]').count()).toBe(0);

    // The same guidance built with a test number (the probe's build).
    await page.goto("/__probe/blank.html");
    await loadProbe(page);
    const shown = await withProbe(page, (p) => p.reviews.showEmergency({ sx_numbness: { value: true, source: "diver" } }), null);
    expect(shown.error).toBeUndefined();
    const withNumber = page.locator(".probe-emergency .qv-triage-urgent");
    await withNumber.waitFor();
    expect(await withNumber.textContent()).toContain(`Then call Divers Alert Network (24 h): ${TEST_HOTLINE}. Do not dismiss it, even if it seems mild or is fading.`);
    const link = withNumber.locator('a[href^="tel:"]');
    expect(await link.textContent()).toBe(TEST_HOTLINE);
    expect(await link.getAttribute("href")).toBe("tel:+005550100");
  });
});
