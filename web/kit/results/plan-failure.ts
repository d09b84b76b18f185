// Whether a plan is a plan a diver can sign off: one verdict, read by the
// review, Finalize, the report, the plans list and Home alike. A plan without
// a schedule, or whose schedule or a scenario the diver relies on failed, is
// not one; each reason is the engine's own sentence (or the planner's failure
// as the review words it), never a figure of 0.

import type { PlanRecord } from "@quorvane/contract";
import { focusedScenario, type FocusedScenario } from "./focus";
import { closedSummary } from "./scenario-list";
import type { PlanSummary, ScenarioEntry, ScenarioSet } from "./types";

/** The words of a plan that has no schedule because it was never computed. */
export const NOT_COMPUTED = "This plan has no schedule: it has not been computed yet.";

/** The engine's reason a plan or scenario has no schedule, or null when its summary is not marked failed. */
export const failureDetail = (summary: { unresolvable?: { detail: string } | null } | null | undefined): string | null =>
  summary?.unresolvable?.detail ?? null;

/** Whether a scenario has no schedule: no summary, a failed one, or no steps. */
function failed(e: ScenarioEntry): boolean {
  return !e.output?.summary || !!e.output.summary.unresolvable || (e.output.steps?.length ?? 0) === 0;
}

/**
 * The bailouts the diver relies on: at each bail point the plan that carries
 * every bailout cylinder (a lost cylinder on top of a failed loop is a second
 * failure, planned for information). The engine names the cylinders each
 * carries; a set without that record keeps its "all" plan, or the only plan
 * of a bail point.
 */
function reliedBailouts(list: readonly ScenarioEntry[]): ScenarioEntry[] {
  const points = new Map<string, ScenarioEntry[]>();
  for (const e of list) {
    const key = `${e.bailoutDepthM ?? ""}@${e.bailoutAtMin ?? ""}`;
    points.set(key, [...(points.get(key) ?? []), e]);
  }
  return [...points.values()].flatMap((group) => {
    const carried = (e: ScenarioEntry) => e.gasIndices?.length ?? (/(^|[:/])all$/.test(e.id) ? Infinity : group.length === 1 ? 1 : 0);
    const most = Math.max(...group.map(carried));
    return group.filter((e) => carried(e) === most && most > 0);
  });
}

/**
 * The scenarios of a set the diver relies on: the bailout with every
 * cylinder at each bail point, the loss of any one deco gas, and each overrun
 * itself. Losses of several gases and the overruns' own bailouts and lost
 * gases are second failures: shown, not relied on.
 */
export function reliedScenarios(set: ScenarioSet | null | undefined, rebreather: boolean): FocusedScenario[] {
  if (!set) return [];
  const entries = [
    ...reliedBailouts(set.scenarios ?? []),
    ...(set.lossOfDeco ?? []).filter((e) => (e.lostGasIndices?.length ?? 0) <= 1),
    ...(set.overruns ?? []),
  ];
  return entries.map((e) => focusedScenario(set, e.id, rebreather)).filter((s): s is FocusedScenario => s !== null);
}

/** Each failed scenario the diver relies on, as "{scenario}: {the engine's reason}". */
export function reliedScenarioFailures(set: ScenarioSet | null | undefined, rebreather: boolean): string[] {
  const all = [...(set?.scenarios ?? []), ...(set?.lossOfDeco ?? []), ...(set?.overruns ?? [])];
  return reliedScenarios(set, rebreather)
    .filter((s) => {
      const entry = all.find((e) => e.id === s.id);
      return entry !== undefined && failed(entry);
    })
    .map((s) => `${closedSummary(s, rebreather)}: ${failureDetail(s.output.summary) ?? "the planner found no schedule for it."}`);
}

export interface SignOffInput {
  summary: PlanSummary | null | undefined;
  stepCount: number;
  planError: string | null;
  planLoading: boolean;
  set: ScenarioSet | null | undefined;
  bailoutLoading: boolean;
  /** The scenario set could not be computed: the engine's words. */
  bailoutError: string | null;
  rebreather: boolean;
}

export interface SignOff {
  /** Why this is not a plan to sign off or print as one, each in the engine's words. */
  refusals: string[];
  /** What Finalize waits for (a computation under way), or null. */
  waiting: string | null;
}

export const WAITING_FOR_PLAN = "Finalize waits until the plan is computed.";
/** The reason a plan is refused when its scenario set could not be planned, in the engine's words. */
export const scenariosNotPlanned = (error: string) => `The scenarios this plan relies on could not be planned: ${error}`;
export const WAITING_FOR_SCENARIOS = "Finalize waits until the scenarios are planned.";

/** What a plan that is no plan to sign off is called wherever its status is shown, and the heading of its report. */
export const NOT_A_PLAN = "Not a Dive Plan";

type FailureRecord = Parameters<typeof failureDetail>[0];

const withOwn = (summary: FailureRecord, scenarios: readonly string[]) => {
  const own = failureDetail(summary);
  return [...(own ? [own] : []), ...scenarios];
};

/** The failures the engine marked: the plan's own, then those of the scenarios the diver relies on. */
export function markedFailures(input: Pick<SignOffInput, "summary" | "set" | "rebreather">): string[] {
  return withOwn(input.summary, reliedScenarioFailures(input.set, input.rebreather));
}

/**
 * The failures the engine marked, as kept with a plan for the plans list,
 * Home and the planner's status line: what `markedFailures` gave when the
 * plan and its scenarios were last planned.
 */
export function storedFailures(plan: Pick<PlanRecord, "summary" | "scenarioFailures">): string[] {
  return withOwn(plan.summary as FailureRecord, plan.scenarioFailures ?? []);
}

/** The verdict on the open plan: what refuses it, and what Finalize still waits for. */
export function signOff(input: SignOffInput): SignOff {
  const refusals = markedFailures(input);
  // A plan with no schedule and no failure record: never computed, or the planner failed.
  if (!failureDetail(input.summary) && input.stepCount === 0 && !input.planLoading) refusals.unshift(input.planError ?? NOT_COMPUTED);
  // Without its scenario set nothing tells whether the bailouts, the lost
  // gases and the overruns the diver relies on can be flown.
  if (input.stepCount > 0 && !input.bailoutLoading && !input.set && input.bailoutError) refusals.push(scenariosNotPlanned(input.bailoutError));
  const scenariosDue = input.stepCount > 0 && (input.bailoutLoading || (!input.set && !input.bailoutError));
  const waiting = input.planLoading ? WAITING_FOR_PLAN : scenariosDue ? WAITING_FOR_SCENARIOS : null;
  return { refusals, waiting };
}
