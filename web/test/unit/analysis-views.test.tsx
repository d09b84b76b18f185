import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { GfCalibrationView, HybridAnalysisView, SeriesCard } from "../../planner/results/AnalysisViews";
import type { HybridOutput } from "../../planner/results/analysis-model";

// Seeded hybrid answers, with and without the fallback.
const schedule = (label: string, lambda: number, stops = [{ depthM: 6, durationS: 240, controllingModel: "Bühlmann", gasLabel: "50%", bhlCeilingM: 4.2, thalCeilingM: 3.1 }]) => ({
  label,
  lambda,
  totalRuntimeS: 3600,
  totalDecoS: 1200,
  hybridRisk: 0.021,
  stops,
});
const hybrid: HybridOutput = {
  frontier: [schedule("Robust", 0.5), schedule("Fast", 0, []), schedule("Conservative", 1), schedule("Balanced", 0.25)],
  selectedLabel: "Robust",
  buhlmannFinalRisk: 0.03,
  thalmannFinalRisk: 0.015,
  maxModelDisagreementM: 4.2,
  meanModelDisagreementM: 1.3,
  fractionBuhlmannControlled: 0.62,
  fractionThalmannControlled: 0.38,
  fallbackUsed: false,
  solverStats: { labelsCreated: 900, labelsPruned: 700, runtimeMs: 20000, timeoutHit: true },
  timeline: [
    { timeMin: 0, depthM: 0, bhlCeilingM: 0, thalCeilingM: 0 },
    { timeMin: 25, depthM: 45, bhlCeilingM: 9, thalCeilingM: 6 },
    { timeMin: 60, depthM: 0, bhlCeilingM: 0, thalCeilingM: 0 },
  ],
};
const fallback: HybridOutput = { frontier: [], fallbackUsed: true, fallbackReason: "the search found no schedule", solverStats: { timeoutHit: false } };

describe("Hybrid Analysis view", () => {
  it("shows the frontier in its order with tooltips, the selected schedule's stops and TIMEOUT", () => {
    render(<HybridAnalysisView algorithm="hybrid-frontier" output={hybrid} />);
    expect(screen.getByText("Quorvane Frontier · Pareto Analysis")).toBeTruthy();
    const buttons = screen.getAllByRole("button");
    expect(buttons.map((b) => b.querySelector(".frontier-badge")!.textContent)).toEqual(["Fast", "Balanced", "Robust", "Conservative"]);
    expect(buttons[1]!.getAttribute("title")).toBe("λ = 0.25 · click to highlight");
    expect(buttons[0]!.textContent).toContain("No stops");
    expect(screen.getByText("Selected: Robust · Lowest model disagreement")).toBeTruthy();
    expect(screen.getByText("TIMEOUT")).toBeTruthy();
    expect(screen.getByText("62%")).toBeTruthy();
    fireEvent.click(buttons[0]!);
    expect(screen.getByText("No decompression stops in this schedule.")).toBeTruthy();
  });

  it("after a fallback says so and draws no frontier", () => {
    render(<HybridAnalysisView algorithm="hybrid" output={fallback} />);
    expect(screen.getByText("Hybrid OC · Model Divergence Analysis")).toBeTruthy();
    expect(screen.getByText("Hybrid solver used Bühlmann fallback: the search found no schedule")).toBeTruthy();
    expect(screen.getByText("No frontier schedules available.")).toBeTruthy();
    expect(screen.getByText("Hybrid solver fell back to Bühlmann. No frontier data available.")).toBeTruthy();
  });
});

describe("GF Calibration view", () => {
  const stop = (timeMin: number, depthM: number, stepType = "Stop") => ({ timeMin, depthM, stepType });
  it("compares the plan's stops with the reference and stores a typed GF as a manual pair", () => {
    const onGf = vi.fn();
    render(
      <GfCalibrationView
        output={{ fittedGfLow: 0.42, fittedGfHigh: 0.78, ttsDifferenceMin: 1.04, maxDivergenceM: 2.35, searchFitness: 0.4567, thalmannVariant: "VVal79", samplesUsed: 40, samplesDiscarded: 2, rawGfLow: 0.412, rawGfHigh: 0.79, rmseGfError: 0.01234, thalmannSteps: [stop(40, 6, "Ascent"), stop(44, 6)] }}
        manual={false}
        gfLow={40}
        gfHigh={80}
        planSteps={[stop(40, 6, "Ascent"), stop(43, 6), stop(45, 6)]}
        onGf={onGf}
        onReset={() => {}}
      />,
    );
    expect(screen.getByText("Thalmann GF Calibration · Fitted Gradient Factors")).toBeTruthy();
    const row = screen.getByText("6 m").closest("tr")!;
    expect([...row.querySelectorAll("td")].map((td) => td.textContent)).toEqual(["6 m", "5", "4", "+1 min"]);
    expect(screen.getByText("+1.0 min")).toBeTruthy();
    expect(screen.getByText(/Raw \(unclamped\): 41% \/ 79%/).textContent).toContain("(2 discarded)");
    const low = screen.getByLabelText(/GF Low/);
    fireEvent.change(low, { target: { value: "35" } });
    fireEvent.blur(low);
    expect(onGf).toHaveBeenCalledWith({ gfLow: 35 });
  });
});

describe("repetitive-series card", () => {
  it("says the dive begins fully desaturated when the tensions agree at two decimals", () => {
    render(
      <SeriesCard
        series={{
          legs: [
            { index: 0, startOffsetMin: 0, runtimeMin: 52, maxDepthM: 30.04, isPlannedDive: false },
            { index: 1, startOffsetMin: 412, runtimeMin: 48, maxDepthM: 24, surfaceIntervalMin: 360, isPlannedDive: true, entryMaxInertBar: 0.7511, surfaceEquilibriumInertBar: 0.7512, entryCnsPercent: 3.2 },
          ],
          seriesOtu: 88.4,
          longestSurfaceIntervalMin: 360,
        }}
      />,
    );
    expect(screen.getByText("This dive begins fully desaturated.")).toBeTruthy();
    expect(screen.getByText(/This dive follows 1 earlier dive\./)).toBeTruthy();
    expect(screen.getByText("Surface interval 6h 0m")).toBeTruthy();
    expect(screen.getByText("T+6h 52m")).toBeTruthy();
  });
});
