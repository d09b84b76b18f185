import type { PlanRecord } from "@quorvane/contract";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The engine is the one thing the store reaches out to: each call waits for
// the test to answer it.
type Call = { command: string; args: { input: Record<string, unknown> }; resolve(v: unknown): void; reject(e: unknown): void };
const calls: Call[] = [];
vi.mock("../../kit/platform/engine", () => ({
  callEngine: (command: string, args: Call["args"]) =>
    new Promise((resolve, reject) => calls.push({ command, args, resolve, reject })),
}));

const { usePlanStore, resetPlanStore, setPlanStoreHooks, selectActivePlan, selectIsOwner, outdatedParts, plannerErrorText } = await import(
  "../../kit/plans/plan-store"
);
const { levelScope } = await import("../../kit/form/held-inputs");
const { outOfDateText } = await import("../../planner/results/stale");
const { planEntryOf, planFigures, planReasons } = await import("../../planner/list/plan-list-model");
const { shownStatus } = await import("../../planner/results/finalize-model");
const { scenario } = await import("../fixtures/scenarios");
const { onDefaultsChanged, readLocalDefaults } = await import("../../kit/plans/planner-defaults");

const store = () => usePlanStore.getState();
const planCalls = () => calls.filter((c) => c.command === "plan_dive");
const result = (runtime: number, warnings: unknown[] = []) => ({
  steps: [{ timeMin: runtime, depthM: 0 }],
  summary: { maxDepthM: 30, totalRuntimeMin: runtime },
  warnings,
});

beforeEach(() => {
  vi.useFakeTimers();
  calls.length = 0;
  resetPlanStore();
});
afterEach(() => {
  vi.useRealTimers();
});

function openNewPlan(ccrMode = false): PlanRecord {
  const plan = store().createPlan({ name: "Wall", date: "2025-06-14", time: "09:00" }, { ccrMode });
  return plan;
}

