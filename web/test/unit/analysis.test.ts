// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  ascentStartMin,
  disagreementTone,
  duration,
  fallbackLine,
  frontierButtons,
  riskBars,
  selectedLine,
  seriesIntro,
  seriesVerdict,
  solverLine,
  stopComparison,
  ttsDelta,
  type HybridOutput,
  type StopStep,
} from "../../planner/results/analysis-model";
import type { StepType } from "../../kit/results/types";

const schedule = (label: string, lambda: number) => ({
  label,
  lambda,
  totalRuntimeS: 3720,
  totalDecoS: 1500,
  hybridRisk: 0.01234,
  stops: [{ depthM: 6, durationS: 480, controllingModel: "Thalmann" }],
});

describe("hybrid analysis", () => {
  const out: HybridOutput = {
    frontier: [schedule("Conservative", 1), schedule("Robust", 0.75), schedule("Fast", 0), schedule("Balanced", 0.25)],
    selectedLabel: "Balanced",
    buhlmannFinalRisk: 0.0004,
    thalmannFinalRisk: 0.0002,
    solverStats: { labelsCreated: 1200, labelsPruned: 800, runtimeMs: 45, timeoutHit: true },
  };

  it("orders the frontier Fast, Balanced, Robust, Conservative whatever the answer's order", () => {
    const buttons = frontierButtons(out, 20);
    expect(buttons.map((b) => b.label)).toEqual(["Fast", "Balanced", "Robust", "Conservative"]);
    expect(buttons[1]).toMatchObject({ total: "82 min total", deco: "25 min deco", risk: "0.012 risk", tooltip: "λ = 0.25 · click to highlight", selected: true });
    expect(buttons[1]!.stops).toEqual([{ text: "6m 8min", model: "Thalmann" }]);
    expect(selectedLine("Balanced")).toBe("Selected: Balanced · Best time/risk trade-off");
  });

  it("totals a schedule as the dive's runtime: the ascent's start plus the schedule's time from there to the surface", () => {
    // A legacy hybrid dive of 77 min whose ascent starts at 26.5 min; the Fast schedule takes 3,030 s from there.
    const steps: StopStep[] = [
      { timeMin: 0, depthM: 0, stepType: "Level" },
      { timeMin: 1.5, depthM: 30, stepType: "Descent" },
      { timeMin: 26.5, depthM: 30, stepType: "Level" },
      { timeMin: 29.5, depthM: 21, stepType: "Ascent" },
      { timeMin: 77, depthM: 0, stepType: "Ascent" },
    ];
    expect(ascentStartMin(steps)).toBe(26.5);
    const fast = { frontier: [{ ...schedule("Fast", 0), totalRuntimeS: 3030 }], selectedLabel: "Fast" };
    expect(frontierButtons(fast, ascentStartMin(steps))[0]!.total).toBe("77 min total");
    expect(frontierButtons(fast, ascentStartMin([]))[0]!.total).toBe("- min total");
  });

  it("scales the risk bars to the larger risk, at least 0.001, and flags a timeout", () => {
    expect(riskBars(out).map((b) => [b.label, b.value, b.share])).toEqual([
      ["Bühlmann", "0.000", 0.4],
      ["Thalmann", "0.000", 0.2],
    ]);
    expect(riskBars({ ...out, buhlmannFinalRisk: 0.02, thalmannFinalRisk: 0.01 }).map((b) => b.share)).toEqual([1, 0.5]);
    // The placeholders of a fallback are no measurement.
    expect(riskBars({ frontier: [], fallbackUsed: true, buhlmannFinalRisk: 0, thalmannFinalRisk: 0 }).map((b) => [b.value, b.share])).toEqual([
      ["-", 0],
      ["-", 0],
    ]);
    expect(solverLine(out)).toEqual(["Solver: 1200 labels", "800 pruned", "45 ms", "TIMEOUT"]);
    expect(solverLine({ solverStats: { labelsCreated: 1, labelsPruned: 0, runtimeMs: 2, timeoutHit: false } })).not.toContain("TIMEOUT");
  });

  it("words the fallback and the disagreement tones", () => {
    expect(fallbackLine({ fallbackUsed: true, fallbackReason: "no feasible schedule" })).toBe("Hybrid solver used Bühlmann fallback: no feasible schedule");
    expect(fallbackLine({ fallbackUsed: true })).toBe("Hybrid solver used Bühlmann fallback.");
    expect([disagreementTone(6.1), disagreementTone(6), disagreementTone(3.1), disagreementTone(3)]).toEqual(["warning", "caution", "caution", null]);
  });
});

describe("GF calibration", () => {
  const stop = (timeMin: number, depthM: number, stepType: StepType = "Stop"): StopStep => ({ timeMin, depthM, stepType });

  it("sums consecutive stops per depth and compares fitted with Thalmann", () => {
    const plan = [stop(30, 40, "Level"), stop(33, 9, "Ascent"), stop(36, 9), stop(37, 6, "Ascent"), stop(40, 6), stop(42, 6), stop(43, 0, "Ascent")];
    const thal = [stop(30, 40, "Level"), stop(34, 12, "Ascent"), stop(35, 12), stop(36, 9, "Ascent"), stop(39, 9), stop(39.5, 6, "Ascent"), stop(43.5, 6)];
    expect(stopComparison(plan, thal)).toEqual([
      { depth: "12 m", fitted: "-", thalmann: "1", difference: "-" },
      { depth: "9 m", fitted: "3", thalmann: "3", difference: "=" },
      { depth: "6 m", fitted: "5", thalmann: "4", difference: "+1 min" },
    ]);
  });

  it("counts 3.02 against 3 as equal and writes a shorter plan stop with its sign", () => {
    expect(stopComparison([stop(10, 6, "Ascent"), stop(13.02, 6)], [stop(10, 6, "Ascent"), stop(13, 6)])[0]!.difference).toBe("=");
    expect(stopComparison([stop(10, 6, "Ascent"), stop(12, 6)], [stop(10, 6, "Ascent"), stop(13.5, 6)])[0]!.difference).toBe("-1.5 min");
    expect(stopComparison([], [])).toEqual([]);
    expect([ttsDelta(2.04), ttsDelta(-1.26), ttsDelta(0)]).toEqual(["+2.0 min", "-1.3 min", "0.0 min"]);
  });
});

describe("repetitive series", () => {
  it("begins fully desaturated when both tensions show the same two decimals", () => {
    expect(seriesVerdict({ index: 1, entryMaxInertBar: 0.7511, surfaceEquilibriumInertBar: 0.7512 })).toBe("This dive begins fully desaturated.");
    expect(seriesVerdict({ index: 1, entryMaxInertBar: 0.9, surfaceEquilibriumInertBar: 0.7512 })).toBe(
      "This dive does not begin fresh: residual loading carried over from earlier dives is why the schedule is longer.",
    );
  });

  it("counts the earlier dives and writes durations", () => {
    expect(seriesIntro(1)).toBe("This dive follows 1 earlier dive. Tissue loading and O₂ exposure carry over across the surface intervals below.");
    expect(seriesIntro(2)).toContain("2 earlier dives.");
    expect([duration(45), duration(60), duration(135)]).toEqual(["45 min", "1h 0m", "2h 15m"]);
  });
});
