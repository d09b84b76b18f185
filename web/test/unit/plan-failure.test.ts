// @vitest-environment node
// Whether a plan is one a diver can sign off: no schedule, a schedule the
// engine marked failed, or a failed scenario the diver relies on refuses it,
// in the engine's words; and what Finalize waits for.
import { describe, expect, it } from "vitest";
import { NOT_COMPUTED, reliedScenarios, signOff, WAITING_FOR_PLAN, WAITING_FOR_SCENARIOS, type SignOffInput } from "../../kit/results/plan-failure";
import { namedScenarioSet } from "../../kit/results/scenario-list";
import type { PlanSummary, ScenarioEntry, ScenarioSet } from "../../kit/results/types";
import { scenario } from "../fixtures/scenarios";

const NO_GAS = "No bailout gas can be breathed at 60 m, where the diver leaves the loop.";
const carried = (e: ScenarioEntry, gasIndices: number[]): ScenarioEntry => ({ ...e, gasIndices });
// The engine's set for a rebreather with two bailout cylinders (indices 2 and 3): at each bail point
// every cylinder, then each one alone; the loss of one deco gas and of both; an overrun with its own bailouts.
const set = (over: Partial<ScenarioSet> = {}): ScenarioSet =>
  ({
    bailoutAtMin: 30,
    bailoutDepthM: 60,
    scenarios: [
      carried(scenario({ id: "all", label: "All bailout gases", depth: 60, at: 30 }), [2, 3]),
      carried(scenario({ id: "2", label: "18/45", depth: 60, at: 30 }), [2]),
      carried(scenario({ id: "3", label: "50%", depth: 60, at: 30, refused: NO_GAS }), [3]),
      carried(scenario({ id: "l0:all", label: "From 40 m - All bailout gases", depth: 40, at: 20 }), [2, 3]),
    ],
    lossOfDeco: [
      { ...scenario({ id: "lod:3", label: "Without 50%", depth: 0, at: 0 }), lostGasIndices: [3] },
      { ...scenario({ id: "lod:all", label: "Without any deco gas", depth: 0, at: 0, refused: "Deco never clears." }), lostGasIndices: [2, 3] },
    ],
    overruns: [
      {
        ...scenario({ id: "ovr:5x3", label: "Overrun +5 min / +3 m", depth: 63, at: 35 }),
        extraTimeMin: 5,
        extraDepthM: 3,
        bailouts: [carried(scenario({ id: "ovr:5x3/3", label: "50%", depth: 63, at: 35, refused: NO_GAS }), [3])],
        lossOfDeco: [],
      },
    ],
    contingencies: [],
    worstDecoScenarioId: null,
    worstGasScenarioId: null,
    warnings: [],
    ...over,
  }) as ScenarioSet;

const summary = { maxDepthM: 60, totalRuntimeMin: 90, ttsMin: 60, firstStopDepthM: 30, cnsPercent: 40, otu: 90, gasConsumption: [], levelGasLedger: [], gasLedger: [] } as PlanSummary;
const input = (over: Partial<SignOffInput> = {}): SignOffInput => ({
  summary,
  stepCount: 40,
  planError: null,
  planLoading: false,
  set: set(),
  bailoutLoading: false,
  bailoutError: null,
  rebreather: true,
  ...over,
});

describe("the scenarios a diver relies on", () => {
  it("are each bail point's bailout with every cylinder, the loss of one deco gas and each overrun; second failures are not", () => {
    expect(reliedScenarios(set(), true).map((s) => s.id)).toEqual(["all", "l0:all", "lod:3", "ovr:5x3"]);
    // With one bailout cylinder the engine lists one plan per bail point: that one is relied on.
    const one = set({ scenarios: [carried(scenario({ id: "2", label: "18/45", depth: 60, at: 30 }), [2])] });
    expect(reliedScenarios(one, true).map((s) => s.id)).toEqual(["2", "lod:3", "ovr:5x3"]);
  });
});

describe("signing off a plan", () => {
  it.each<[string, Partial<SignOffInput>, string[], string | null]>([
    ["a plan whose only failed scenarios are second failures (a lost cylinder, the loss of every deco gas)", {}, [], null],
    ["a schedule the engine refused", { stepCount: 0, summary: { ...summary, unresolvable: { detail: "Deco never clears at 9 m." } } }, ["Deco never clears at 9 m."], null],
    ["no schedule after the planner failed", { stepCount: 0, summary: null, planError: "The planner could not compute this plan." }, ["The planner could not compute this plan."], null],
    ["a plan never computed", { stepCount: 0, summary: null, set: null }, [NOT_COMPUTED], null],
    ["a plan being computed", { stepCount: 0, summary: null, set: null, planLoading: true }, [], WAITING_FOR_PLAN],
    ["a schedule whose scenarios are being planned", { set: null, bailoutLoading: true }, [], WAITING_FOR_SCENARIOS],
    [
      "a schedule whose scenario set the engine refused",
      { set: null, bailoutError: "This bailout analysis is too long to compute." },
      ["The scenarios this plan relies on could not be planned: This bailout analysis is too long to compute."],
      null,
    ],
    ["no schedule and no scenario set", { stepCount: 0, summary: { ...summary, unresolvable: { detail: "Too deep." } }, set: null, bailoutError: "x" }, ["Too deep."], null],
  ])("%s", (_name, over, refusals, waiting) => {
    expect(signOff(input(over))).toEqual({ refusals, waiting });
  });

  it("refuses a plan whose relied-on bailout failed, naming the scenario as the scenario control does, in the engine's words", () => {
    const failedAll = set({ scenarios: [carried(scenario({ id: "all", label: "All bailout gases", depth: 60, at: 30, refused: NO_GAS }), [2, 3])] });
    expect(signOff(input({ set: failedAll })).refusals).toEqual([`Bailout · All bailout gases · 60 m @ 30 min: ${NO_GAS}`]);
    const failedOverrun = set({ overruns: [{ ...set().overruns[0]!, output: { steps: [], summary: { ...summary, unresolvable: { detail: "Too deep." } }, warnings: [] } }] });
    expect(signOff(input({ set: failedOverrun })).refusals).toEqual(["Loop Overrun +5 min / +3 m: Too deep."]);
  });
});

describe("the scenario set as the diver names the gases", () => {
  it("puts the plan's gas names where a label ends in the mixes the scenario carries or loses", () => {
    const gases = [
      { o2: 10, he: 50, name: "Dil" },
      { o2: 100, he: 0, name: "O₂" },
      { o2: 18, he: 45, name: "Tx 18/45" },
      { o2: 50, he: 0, name: "EAN50" },
    ];
    const named = namedScenarioSet(set({ scenarios: [...set().scenarios, carried(scenario({ id: "l0:2+3", label: "From 40 m - 18/45 + 50%", depth: 40, at: 20 }), [2, 3])] }), gases);
    expect(named.scenarios.map((s) => s.label)).toEqual(["All bailout gases", "Tx 18/45", "EAN50", "From 40 m - All bailout gases", "From 40 m - Tx 18/45 + EAN50"]);
    expect(named.lossOfDeco.map((s) => s.label)).toEqual(["Without EAN50", "Without any deco gas"]);
    expect(named.overruns[0]!.bailouts!.map((s) => s.label)).toEqual(["EAN50"]);
  });
});
