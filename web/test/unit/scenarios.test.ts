import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { focusedScenario } from "../../kit/results/focus";
import {
  closedSummary,
  focusName,
  keptFocus,
  listLabel,
  planWideNotes,
  scenarioDashes,
  scenarioGroups,
  scenarioList,
} from "../../kit/results/scenario-list";
import type { ScenarioSet } from "../../kit/results/types";
import { partialSet, partialSummary, scenario, seededScenarioSet, seededScenarioTissues } from "../fixtures/scenarios";

// The engine double: plan_dive answers a short schedule, the scenario
// commands answer the seeded fixtures, each when the test says so.
type Call = { command: string; args: Record<string, unknown>; resolve(v: unknown): void; reject(e: unknown): void };
const calls: Call[] = [];
vi.mock("../../kit/platform/engine", () => ({
  callEngine: (command: string, args: Record<string, unknown>) => new Promise((resolve, reject) => calls.push({ command, args, resolve, reject })),
}));
const { usePlanStore, resetPlanStore } = await import("../../kit/plans/plan-store");

const set = seededScenarioSet as unknown as ScenarioSet;
const overrunsOnly = partialSet({ scenarios: [], lossOfDeco: [], overruns: set.overruns });

describe("scenario list", () => {
  it("lists the plan, then one group per overrun headed by its label with the overrun and its two bailouts", () => {
    const entries = scenarioList(overrunsOnly, null, true);
    const groups = scenarioGroups(entries, overrunsOnly);
    expect(groups.map((g) => [g.heading, g.entries.map((e) => e.label)])).toEqual([
      [null, ["Loop"]],
      ["+5 min / +3 m", ["Loop +5 min / +3 m", "Loop +5 min / +3 m - All cylinders", "Loop +5 min / +3 m - Lose 15/55"]],
      ["+10 min / +6 m", ["Loop +10 min / +6 m", "Loop +10 min / +6 m - All cylinders", "Loop +10 min / +6 m - Lose 15/55"]],
    ]);
    expect(entries.map((e) => e.dash)).toEqual([null, "6 3", "2 3", "9 3 2 3", "1 4", "4 2 1 2", "8 4"]);
  });

  it("takes dash patterns by position over scenarios, lost gases and overruns, wrapping after six", () => {
    const dashes = scenarioDashes(set);
    expect([...dashes.keys()]).toEqual(["l40:all", "l40:lost-1", "l30:all", "x12:", "deco:lost-2", "o5", "o5:all", "o5:lost-1", "o10", "o10:all", "o10:lost-1"]);
    expect(dashes.get("deco:lost-2")).toBe("4 2 1 2");
    expect(dashes.get("o5")).toBe("8 4");
    expect(dashes.get("o5:all")).toBe("6 3");
  });

  it.each([
    ["l12:", "From 30 m - Lose O₂", "Lose O₂"],
    ["l12:", "From 4.5 m - All cylinders", "All cylinders"],
    ["x12:", "From 30 m - Lose O₂", "From 30 m - Lose O₂"],
    ["l12:", "Lose O₂ from 30 m", "Lose O₂ from 30 m"],
    ["l:", "From 30 m - Lose O₂", "From 30 m - Lose O₂"],
  ])("lists id %s labelled %s as %s", (id, label, shown) => {
    expect(listLabel(id, label)).toBe(shown);
  });

  it("groups by bail point after the scenarios without one, with times to surface and NO PLAN", () => {
    const entries = scenarioList(set, partialSummary({ maxDepthM: 40, totalRuntimeMin: 70, ttsMin: 35.4, firstStopDepthM: 21, cnsPercent: 20, otu: 50 }), true);
    const groups = scenarioGroups(entries, set);
    expect(groups.map((g) => g.heading)).toEqual([null, null, "BAILOUT AT 40 M · 25 MIN IN", "BAILOUT AT 30 M · 32 MIN IN", "+5 min / +3 m", "+10 min / +6 m"]);
    expect(groups[1]!.entries.map((e) => e.label)).toEqual(["Lose EAN50"]);
    expect(groups[2]!.entries.map((e) => [e.label, e.tts])).toEqual([
      ["All cylinders", "44 MIN"],
      ["Lose 15/55", "52 MIN"],
    ]);
    expect(groups[3]!.entries.map((e) => e.label)).toEqual(["All cylinders", "From 30 m - Lose O₂"]);
    expect(entries[0]).toMatchObject({ id: "loop", label: "Loop", tts: "36 MIN" });
    expect(entries.find((e) => e.id === "o10:lost-1")!.tts).toBe("NO PLAN");
    expect(scenarioList(null, null, false).map((e) => e.label)).toEqual(["Planned"]);
  });

  it("summarises the closed control", () => {
    const all = focusedScenario(partialSet({ scenarios: [scenario({ id: "l40:all", label: "From 40 m - All cylinders", depth: 40, at: 25 })] }), "l40:all", true);
    expect(closedSummary(all, true)).toBe("Bailout · All cylinders · 40 m @ 25 min");
    expect(closedSummary(all, false)).toBe("All cylinders · 40 m @ 25 min");
    expect(closedSummary(focusedScenario(set, "deco:lost-2", true), true)).toBe("Bailout · Lose EAN50");
    expect(closedSummary(focusedScenario(set, "o5:all", true), true)).toBe("Loop +5 min / +3 m - All cylinders · 43 m @ 30 min");
    expect(closedSummary(null, true)).toBe("CCR loop plan");
    expect(closedSummary(null, false)).toBe("Planned dive");
  });

  it("names the focused series with its bail point or NO SCHEDULE", () => {
    expect(focusName(focusedScenario(set, "l40:all", true), true, true)).toEqual({ name: "From 40 m - All cylinders", tag: "BAILOUT AT 40 M · 25 MIN IN" });
    expect(focusName(null, true, true)).toEqual({ name: "Loop plan", tag: null });
    expect(focusName(null, false, false)).toEqual({ name: "Open circuit plan", tag: "NO SCHEDULE" });
  });

  it("joins the plan-wide notes, leaving out the scoped ones", () => {
    expect(planWideNotes(set)).toBe("Bailout gases are carried on the whole dive · Setpoint 1.3 assumed on the loop");
  });

  it("keeps a focused id that the new set still names, also inside an overrun", () => {
    expect(keptFocus(set, "o10:all")).toBe("o10:all");
    expect(keptFocus(set, "deco:lost-2")).toBe("deco:lost-2");
    expect(keptFocus(set, "gone")).toBe("loop");
  });
});

