import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { NARROW_QUERY } from "../../kit/ui/layout";
import { PlanReview } from "../../planner/results/PlanReview";
import { ProfileChart } from "../../kit/results/ProfileChart";
import { toDisplaySteps } from "../../kit/results/display-steps";
import { airPlan, answers, ccrPlan, noResults, resultsOf, trimixPlan } from "../fixtures/results-plans";
import { setMediaMatches } from "./setup";
import type { PlanRecord } from "@quorvane/contract";
import { PlanReviewScreen } from "../../planner/results/PlanReviewScreen";
import { usePlanStore } from "../../kit/plans/plan-store";
import type { ScenarioSet } from "../../kit/results/types";
import { seededScenarioSet } from "../fixtures/scenarios";
import { GasesSection } from "../../planner/editor/GasesSection";

const tabNames = () => screen.getAllByRole("tab").map((t) => t.textContent);

describe("review layout", () => {
  it("starts on the Overview on a wide screen, with the verdict and the chart's text alternative", () => {
    render(<PlanReview plan={trimixPlan} results={resultsOf(answers.trimix)} onRetry={() => {}} />);
    expect(tabNames()).toEqual(["Overview", "Schedule", "Gas Consumption", "Tissue Saturation", "Settings"]);
    expect(screen.getByRole("tab", { name: "Overview" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText(/Decompression dive/).textContent).toBe(
      "1 critical warning open. Decompression dive: first stop at 33 m, 64 min to surface.",
    );
    expect(screen.getByRole("img").getAttribute("aria-label")).toBe(
      // Each gas by the name the diver gave it, as the schedule and the gas cards call it.
      "Dive profile. Max depth 60 m, runtime 92 min. Gases: Tx 18/45, EAN50, Oxygen. Includes a decompression ceiling. Use the left and right arrow keys to read values.",
    );
    expect(screen.getByTitle("1 critical warning, 2 advisories").textContent).toBe("1 Critical · 2 more");
    expect(screen.getByText("Max Depth").nextSibling?.textContent).toBe("60.0 m");
  });

  it("keeps three tabs and More on a narrow screen, and offers Retry after a planner error", () => {
    setMediaMatches([NARROW_QUERY]);
    const retry = vi.fn();
    render(<PlanReview plan={trimixPlan} results={resultsOf(answers.trimix, { planError: "Use at least one cylinder." })} onRetry={retry} />);
    expect(tabNames()).toEqual(["Schedule", "Gas", "Graph", "More"]);
    expect(screen.getByRole("tab", { name: "Schedule" }).getAttribute("aria-selected")).toBe("true");
    const bar = screen.getByLabelText("Plan figures");
    expect(within(bar).getAllByText("?")).toHaveLength(3);
    expect(screen.getByRole("alert").textContent).toContain("Planner error: Use at least one cylinder.");
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(retry).toHaveBeenCalledOnce();
    fireEvent.click(screen.getByRole("tab", { name: "More" }));
    expect(screen.getAllByRole("menuitem").map((m) => m.textContent)).toEqual(["Tissues", "Settings"]);
  });

  it("returns to the starting view when the algorithm's own tab goes away", () => {
    const hybrid = { ...airPlan, config: { ...airPlan.config, algorithm: "hybrid" } };
    const { rerender } = render(<PlanReview plan={hybrid} results={resultsOf(answers.air)} onRetry={() => {}} />);
    fireEvent.click(screen.getByRole("tab", { name: "Hybrid Analysis" }));
    rerender(<PlanReview plan={airPlan} results={resultsOf(answers.air)} onRetry={() => {}} />);
    expect(screen.getByRole("tab", { name: "Overview" }).getAttribute("aria-selected")).toBe("true");
  });

  it("blanks the header figures without a primary gas and says when it computes", () => {
    const noBottom = { ...airPlan, gasMixes: [{ ...airPlan.gasMixes[0]!, useType: "Deco Gas" }] };
    render(<PlanReview plan={noBottom} results={noResults({ planLoading: true })} onRetry={() => {}} />);
    expect(screen.getByRole("status").textContent).toBe("Computing dive plan…");
    expect(screen.queryByText("· Planned")).toBeNull();
    expect(screen.queryByText("Demo")).toBeNull();
  });

  it("heads the review with the focused scenario's own figures, or says it has none", () => {
    const set = seededScenarioSet as unknown as ScenarioSet;
    const header = () => document.querySelector(".review-header")!.textContent;
    const { unmount } = render(<PlanReview plan={ccrPlan} results={resultsOf(answers.ccr, { bailoutOutput: set as never, selectedBailoutId: "l40:lost-1" })} onRetry={() => {}} />);
    // The plan itself runs 148 min; the scenario bails at 25 min with 52 min to surface.
    expect(header()).toMatch(/^Runtime 77 minTTS 52 min· Bailout/);
    unmount();
    const none = { ...set.lossOfDeco![0]!, id: "deco:none", output: { steps: [], summary: { ...set.lossOfDeco![0]!.output.summary!, unresolvable: { detail: "No gas is left to breathe." } }, warnings: [] } };
    render(<PlanReview plan={ccrPlan} results={resultsOf(answers.ccr, { bailoutOutput: { ...set, lossOfDeco: [none] } as never, selectedBailoutId: "deco:none" })} onRetry={() => {}} />);
    expect(header()).toMatch(/^Runtime -TTS -· Loss of deco · no schedule/);
  });

  it("draws a marked demo profile before any plan was computed", () => {
    render(<PlanReview plan={airPlan} results={noResults()} onRetry={() => {}} />);
    expect(screen.getByText("Demo")).toBeTruthy();
    expect(screen.getByText("Runtime").parentElement?.textContent).toBe("Runtime -");
  });
});

describe("schedule view", () => {
  it("remembers the preset for every plan", () => {
    const { unmount } = render(<PlanReview plan={airPlan} results={resultsOf(answers.air)} onRetry={() => {}} />);
    fireEvent.click(screen.getByRole("tab", { name: "Schedule" }));
    expect(screen.getByRole("radio", { name: "Slate" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(screen.getByRole("radio", { name: "Advanced" }));
    expect(localStorage.getItem("quorvane.scheduleView")).toBe("advanced");
    unmount();
    render(<PlanReview plan={trimixPlan} results={resultsOf(answers.trimix)} onRetry={() => {}} />);
    fireEvent.click(screen.getByRole("tab", { name: "Schedule" }));
    expect(screen.getByRole("radio", { name: "Advanced" }).getAttribute("aria-checked")).toBe("true");
    expect(screen.getAllByRole("columnheader").map((h) => h.textContent?.replace(/ \(.*\)$/, ""))).toEqual([
      "Depth", "Phase", "Time", "Runtime", "Gas", "ppO₂", "ppN₂", "ppHe", "fO₂", "fN₂", "fHe", "Density", "END", "Ceiling", "CNS", "OTU",
    ]);
    const flagged = screen.getAllByTitle(/Switching to 100% at 6 m/);
    expect(flagged[0]!.textContent).toBe("▲ 1.62 (Switching to 100% at 6 m puts oxygen pressure at 1.62 bar, past the 1.6 ceiling)");
  });

  it("falls back to the slate for an unknown stored preset and raises the full-screen event", () => {
    localStorage.setItem("quorvane.scheduleView", "poster");
    const seen: unknown[] = [];
    const listener = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener("quorvane:fullscreen", listener);
    render(<PlanReview plan={airPlan} results={resultsOf(answers.air)} onRetry={() => {}} />);
    fireEvent.click(screen.getByRole("tab", { name: "Schedule" }));
    expect(screen.getByRole("radio", { name: "Slate" }).getAttribute("aria-checked")).toBe("true");
    expect(screen.getAllByRole("columnheader").map((h) => h.textContent?.replace(/ \(.*\)$/, ""))).toEqual(["Depth", "Time", "Runtime", "Gas", "Waypoint / Turn"]);
    fireEvent.click(screen.getByRole("button", { name: "Fullscreen" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Close" }));
    window.removeEventListener("quorvane:fullscreen", listener);
    expect(seen).toEqual([{ open: true }, { open: false }]);
  });
});

describe("gases by the names the diver gave them", () => {
  it("calls each gas of the schedule by its name", () => {
    render(<PlanReview plan={trimixPlan} results={resultsOf(answers.trimix)} onRetry={() => {}} />);
    fireEvent.click(screen.getByRole("tab", { name: "Schedule" }));
    fireEvent.click(screen.getByRole("radio", { name: "Basic" }));
    const gasColumn = screen.getAllByRole("columnheader").findIndex((h) => h.textContent === "Gas");
    const names = screen.getAllByRole("row").slice(1).map((r) => r.querySelectorAll("td")[gasColumn]!.textContent);
    expect([...new Set(names)]).toEqual(["OC Tx 18/45", "OC EAN50", "OC Oxygen"]);
  });

  it("puts the planner's note on the card of a gas it never breathes", () => {
    const record = { id: "p1", meta: { name: "Trimix 60 m", date: "", time: "", location: "", notes: "" }, ...trimixPlan } as unknown as PlanRecord;
    const note = "100% is never breathed: its MOD at 1.60 bar is 5 m, shallower than the 6 m last stop. Use a 3 m last stop, or a 1.62 bar limit for this gas.";
    usePlanStore.setState({ planWarnings: [{ severity: "Info", code: "decoGasNeverBreathed", message: note, timeMin: null, scope: { kind: "primary" } }] });
    render(<GasesSection plan={record} owner readOnlyNote="" deepestM={60} env={{ waterType: "salt", altitudeM: 0 }} analyses={{}} />);
    const oxygen = screen.getByRole("article", { name: "Oxygen" });
    expect(within(oxygen).getByText(note)).toBeTruthy();
    expect(within(oxygen).getByText("Check limits")).toBeTruthy();
    expect(within(screen.getByRole("article", { name: "EAN50" })).queryByText(note)).toBeNull();
  });
});

describe("gas consumption and settings views", () => {
  it("shows the rebreather's closed-circuit requirements", () => {
    render(<PlanReview plan={ccrPlan} results={resultsOf(answers.ccr)} onRetry={() => {}} />);
    fireEvent.click(screen.getByRole("tab", { name: "Gas Consumption" }));
    expect(screen.getByText("Working SAC: 20 L/min · Deco SAC: 20 L/min")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Closed circuit" })).toBeTruthy();
    // The diluent by its gas's name in the plan, as the schedule's "CC Dil 10/60" calls it.
    expect(screen.getAllByRole("article").map((a) => a.getAttribute("aria-label"))).toEqual(["O₂", "Dil 10/60"]);
  });

  it("lists the plan's levels, gases and parameter groups", () => {
    render(<PlanReview plan={trimixPlan} results={resultsOf(answers.trimix)} onRetry={() => {}} />);
    fireEvent.click(screen.getByRole("tab", { name: "Settings" }));
    expect(screen.queryByText(/Decompression dive/)).toBeNull();
    expect(screen.getByText("Tx 18/45").closest("tr")?.textContent).toBe("Tx 18/451845Bottom Gas-2× 12 L232 bar");
    expect(screen.getByText("GF Low/High").nextSibling?.textContent).toBe("30/80");
  });
});

describe("profile chart", () => {
  it("takes the new theme's colours when the theme changes", () => {
    const root = document.documentElement;
    root.style.setProperty("--gas-blue", "#111111");
    render(<ProfileChart steps={toDisplaySteps(answers.air.steps)} />);
    const line = () => document.querySelector(".chart-depth")!.getAttribute("stroke");
    expect(line()).toBe("#111111");
    root.style.setProperty("--gas-blue", "#222222");
    act(() => {
      window.dispatchEvent(new CustomEvent("quorvane:themechange", { detail: "light" }));
    });
    expect(line()).toBe("#222222");
    root.style.removeProperty("--gas-blue");
  });

  it("reads points with the arrow keys, Home, End and Escape", () => {
    render(<ProfileChart steps={toDisplaySteps(answers.air.steps)} />);
    const plot = screen.getByRole("img");
    const readout = () => document.querySelector(".chart-readout")!.textContent;
    fireEvent.keyDown(plot, { key: "ArrowRight" });
    expect(readout()).toBe("RUNTIME 0:00DEPTH 0.0 mCEILING -GAS air OC");
    fireEvent.keyDown(plot, { key: "ArrowRight" });
    expect(readout()).toBe("RUNTIME 0:54DEPTH 18.0 mCEILING -GAS air OC");
    fireEvent.keyDown(plot, { key: "End" });
    expect(readout()).toContain("RUNTIME 28:34");
    fireEvent.keyDown(plot, { key: "Escape" });
    expect(readout()).toBe("");
  });

  it("has a plain text alternative without data", () => {
    render(<ProfileChart steps={[]} />);
    expect(screen.getByRole("img").getAttribute("aria-label")).toBe("Dive profile, no data.");
  });
});

describe("review of the open plan in the plan store", () => {
  const record = { id: "p1", meta: { name: "Trimix 60 m", date: "", time: "", location: "", notes: "" }, ...trimixPlan } as unknown as PlanRecord;

  it("draws the store's results and retries through runPlan", () => {
    const runPlan = vi.fn(async () => {});
    usePlanStore.setState({
      plans: [record],
      activePlanId: "p1",
      plannerSteps: answers.trimix.steps as never,
      planSummary: answers.trimix.summary as never,
      planWarnings: answers.trimix.warnings as never,
      planError: "The engine took too long to answer.",
      runPlan,
    });
    render(<PlanReviewScreen />);
    expect(screen.getByText(/Decompression dive/).textContent).toBe("1 critical warning open. Decompression dive: first stop at 33 m, 64 min to surface.");
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(runPlan).toHaveBeenCalledOnce();
  });

  it("shows the stored summary until the plan is computed again, blank with a gas-set finding", () => {
    usePlanStore.setState({ plans: [{ ...record, summary: { totalRuntimeMin: 92, ttsMin: 64 } }], activePlanId: "p1", plannerSteps: [], planSummary: null, planWarnings: [], planError: null, gasSetFinding: null });
    const { unmount } = render(<PlanReviewScreen />);
    expect(screen.getByText("Runtime").parentElement?.textContent).toBe("Runtime 92 min");
    unmount();
    usePlanStore.setState({ gasSetFinding: "No gas is breathable at 60 m." });
    render(<PlanReviewScreen />);
    expect(screen.getByText("Runtime").parentElement?.textContent).toBe("Runtime ");
    expect(screen.getByTitle("1 critical warning").textContent).toBe("1 Critical");
  });
});