describe("replanning", () => {
  it("runs plan_dive once, 300 ms after the last of several quick edits", async () => {
    openNewPlan();
    for (const depth of [31, 32, 33, 34, 35]) {
      store().updateLevel(1, { depth });
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(planCalls()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(199);
    expect(planCalls()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(planCalls()).toHaveLength(1);
    expect(planCalls()[0]!.args.input).toMatchObject({ levels: [{ depthM: 35, bottomTimeMin: 20 }] });
    expect(store().planLoading).toBe(true);
  });

  it("drops an answer that arrives after a newer run started, and keeps the summary with the plan", async () => {
    openNewPlan();
    const first = store().runPlan();
    const second = store().runPlan();
    const [older, newer] = planCalls();
    newer!.resolve(result(42));
    await second;
    older!.resolve(result(99));
    await first;
    expect(store().planSummary).toEqual({ maxDepthM: 30, totalRuntimeMin: 42 });
    expect(store().plannerSteps).toEqual([{ timeMin: 42, depthM: 0 }]);
    expect(store().planLoading).toBe(false);
    expect(selectActivePlan(store())?.summary).toEqual({ maxDepthM: 30, totalRuntimeMin: 42 });
  });

  it("stores a new summary with the plan as a change, and the same summary again as none", async () => {
    openNewPlan();
    const changed: string[] = [];
    const remove = setPlanStoreHooks({ changed: (p) => changed.push(p.id), deleted: () => {} });
    try {
      for (const runtime of [42, 42, 43]) {
        const run = store().runPlan();
        planCalls().at(-1)!.resolve(result(runtime));
        await run;
      }
      expect(changed).toHaveLength(2);
      expect(selectActivePlan(store())?.summary).toEqual({ maxDepthM: 30, totalRuntimeMin: 43 });
    } finally {
      remove();
    }
  });

  it("drops an answer for a plan that is no longer open", async () => {
    const a = openNewPlan();
    const run = store().runPlan();
    openNewPlan();
    planCalls()[0]!.resolve(result(42));
    await run;
    expect(store().planSummary).toBeNull();
    expect(store().plans.find((p) => p.id === a.id)?.summary).toBeNull();
  });

  it("keeps earlier results when a run fails, and shows the engine's message", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    openNewPlan();
    const ok = store().runPlan();
    planCalls()[0]!.resolve(result(42));
    await ok;
    const failed = store().runPlan();
    planCalls()[1]!.reject(new Error("Use at least one cylinder."));
    await failed;
    expect(store()).toMatchObject({ planError: "Use at least one cylinder.", planLoading: false, planSummary: { totalRuntimeMin: 42 } });
    expect(logged).toHaveBeenCalledWith("[runPlan] planner failed:", "Use at least one cylinder.");
    logged.mockRestore();
  });

  it("marks earlier results out of date from the first change until a plan of the current input arrives", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    openNewPlan();
    // Opened with a saved summary only: not computed in this session.
    usePlanStore.setState({ planSummary: { totalRuntimeMin: 40 } });
    expect(outdatedParts(store())).toEqual([]);
    // Its label says why: waiting for the plans, being computed, or the run failed.
    const label = (run: { loading?: boolean; error?: string | null; restored?: boolean }) =>
      outOfDateText([], { loading: false, error: null, restored: true, ...run });
    expect(label({ restored: false })).toBe("Out of date until computed: these figures were saved with the plan, which is computed again once your plans are loaded.");
    expect(label({ loading: true })).toBe("Out of date until computed: these figures were saved with the plan and are being computed again.");
    expect(label({ error: "The planner could not compute this plan." })).toBe("Out of date: these figures were saved with the plan, and computing them again failed (see the planner error).");
    const ok = store().runPlan();
    planCalls()[0]!.resolve(result(42));
    await ok;
    expect(outdatedParts(store())).toBeNull();

    store().updateLevel(1, { depth: 45 });
    expect(outdatedParts(store())).toEqual(["levels"]);
    await vi.advanceTimersByTimeAsync(300);
    planCalls()[1]!.reject(new TypeError("Failed to fetch"));
    await vi.advanceTimersByTimeAsync(0);
    expect(store()).toMatchObject({
      planError: "Quorvane could not reach the planner. Check your connection, then retry.",
      planSummary: { totalRuntimeMin: 42 },
    });
    expect(outOfDateText(outdatedParts(store())!)).toBe("Out of date: the plan's levels changed after these results were computed.");

    store().updateConfig({ gfHigh: 80 });
    store().setPlanMeta({ name: "Wall", date: "2025-06-15", time: "09:00" }, { ccrMode: false });
    expect(outOfDateText(outdatedParts(store())!)).toBe(
      "Out of date: the plan's levels, settings and start time changed after these results were computed.",
    );
    // A name is no input of the plan: only the date moved.
    await vi.advanceTimersByTimeAsync(300);
    planCalls()[2]!.resolve(result(55));
    await vi.advanceTimersByTimeAsync(0);
    expect(outdatedParts(store())).toBeNull();
    store().setPlanMeta({ name: "Wall renamed", date: "2025-06-15", time: "09:00" }, { ccrMode: false });
    expect(outdatedParts(store())).toBeNull();
  });

  it("forgets the values a level's fields held when the level goes, every held value on Set back, and all of them with another plan", () => {
    openNewPlan();
    const second = store().addLevel({ depth: 40 })!;
    const held = (label: string) => ({ label, typed: "0 m", text: "0", message: "Depth must be at least 1 m", applied: "30 m" });
    store().reportHeldInput(`${levelScope(1).key}\u241fDepth`, held("Level 1 · Depth"));
    store().reportHeldInput(`${levelScope(second).key}\u241fDepth`, held("Level 2 · Depth"));
    store().removeLevel(second);
    expect(Object.values(store().heldInputs).map((h) => h.label)).toEqual(["Level 1 · Depth"]);
    store().clearHeldInputs();
    expect(store().heldInputs).toEqual({});
    store().reportHeldInput("\u241fGF Low/High", held("GF Low/High"));
    store().setActivePlan(null);
    expect(store().heldInputs).toEqual({});
  });

  it("keeps the saved summary, for the plans list, only while it is the current input's", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    openNewPlan();
    const figures = () => planFigures(planEntryOf(selectActivePlan(store())!));
    const ok = store().runPlan();
    planCalls()[0]!.resolve(result(42));
    await ok;
    expect(figures()).toBe("30m · 42 min");
    // A new name plans nothing new: the figures stay.
    store().setPlanMeta({ name: "Wall renamed", date: "2025-06-14", time: "09:00" }, { ccrMode: false });
    expect(figures()).toBe("30m · 42 min");

    // A deeper level whose plan fails leaves no figures of the shallower plan in the list.
    store().updateLevel(1, { depth: 45 });
    expect(figures()).toBe("No plan computed");
    await vi.advanceTimersByTimeAsync(300);
    planCalls()[1]!.reject(new TypeError("Failed to fetch"));
    await vi.advanceTimersByTimeAsync(0);
    expect(figures()).toBe("No plan computed");
    expect(store().planSummary).toEqual({ maxDepthM: 30, totalRuntimeMin: 42 });

    const again = store().runPlan();
    planCalls()[2]!.resolve(result(61));
    await again;
    expect(figures()).toBe("30m · 61 min");
  });

  it.each([
    [new TypeError("Failed to fetch"), "Quorvane could not reach the planner. Check your connection, then retry."],
    [Object.assign(new Error("Engine request failed (500)"), { name: "EngineError", status: 500 }), "The planner stopped before it finished this plan. Retry, or change the plan and try again."],
    [Object.assign(new Error("worker exited"), { name: "EngineError", status: 502 }), "The planner stopped before it finished this plan. Retry, or change the plan and try again."],
    [Object.assign(new Error("Engine request failed (404)"), { name: "EngineError", status: 404 }), "The planner could not compute this plan. Retry in a moment."],
    [Object.assign(new Error("The engine took too long to answer."), { name: "EngineError", status: 504 }), "The engine took too long to answer."],
    [Object.assign(new Error("Use at least one cylinder."), { name: "EngineError", status: null }), "Use at least one cylinder."],
  ])("words the failure %s as: %s", (err, text) => {
    expect(plannerErrorText(err)).toBe(text);
  });

  it("keeps with the plan which scenarios the diver relies on failed, beside its summary, and drops them with it", async () => {
    const plan = openNewPlan();
    const entry = () => planEntryOf(selectActivePlan(store())!);
    const planned = async (runtime: number) => {
      const run = store().runPlan();
      planCalls().at(-1)!.resolve(result(runtime));
      await run;
    };
    const scenarios = async () => {
      const run = store().runBailout();
      const lost = { ...scenario({ id: "lod:2", label: "Without EAN50", depth: 0, at: 0, refused: "Deco never clears at 9 m." }), lostGasIndices: [2] };
      calls.filter((c) => c.command === "plan_ccr_bailout").at(-1)!.resolve({ scenarios: [], lossOfDeco: [lost], overruns: [], contingencies: [], warnings: [] });
      await run;
    };
    await planned(42);
    store().setPlanStatus("finalized");
    await scenarios();
    expect(entry().failures).toEqual([expect.stringMatching(/Without EAN50: Deco never clears at 9 m\.$/)]);
    expect(shownStatus(selectActivePlan(store())!, Date.now())).toBe("void");
    // Opened again, the same plan and set: the failures stand.
    store().setActivePlan(null);
    store().setActivePlan(plan.id);
    await planned(42);
    expect(entry().failures).toHaveLength(1);
    // Another summary (a changed dive before it) or an edit: they go with the summary, until the set is planned again.
    await planned(43);
    expect(entry().failures).toEqual([]);
    await scenarios();
    expect(entry().failures).toHaveLength(1);
    store().updateLevel(1, { depth: 35 });
    // (Dated 14 June 2025, it is a dived plan once more.)
    expect([entry().failures, shownStatus(selectActivePlan(store())!, Date.now())]).toEqual([[], "completed"]);
    // Its set planned before its schedule (the review opened at once): they are this input's and stay.
    await scenarios();
    await planned(44);
    expect(entry().failures).toHaveLength(1);
  });

  it("chains the dives before it and puts the chaining warning first", async () => {
    const earlier = openNewPlan();
    store().setPlanMeta({ name: "Early", date: "2025-06-14", time: "07:30" }, { ccrMode: false });
    const reef = openNewPlan();
    store().setPlanMeta({ name: "Reef", date: "2025-06-13", time: "" }, { ccrMode: false });
    openNewPlan();
    const run = store().runPlan();
    const call = planCalls().at(-1)!;
    expect(call.args.input).toMatchObject({ startOffsetMin: 90, precedingDives: [{ startOffsetMin: 0 }] });
    const own = { severity: "Info", code: "x", message: "own", timeMin: null, scope: { kind: "primary" } };
    call.resolve(result(50, [own]));
    await run;
    expect(store().planWarnings.map((w) => w.message)).toEqual([expect.stringContaining("1 other plan (Reef)"), "own"]);
    expect([earlier.id, reef.id]).not.toContain(store().activePlanId);
  });

  it("plans every scenario after the same dives as the plan, so they start from the same loading", async () => {
    openNewPlan();
    store().setPlanMeta({ name: "Early", date: "2025-06-14", time: "07:30" }, { ccrMode: false });
    openNewPlan();
    const run = store().runPlan();
    const dive = planCalls().at(-1)!;
    dive.resolve(result(50));
    await run;
    const bailout = store().runBailout();
    const scenarios = calls.find((c) => c.command === "plan_ccr_bailout")!;
    const chained = { startOffsetMin: 90, precedingDives: [{ startOffsetMin: 0, levels: dive.args.input.levels }] };
    expect(dive.args.input).toMatchObject(chained);
    expect(scenarios.args.input).toMatchObject({ ...chained, config: { includeTissues: false } });
    scenarios.resolve({ scenarios: [{ id: "all", label: "All", output: result(60) }], lossOfDeco: [], overruns: [], contingencies: [], warnings: [] });
    await bailout;
    store().setSelectedBailoutId("all");
    const tissues = calls.find((c) => c.command === "plan_scenario_tissues")!;
    expect(tissues.args).toMatchObject({ scenarioId: "all", input: chained });
  });
});

