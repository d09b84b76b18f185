// A review's preview on the built-in sample dive: the plan's schedule against
// the sample, and nothing of it saved, carried or counted as the plan's dive.

import type { ReviewCandidate, SavedReview } from "@quorvane/contract";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PlanStep } from "../../kit/results/types";
import planResult from "../fixtures/plan_air_no_stop.result.json";

const engineCalls: Array<{ command: string; args: Record<string, unknown> }> = [];
vi.mock("../../kit/platform/engine", () => ({
  callEngine: async (command: string, args: Record<string, unknown>) => {
    engineCalls.push({ command, args });
    if (command === "plan_dive") return planResult;
    throw new Error("The engine stopped.");
  },
}));

const { useAuth } = await import("../../kit/session/auth-store");
const { newPlanRecord } = await import("../../kit/plan-model/new-plan");
const { resetPlanStore, usePlanStore } = await import("../../kit/plans/plan-store");
const { toDisplaySteps } = await import("../../kit/results/display-steps");
const { frontEndAdherence } = await import("../../reviews/adherence");
const { canPreview, reviewItem } = await import("../../reviews/review-list");
const { closeReview, openReview, retrySave, reviewGroups, setAnswers, useReviews } = await import("../../reviews/review-store");
const { SAMPLE_DIVE } = await import("../../reviews/sample-dive");

const plan = { ...newPlanRecord({ name: "Wall 40", date: "2026-03-05", time: "09:00" }, { ccrMode: false }, null, [], 0), serverPlanId: "p1" };

/** A plan whose planned time has passed with no recorded dive. */
const waiting: ReviewCandidate = {
  planId: "p1",
  localPlanId: plan.id,
  name: "Wall 40",
  date: "2026-03-05",
  time: "09:00",
  maxDepthM: 18,
  runtimeMin: null,
  ccr: false,
  suggestions: [],
};

/** The diver's latest saved review, of another plan: a real review carries its shunt answer. */
const earlier: SavedReview = {
  id: "r0",
  planId: "p0",
  diveId: "d0",
  diveRef: { diveNumber: 3, startTime: 1_700_000_000 },
  questionnaireVersion: "1.0.0",
  responses: { pfo_known: { value: true, source: "diver" }, sleep_quality: { value: 1, source: "diver" } },
  conductScore: null,
  conductBand: null,
  triageLevel: null,
  updatedAt: "2026-03-01T10:00:00.000Z",
};

let requests: string[] = [];

beforeEach(() => {
  requests = [];
  engineCalls.length = 0;
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const path = new URL(url, "http://service").pathname;
      requests.push(`${init.method} ${path}`);
      const data = path === "/api/plans/candidates" ? [waiting] : path === "/api/post-dive-reviews" && init.method === "GET" ? [earlier] : null;
      return data === null
        ? new Response(JSON.stringify({ error: { code: "unexpected", message: path } }), { status: 500 })
        : new Response(JSON.stringify({ data }), { status: 200, headers: { "Content-Type": "application/json" } });
    }),
  );
  useAuth.setState({ token: "tok" });
  usePlanStore.setState({ plans: [plan] });
});

