// @vitest-environment node
import { describe, expect, it } from "vitest";
import { type ActualSample, actualList, frontEndAdherence, matchPlanDive, type PlannedPoint } from "../../reviews/adherence";

describe("the plan–dive match", () => {
  const plan = { maxDepthM: 40, runtimeMin: 50, date: "2026-03-05" };
  const at = (y: number, m: number, d: number) => new Date(y, m - 1, d, 10, 0).getTime() / 1000;

  it("counts each criterion once and labels the confidence", () => {
    const cases: Array<[string, { maxDepthM: number; durationMin: number; startTime: number }, number, boolean, string]> = [
      ["all three", { maxDepthM: 42, durationMin: 55, startTime: at(2026, 3, 5) }, 1, true, "Strong match"],
      ["another day", { maxDepthM: 42, durationMin: 55, startTime: at(2026, 3, 6) }, 2 / 3, true, "Likely match"],
      ["only the day", { maxDepthM: 20, durationMin: 20, startTime: at(2026, 3, 5) }, 1 / 3, false, "Weak match"],
      ["nothing", { maxDepthM: 20, durationMin: 20, startTime: at(2026, 4, 1) }, 0, false, "Unmatched"],
    ];
    for (const [what, dive, confidence, matched, label] of cases) {
      expect(matchPlanDive(plan, dive), what).toMatchObject({ confidence, matched, label });
    }
    expect(matchPlanDive(plan, { maxDepthM: 42, durationMin: 55, startTime: at(2026, 3, 5) }).reasons).toEqual([
      "Max depth within 2 m",
      "Runtime is a close match",
      "Dived on the day the plan is dated",
    ]);
    // 3 m counts where 15 % of a shallow plan is less.
    expect(matchPlanDive({ maxDepthM: 10, runtimeMin: null, date: null }, { maxDepthM: 13, durationMin: null, startTime: null })).toMatchObject({
      confidence: 1,
      label: "Strong match",
    });
    expect(matchPlanDive({ maxDepthM: null, runtimeMin: null, date: null }, { maxDepthM: 13, durationMin: 5, startTime: 0 }).label).toBe("Unmatched");
  });
});

describe("the actual list", () => {
  it("reads ppO₂ in hundredths as bar and times from the sample interval", () => {
    const samples = Array.from({ length: 7 }, (_, k) => ({ depth: 100 + k, ppo2: 130 }));
    const list = actualList(samples, 10);
    expect(list[6]).toEqual({ timeMin: 1, depthM: 10.6, ppo2Bar: 1.3 });
    expect(actualList([{ avg_ppo2: 1.21, ppo2: 140, temp: "x", temperature: 18, o2_percent: 32, he_percent: 0 }, {}], null)).toEqual([
      { timeMin: 0, depthM: 0, ppo2Bar: 1.21, tempC: 18, o2Percent: 32, hePercent: 0 },
      { timeMin: 10 / 60, depthM: 0 },
    ]);
  });
});

describe("adherence computed in the page", () => {
  // 30 m for 20 min, ascent to a 6 m stop of two 3-minute steps, surface at 30 min.
  const planned: PlannedPoint[] = [
    { time: 0, depth: 0, type: "level" },
    { time: 3, depth: 30, type: "descent" },
    { time: 20, depth: 30, type: "level" },
    { time: 23, depth: 6, type: "ascent" },
    { time: 26, depth: 6, type: "stop" },
    { time: 29, depth: 6, type: "stop" },
    { time: 30, depth: 0, type: "ascent" },
  ];
  /** Descent at 10 m/min, the bottom, an ascent at 6 m/min and 1.5 min at 6 m; samples every 30 s. */
  function flown(deepest = 30): ActualSample[] {
    const out: ActualSample[] = [];
    const add = (t: number, d: number) => out.push({ timeMin: t, depthM: d });
    for (let t = 0; t <= 3; t += 0.5) add(t, 10 * t);
    for (let t = 3.5; t <= 20; t += 0.5) add(t, t === 10 ? deepest : 30);
    for (let k = 1; k <= 7; k++) add(20 + k / 2, 30 - 3 * k);
    for (const t of [24, 24.5, 25]) add(t, 6);
    add(25.5, 3);
    add(26, 0);
    return out;
  }

  it("reports a short stop and takes 3 points a missing minute from the score", () => {
    const report = frontEndAdherence(planned, flown());
    expect(report.stops).toEqual([{ depthM: 6, plannedMin: 6, actualMin: 1.5 }]);
    expect(report.differences.find((d) => d.id === "stop_short_6")).toEqual({
      id: "stop_short_6",
      severity: "warn",
      title: "6 m stop was short",
      detail: "Planned 6 min at 6 m, but about 1.5 min was recorded there.",
    });
    expect(report).toMatchObject({ descentDelayMin: 0, maxDepthDeltaM: 0, runtimeDeltaMin: -4, peakAscentRateMpm: 6 });
    // Only the depth deviation and the short stop (13.5) take points.
    expect(report.adherenceScore).toBe(Math.round(100 - Math.min(30, 4 * report.meanDepthDeviationM) - 13.5));
    expect(report.differences.map((d) => d.severity)).toEqual(["warn", "warn"]);
    expect(report.differences.map((d) => d.id)).toEqual(["runtime_short", "stop_short_6"]);
  });

  it("flags a dive 2.0 m deeper than the plan, but not 1.9 m", () => {
    const ids = (deepest: number) => frontEndAdherence(planned, flown(deepest)).differences.map((d) => d.id);
    expect(ids(31.9)).not.toContain("depth_exceeded");
    const deeper = frontEndAdherence(planned, flown(32)).differences.find((d) => d.id === "depth_exceeded");
    expect(deeper).toMatchObject({ severity: "warn", title: "Went deeper than planned", detail: "Your maximum depth was 2.0 m past the plan (32 m vs 30 m planned), increasing decompression obligation." });
  });

  it("says the dive tracked the plan when it did", () => {
    const exact: ActualSample[] = [];
    for (let t = 0; t <= 30; t += 0.5) {
      const d = t <= 3 ? 10 * t : t <= 20 ? 30 : t <= 23 ? 30 - 8 * (t - 20) : t <= 29 ? 6 : 6 - 6 * (t - 29);
      exact.push({ timeMin: t, depthM: d });
    }
    const report = frontEndAdherence(planned, exact);
    expect(report.differences.map((d) => d.id)).toEqual(["on_plan"]);
    expect(report).toMatchObject({ adherenceScore: 100, withinPlanFraction: 1, peakAscentRateMpm: 8 });
  });
});