describe("the gas-set check", () => {
  const checks = () => calls.filter((c) => c.command === "check_gas_set");

  it("runs 280 ms after the gas set changes and reports the deepest-level finding", async () => {
    openNewPlan();
    await vi.advanceTimersByTimeAsync(280);
    expect(checks()).toHaveLength(1);
    checks()[0]!.resolve([
      { severity: "Warning", code: "gasSetNoDecoGas", message: "other", timeMin: null, scope: { kind: "primary" } },
      { severity: "Error", code: "gasSetNoBreathableAtMaxDepth", message: "No gas is breathable at 90 m.", timeMin: null, scope: { kind: "primary" } },
    ]);
    await vi.advanceTimersByTimeAsync(0);
    expect(store().gasSetFinding).toBe("No gas is breathable at 90 m.");
    // A change the check does not read: no new check.
    store().updateGasMix(1, { name: "Back gas" });
    store().updateLevel(1, { label: "bottom" });
    await vi.advanceTimersByTimeAsync(300);
    expect(checks()).toHaveLength(1);
    store().updateGasMix(1, { o2: 32 });
    await vi.advanceTimersByTimeAsync(280);
    expect(checks()).toHaveLength(2);
    checks()[1]!.reject(new Error("engine down"));
    await vi.advanceTimersByTimeAsync(0);
    expect(store().gasSetFinding).toBeNull();
  });

  it("keeps its finding with the plan: the plans list withholds the run time the review does, and the review has it from the opening", async () => {
    const plan = openNewPlan();
    const run = store().runPlan();
    planCalls()[0]!.resolve(result(4473));
    await run;
    await vi.advanceTimersByTimeAsync(280);
    const finding = "No gas is breathable at 150 m.";
    checks()[0]!.resolve([{ severity: "Error", code: "gasSetNoBreathableAtMaxDepth", message: finding, timeMin: null, scope: { kind: "primary" } }]);
    await vi.advanceTimersByTimeAsync(0);
    const entry = () => planEntryOf(selectActivePlan(store())!);
    expect([planFigures(entry()), planReasons(entry())]).toEqual(["30m · No runtime", [finding]]);
    store().setActivePlan(null);
    store().setActivePlan(plan.id);
    expect(store().gasSetFinding).toBe(finding);
    // A breathable set: the figures come back, in the list as in the review.
    store().updateGasMix(1, { o2: 10, he: 70 });
    await vi.advanceTimersByTimeAsync(280);
    checks().at(-1)!.resolve([]);
    const again = store().runPlan();
    planCalls().at(-1)!.resolve(result(200));
    await again;
    expect([store().gasSetFinding, planFigures(entry()), planReasons(entry())]).toEqual([null, "30m · 200 min", []]);
  });

  it("does not run for a plan without levels, or without gases", async () => {
    openNewPlan();
    store().removeLevel(1);
    await vi.advanceTimersByTimeAsync(1000);
    openNewPlan();
    store().removeGasMix(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(checks()).toHaveLength(0);
    expect(store().gasSetFinding).toBeNull();
  });
});

describe("plan actions", () => {
  it("report every change to the hooks, and a deleted plan once", async () => {
    const changed: string[] = [];
    const deleted: string[] = [];
    const remove = setPlanStoreHooks({ changed: (p) => changed.push(p.meta.name), deleted: (p) => deleted.push(p.id) });
    const plan = openNewPlan();
    store().updateLevel(1, { bottomTime: 25 });
    store().setPlanMeta({ name: "Wall east" }, { ccrMode: false });
    store().deletePlan(plan.id);
    remove();
    expect(changed).toEqual(["Wall", "Wall", "Wall east"]);
    expect(deleted).toEqual([plan.id]);
    expect(store()).toMatchObject({ plans: [], activePlanId: null });
  });

  it("drop numbers that are not finite and never change an id", () => {
    openNewPlan();
    store().updateLevel(1, { id: 9, depth: Number.NaN, bottomTime: 30 });
    store().updateConfig({ gfLow: Number.POSITIVE_INFINITY, gfHigh: 80, ascentRates: { maxDepthToFirstStop: Number.NaN, betweenStops: 3, lastStopToSurface: 1 } });
    const plan = selectActivePlan(store())!;
    expect(plan.levels).toEqual([{ id: 1, depth: 30, bottomTime: 30, label: "" }]);
    expect(plan.config).toMatchObject({ gfLow: 40, gfHigh: 80, ascentRates: { maxDepthToFirstStop: 9 } });
  });

  it("give new levels and gases the next id", () => {
    openNewPlan();
    expect(store().addLevel()).toBe(2);
    expect(store().addGasMix({ name: "EAN50", o2: 50, he: 0, color: "#64c88c", useType: "Deco Gas" })).toBe(2);
    const plan = selectActivePlan(store())!;
    expect(plan.levels[1]).toEqual({ id: 2, depth: 20, bottomTime: 15, label: "" });
    expect(plan.gasMixes.map((g) => g.id)).toEqual([1, 2]);
  });

  it("keep the break gas on its gas when an earlier gas is removed, and unset it with its gas", () => {
    openNewPlan();
    store().addGasMix({ name: "EAN50", o2: 50, he: 0, color: "#64c88c", useType: "Deco Gas" });
    store().addGasMix({ name: "Air", o2: 21, he: 0, color: "#d4b832", useType: "Deco Gas" });
    const breaks = (index: number | null) => ({ ...selectActivePlan(store())!.config.airBreaks!, enabled: true, breakGasIndex: index });
    store().updateConfig({ airBreaks: breaks(2) });
    store().removeGasMix(1);
    expect(selectActivePlan(store())!.config.airBreaks?.breakGasIndex).toBe(1);
    store().removeGasMix(3);
    expect(selectActivePlan(store())!.config.airBreaks?.breakGasIndex).toBeNull();
  });

  it("save every settings change as the defaults of the plan's breathing mode", () => {
    const heard: number[] = [];
    const stop = onDefaultsChanged((d) => heard.push(d.oc.gfLow ?? -1));
    openNewPlan();
    store().updateConfig({ gfLow: 30, gfHigh: 85 });
    stop();
    expect(heard).toEqual([30]);
    expect(readLocalDefaults()).toMatchObject({ oc: { gfLow: 30, gfHigh: 85 }, ccr: {} });
    expect(readLocalDefaults()!.oc).not.toHaveProperty("ccrMode");
    // The next plan of that mode starts from them; a rebreather plan does not.
    expect(openNewPlan().config).toMatchObject({ gfLow: 30, gfHigh: 85 });
    expect(openNewPlan(true).config).toMatchObject({ gfLow: 40, gfHigh: 70 });
  });

  it("seed a rebreather's oxygen once when its details are saved", () => {
    openNewPlan(false);
    store().setPlanMeta({ name: "Now CCR" }, { ccrMode: true });
    expect(selectActivePlan(store())!.gasMixes.map((g) => g.useType)).toEqual(["Bottom Gas", "CCR Oxygen"]);
    store().removeGasMix(2);
    store().setPlanMeta({ name: "Still CCR" }, { ccrMode: true });
    expect(selectActivePlan(store())!.gasMixes).toHaveLength(1);
  });

  it("open a plan with its stored summary, cleared results, contingency rows and the first section", () => {
    const plan = openNewPlan();
    const stored = { ...plan, id: "stored", summary: { totalRuntimeMin: 61 }, config: { ...plan.config, overrunConfig: undefined }, serverRole: "diver" as const };
    usePlanStore.setState({ plans: [stored, ...store().plans], plannerActiveSection: "gases", planError: "old" });
    store().setActivePlan("stored");
    expect(store()).toMatchObject({ activePlanId: "stored", planSummary: { totalRuntimeMin: 61 }, planError: null, plannerActiveSection: "profile" });
    expect(selectActivePlan(store())!.config.overrunConfig?.rows).toHaveLength(2);
    expect(selectIsOwner(store())).toBe(false);
  });
});
