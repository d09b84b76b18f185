import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { GfCalibrationView, HybridAnalysisView, SeriesCard } from "../../planner/results/AnalysisViews";
import { fallback, gfCalibration, gfPlanSteps, hybrid, hybridSteps } from "../fixtures/analysis";

describe("Hybrid Analysis view", () => {
  it("shows the frontier in its order with tooltips, the selected schedule's stops and TIMEOUT", () => {
    render(<HybridAnalysisView algorithm="hybrid-frontier" output={hybrid} steps={hybridSteps} />);
    expect(screen.getByText("Quorvane Frontier · Pareto Analysis")).toBeTruthy();
    const buttons = screen.getAllByRole("button");
    expect(buttons.map((b) => b.querySelector(".frontier-badge")!.textContent)).toEqual(["Fast", "Balanced", "Robust", "Conservative"]);
    expect(buttons[1]!.getAttribute("title")).toBe("λ = 0.25 · click to highlight");
    expect(buttons[0]!.textContent).toContain("No stops");
    // The ascent starts at 25 min and each schedule takes 60 min from there.
    expect(buttons[0]!.textContent).toContain("85 min total");
    expect(screen.getByText("Selected: Robust · Lowest model disagreement")).toBeTruthy();
    expect(screen.getByText("TIMEOUT")).toBeTruthy();
    expect(screen.getByText("62%")).toBeTruthy();
    // The stop's ceilings are those on arrival, as the engine writes them.
    const stop = screen.getByText("Buhlmann", { selector: "td" }).closest("tr")!;
    expect([...stop.querySelectorAll("td")].map((td) => td.textContent)).toEqual(["6 m", "4 min", "50%", "4.2 m", "3.1 m", "Buhlmann"]);
    // The chart reads time and depth off its axes.
    const chart = screen.getByRole("img");
    expect([...chart.querySelectorAll(".ceiling-axis text")].map((t) => t.textContent)).toEqual(["0", "10", "20", "30", "40", "50", "60", "0", "10", "20", "30", "40", "Time (min)", "Depth (m)"]);
    fireEvent.click(buttons[0]!);
    expect(screen.getByText("No decompression stops in this schedule.")).toBeTruthy();
  });

  it("under Hybrid OC, which flies its own schedule, names the row the frontier's pick and never the selected plan", () => {
    render(<HybridAnalysisView algorithm="hybrid" output={hybrid} steps={hybridSteps} />);
    expect(screen.getByText("Hybrid OC · Model Divergence Analysis")).toBeTruthy();
    expect(screen.queryByText(/^Selected:/)).toBeNull();
    screen.getByText("Frontier's pick: Robust · Lowest model disagreement. The plan does not fly it: its own schedule is on the Schedule tab.");
    screen.getByRole("heading", { name: "Decompression stops of the frontier's Robust schedule (not the plan's)" });
  });

  it("after a fallback says so, draws no frontier and shows no figure of a schedule it does not have", () => {
    const placeholders = { ...fallback, selectedLabel: "Balanced", buhlmannFinalRisk: 0, thalmannFinalRisk: 0, maxModelDisagreementM: 0, meanModelDisagreementM: 0, fractionBuhlmannControlled: 0.5, fractionThalmannControlled: 0.5 };
    const { container } = render(<HybridAnalysisView algorithm="hybrid" output={placeholders} steps={[]} />);
    expect(screen.getByText("Hybrid OC · Model Divergence Analysis")).toBeTruthy();
    expect(screen.getByText("Hybrid solver used Bühlmann fallback: the search found no schedule")).toBeTruthy();
    expect(screen.getByText("No frontier schedules available.")).toBeTruthy();
    expect(screen.getByText("Hybrid solver fell back to Bühlmann. No frontier data available.")).toBeTruthy();
    expect(screen.queryByText(/^Selected:/)).toBeNull();
    expect([...container.querySelectorAll(".results-figure dd, .risk-bar > span:last-child")].map((e) => e.textContent)).toEqual(["-", "-", "-", "-", "-", "-"]);
  });
});

describe("GF Calibration view", () => {
  it("compares the plan's stops with the reference and stores a typed GF as a manual pair", () => {
    const onGf = vi.fn();
    render(
      <GfCalibrationView
        output={gfCalibration}
        manual={false}
        gfLow={40}
        gfHigh={80}
        planSteps={gfPlanSteps}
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