describe("scenario runs in the plan store", () => {
  const store = () => usePlanStore.getState();
  const pending = (command: string) => calls.filter((c) => c.command === command);

  beforeEach(async () => {
    vi.useFakeTimers();
    calls.length = 0;
    resetPlanStore();
    store().createPlan({ name: "Wall", date: "2025-06-14", time: "09:00" }, { ccrMode: true });
    const run = store().runPlan();
    pending("plan_dive").at(-1)!.resolve({ steps: [{ timeMin: 0, depthM: 0 }, { timeMin: 70, depthM: 0 }], summary: { maxDepthM: 40 }, warnings: [] });
    await run;
    calls.length = 0;
  });
  afterEach(() => vi.useRealTimers());

  it("asks for the scenario set without preceding dives or tissues, and keeps a focus the new set still names", async () => {
    usePlanStore.setState({ selectedBailoutId: "o10:all" });
    const run = store().runBailout();
    expect(store().bailoutLoading).toBe(true);
    const call = pending("plan_ccr_bailout")[0]!;
    expect(call.args.input).toMatchObject({ config: { includeTissues: false } });
    expect((call.args.input as { precedingDives?: unknown[] }).precedingDives ?? []).toEqual([]);
    call.resolve(seededScenarioSet);
    await vi.advanceTimersByTimeAsync(0);
    expect(store().selectedBailoutId).toBe("o10:all");
    // The kept scenario's tissues are fetched for the new set.
    const tissues = pending("plan_scenario_tissues")[0]!;
    expect(tissues.args.scenarioId).toBe("o10:all");
    tissues.resolve(seededScenarioTissues("o10:all"));
    await run;
    expect(store().scenarioTissues?.scenarioId).toBe("o10:all");
  });

  it("returns to the plan itself when the new set no longer names the focused id", async () => {
    usePlanStore.setState({ selectedBailoutId: "l99:all" });
    const run = store().runBailout();
    pending("plan_ccr_bailout")[0]!.resolve(seededScenarioSet);
    await run;
    expect(store().selectedBailoutId).toBe("loop");
    expect(pending("plan_scenario_tissues")).toHaveLength(0);
  });

  it("drops a late tissue answer for an older request", async () => {
    const run = store().runBailout();
    pending("plan_ccr_bailout")[0]!.resolve(seededScenarioSet);
    await run;
    store().setSelectedBailoutId("l40:all");
    store().setSelectedBailoutId("o5:all");
    const [older, newer] = pending("plan_scenario_tissues");
    newer!.resolve(seededScenarioTissues("o5:all"));
    await vi.advanceTimersByTimeAsync(0);
    older!.resolve(seededScenarioTissues("l40:all"));
    await vi.advanceTimersByTimeAsync(0);
    expect(store().scenarioTissues?.scenarioId).toBe("o5:all");
    // Held tissues are not fetched again; "" focuses the plan itself.
    await store().loadScenarioTissues();
    expect(pending("plan_scenario_tissues")).toHaveLength(2);
    store().setSelectedBailoutId("");
    expect(store().selectedBailoutId).toBe("loop");
  });

  it("on failure keeps no set, returns the focus to the plan and keeps the message", async () => {
    usePlanStore.setState({ selectedBailoutId: "o5:all" });
    const run = store().runBailout();
    pending("plan_ccr_bailout")[0]!.reject(new Error("Bailout analysis failed"));
    await run;
    expect(store()).toMatchObject({ bailoutOutput: null, bailoutLoading: false, bailoutError: "Bailout analysis failed", selectedBailoutId: "loop" });
  });

  it("a new run makes a scenario set on its way stale", async () => {
    const bailout = store().runBailout();
    void store().runPlan();
    pending("plan_ccr_bailout")[0]!.resolve(seededScenarioSet);
    await bailout;
    expect(store().bailoutOutput).toBeNull();
    expect(store().bailoutLoading).toBe(false);
  });
});

