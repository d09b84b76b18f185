import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { cellPaint, rowHeight, timeTicks, tissueHeader, tissueMessage, tissueSteps, tissueTextAlternative, type TissueSource } from "../../planner/results/tissue-model";
import { TissueView } from "../../planner/results/TissueView";
import { seededScenarioTissues, tissueStep } from "../fixtures/scenarios";

const theme = { low: "#000000", mid: "#808080", high: "#ffffff" };
const source = (over: Partial<TissueSource> = {}): TissueSource => ({
  scenarioLabel: "All cylinders",
  unresolvable: null,
  steps: [],
  answered: false,
  loading: false,
  error: null,
  connectionLost: false,
  computed: true,
  algorithmName: "Bühlmann ZHL-16C",
  ...over,
});

describe("tissue view model", () => {
  it.each([
    [16, 18],
    [9, 18],
    [8, 28],
    [5, 28],
    [3, 40],
  ])("%i compartments → rows %i px", (n, px) => expect(rowHeight(n)).toBe(px));

  it("ticks every 5, 10, 20 or 30 min by the dive's length", () => {
    expect(timeTicks(60)).toEqual([0, 10, 20, 30, 40, 50, 60]);
    expect(timeTicks(30)).toEqual([0, 5, 10, 15, 20, 25, 30]);
    expect(timeTicks(150).at(1)).toBe(20);
    expect(timeTicks(151).at(1)).toBe(30);
  });

  it("colours 0 → 50 → 100 % from low through middle to high, clamped, and hatches above 100 % in the over colour", () => {
    expect(cellPaint(-10, theme)).toEqual({ fill: "#000000", hatched: false });
    expect(cellPaint(25, theme).fill).toBe("#404040");
    expect(cellPaint(50, theme).fill).toBe("#808080");
    expect(cellPaint(100, theme)).toEqual({ fill: "#ffffff", hatched: false });
    expect(cellPaint(105, theme)).toEqual({ fill: "var(--tissue-over)", hatched: true });
  });

  it("takes the leading value from the step's limit use, else the controlling, else the leading compartment", () => {
    const rows = tissueStep(10, 30, [80, 60, 40], 1).tissues;
    const steps = tissueSteps([
      { timeMin: 0, depthM: 0 },
      { timeMin: 10, depthM: 30, tissues: rows, limitUsedPercent: 72 },
      { timeMin: 20, depthM: 30, tissues: rows },
      { timeMin: 30, depthM: 30, tissues: rows.map((r) => ({ ...r, isControlling: false })) },
    ]);
    expect(steps.map((s) => s.leading)).toEqual([72, 60, 60]);
  });

  it("writes the header and the text alternative, naming the MPTT limit on Thalmann", () => {
    expect(tissueHeader({ algorithm: "thalmann" })).toBe("Thalmann VVal-79 · MPTT LIMIT");
    expect(tissueHeader({ algorithm: "buhlmann", gfLow: 40, gfHigh: 75 })).toBe("Bühlmann ZHL-16C · GF 40/75");
    expect(tissueHeader({ algorithm: "legacy", gfLow: 30, gfHigh: 80 })).toBe("This algorithm · GF 30/80");
    const steps = tissueSteps(seededScenarioTissues("o5:all").steps);
    expect(tissueTextAlternative(steps, true)).toBe(
      "Tissue saturation heat map over 60 min, 5 compartments. Peak load C1 at 105 % of its MPTT limit, at 40 min, over the limit. Use the left and right arrow keys to read each minute, or open the table.",
    );
    expect(tissueTextAlternative(steps, false)).toContain("of its M-value");
    expect(tissueTextAlternative([], false)).toBe("Tissue saturation, no data.");
  });

  it("says why there is no map", () => {
    expect(tissueMessage(source({ loading: true }))).toBe("Computing tissue loading for All cylinders...");
    expect(tissueMessage(source({ error: "Unknown scenario" }))).toBe("Could not compute tissue loading for All cylinders: Unknown scenario");
    expect(tissueMessage(source({ error: "Failed to fetch", connectionLost: true }))).toBe(
      "Tissue loading for All cylinders is computed on Quorvane's servers, so it needs a connection. Its profile, schedule and gas figures above are already computed and stay available.",
    );
    expect(tissueMessage(source({ answered: true }))).toBe(
      "Bühlmann ZHL-16C reports no per-compartment loading, so All cylinders has no saturation graph. Its schedule, gas and profile above are unaffected.",
    );
    expect(tissueMessage(source())).toBe("Select All cylinders again to compute its tissue loading.");
    expect(tissueMessage(source({ unresolvable: "Ceiling never clears" }))).toBe("Ceiling never clears");
    expect(tissueMessage(source({ scenarioLabel: null, algorithmName: "Quorvane Frontier" }))).toBe(
      "Quorvane Frontier reports no per-compartment loading, so this plan has no saturation graph. Plan it on Bühlmann or Thalmann to see how each compartment loads and offgasses.",
    );
    expect(tissueMessage(source({ scenarioLabel: null, computed: false }))).toBe("Run the plan to see how each tissue compartment loads and offgasses.");
  });
});

describe("heat map", () => {
  it("draws one row per compartment at the row height, 105 % hatched in the over colour", () => {
    const steps = tissueSteps(seededScenarioTissues("o5:all").steps);
    const { container } = render(<TissueView header="Thalmann VVal-79 · MPTT LIMIT" message={null} steps={steps} thalmann />);
    expect(screen.getByRole("img").getAttribute("aria-label")).toContain("MPTT limit");
    expect(screen.getByText("Leading compartment, % of MPTT window")).toBeTruthy();
    const cells = container.querySelectorAll("g[data-saturation]");
    expect(cells).toHaveLength(20);
    const over = container.querySelector('g[data-saturation="105"]')!;
    expect((over.querySelector("rect") as SVGRectElement).style.fill).toBe("var(--tissue-over)");
    expect(over.querySelector(".tissue-hatch")).not.toBeNull();
    expect(over.querySelector("rect")!.getAttribute("height")).toBe("28");
    expect([...container.querySelectorAll(".tissue-tick")].map((t) => t.textContent)).toEqual(["0", "10", "20", "30", "40", "50", "60"]);
  });
});