afterEach(() => {
  closeReview();
  useReviews.setState({ candidates: null, reviews: null, loading: false, error: null, current: null, openError: null });
  resetPlanStore();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("a review's preview", () => {
  it("compares the plan's schedule with the sample dive, from no answers", async () => {
    await openReview("p1", { preview: true });
    const current = useReviews.getState().current!;
    expect(current).toMatchObject({ planId: "p1", preview: true, status: "open", reportSource: "front-end" });

    const planned = toDisplaySteps(planResult.steps as PlanStep[]);
    expect(current.planned).toEqual(planned);
    expect(current.actual).toEqual(SAMPLE_DIVE.samples);
    // One analysis of both lists; when it fails, the page's rules read the same lists.
    const analyses = engineCalls.filter((c) => c.command === "analyze_adherence");
    expect(analyses).toHaveLength(1);
    expect(analyses[0]!.args).toEqual({ planned, actual: SAMPLE_DIVE.samples });
    expect(current.report).toEqual(frontEndAdherence(planned, SAMPLE_DIVE.samples));

    // Nothing of the diver's is carried in, and the diver's computers say nothing about the sample.
    const sources = new Set(Object.values(current.answers).map((a) => a?.source));
    expect([...sources]).toEqual(["derived"]);
    expect(current.answers.pfo_known).toBeUndefined();
    for (const id of ["dives_today", "consecutive_days", "reverse_profile"]) expect(current.derived[id], id).toBeUndefined();
  });

  it("never saves, leaves the list as it was, and carries nothing into the plan's real review", async () => {
    await openReview("p1", { preview: true });
    const { candidates, reviews } = useReviews.getState();
    const groups = reviewGroups({ candidates, reviews });

    vi.useFakeTimers();
    const answers = { ...useReviews.getState().current!.answers, sleep_quality: { value: 4, source: "diver" as const }, pfo_known: { value: false, source: "diver" as const } };
    setAnswers(answers);
    await vi.advanceTimersByTimeAsync(10_000);
    retrySave();
    await vi.advanceTimersByTimeAsync(10_000);
    vi.useRealTimers();

    expect(requests.filter((r) => !r.startsWith("GET"))).toEqual([]);
    expect(useReviews.getState().current).toMatchObject({ answers, save: { kind: "idle" } });
    expect(useReviews.getState().reviews).toBe(reviews);
    expect(useReviews.getState().candidates).toBe(candidates);
    expect(reviewGroups(useReviews.getState())).toEqual(groups);
    expect(groups.map((g) => g.id)).toEqual(["waiting"]);

    // Leaving forgets it; the real review starts from what the account holds.
    closeReview();
    expect(useReviews.getState().current).toBeNull();
    await openReview("p1");
    const real = useReviews.getState().current!;
    expect(real.preview).toBe(false);
    expect(real.answers.pfo_known).toEqual({ value: true, source: "carried" });
    expect(real.answers.sleep_quality).toBeUndefined();
    expect(real.actual).toEqual([]);
  });

  it("is offered for a plan still waiting for its dive that has a depth to plan", () => {
    const matched = { dive: { id: "d1", diveNumber: 1, startTime: new Date(2026, 2, 5, 9, 20).getTime() / 1000, maxDepthM: 18.2, durationSec: 1800, computerMode: "OC Rec", cnsPercent: null, sampleRateSec: 10, hasProfile: true } };
    const cases: Array<[string, Partial<ReviewCandidate>, boolean]> = [
      ["no dive yet", {}, true],
      ["only a dive without a profile", { suggestions: [{ dive: { ...matched.dive, hasProfile: false } }] }, true],
      ["a dive that does not match", { suggestions: [{ dive: { ...matched.dive, maxDepthM: 60, startTime: 1_000 } }] }, true],
      ["no depth to plan", { maxDepthM: null }, false],
      ["its own dive matched", { runtimeMin: 30, suggestions: [matched] }, false],
    ];
    for (const [what, over, offered] of cases) expect(canPreview(reviewItem({ ...waiting, ...over })), what).toBe(offered);
  });
});

describe("the sample dive", () => {
  it("is one sound recording: from and to the surface, 30 s apart, never ascending faster than 10 m/min", () => {
    const { samples } = SAMPLE_DIVE;
    expect(samples[0]).toEqual({ timeMin: 0, depthM: 0 });
    expect(samples.at(-1)).toEqual({ timeMin: 81.5, depthM: 0 });
    expect(samples.every((s, i) => s.timeMin === i / 2)).toBe(true);
    expect(SAMPLE_DIVE).toMatchObject({ maxDepthM: 39.8, durationMin: 82 });
    const planned = toDisplaySteps(planResult.steps as PlanStep[]);
    expect(frontEndAdherence(planned, samples).peakAscentRateMpm).toBe(9);
  });
});