describe("scenarios for the export", () => {
  const store = () => usePlanStore.getState();
  beforeEach(async () => {
    calls.length = 0;
    resetPlanStore();
    store().createPlan({ name: "Wall", date: "2025-06-14", time: "09:00" }, { ccrMode: true });
    const run = store().runPlan();
    calls.find((c) => c.command === "plan_dive")!.resolve({ steps: [{ timeMin: 0, depthM: 0 }], summary: { maxDepthM: 40 }, warnings: [] });
    await run;
    calls.length = 0;
  });

  it("runs plan_ccr_bailout when no set is held and answers the results with it", async () => {
    const { ensureScenarios } = await import("../../planner/results/PlanReviewScreen");
    const results = ensureScenarios();
    await Promise.resolve();
    calls.find((c) => c.command === "plan_ccr_bailout")!.resolve(seededScenarioSet);
    expect((await results).bailoutOutput?.overruns).toHaveLength(2);
  });

  it("waits for a running computation instead of starting a second, and a failure still answers", async () => {
    const { ensureScenarios } = await import("../../planner/results/PlanReviewScreen");
    void store().runBailout();
    const results = ensureScenarios();
    expect(calls.filter((c) => c.command === "plan_ccr_bailout")).toHaveLength(1);
    calls[0]!.reject(new Error("Bailout analysis failed"));
    expect((await results).bailoutOutput).toBeNull();
  });
});

describe("tissue view of a scenario whose tissues failed", () => {
  it("names the servers in a browser when the engine is unreachable, and the failure inside the shell", async () => {
    const { render, screen, cleanup } = await import("@testing-library/react");
    const { createElement } = await import("react");
    const { FocusedTissueView } = await import("../../planner/results/ReviewViews");
    const { focusedPlan } = await import("../../kit/results/focus");
    calls.length = 0;
    resetPlanStore();
    const plan = usePlanStore.getState().createPlan({ name: "Wall", date: "", time: "" }, { ccrMode: true });
    usePlanStore.setState({ plannerSteps: [{ timeMin: 0, depthM: 0 }] as never, bailoutOutput: seededScenarioSet as never, selectedBailoutId: "loop" });
    usePlanStore.getState().setSelectedBailoutId("o5:all");
    calls.find((c) => c.command === "plan_scenario_tissues")!.reject(new TypeError("Failed to fetch"));
    await Promise.resolve();
    await Promise.resolve();
    const focused = focusedPlan({ diveSteps: [], planSummary: null, planWarnings: [] }, focusedScenario(set, "o5:all", true));
    render(createElement(FocusedTissueView, { plan: plan as never, focused, inShell: false }));
    expect(screen.getByText(/is computed on Quorvane's servers, so it needs a connection/).textContent).toContain("Loop +5 min / +3 m - All cylinders");
    cleanup();
    render(createElement(FocusedTissueView, { plan: plan as never, focused, inShell: true }));
    // Never the browser's own words.
    expect(
      screen.getByText(
        "Could not compute tissue loading for Loop +5 min / +3 m - All cylinders: Quorvane could not reach the planner. Check your connection, then retry.",
      ),
    ).toBeTruthy();
  });
});
