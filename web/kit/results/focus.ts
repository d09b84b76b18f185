// The focused plan: the plan itself ("loop") or one scenario of the scenario
// set, chosen by `selectedBailoutId`. Every view of the review shows the
// focused plan's schedule, summary and warnings.

import { toDisplaySteps, type DisplayStep } from "./display-steps";
import type { PlanIssue, PlanOutput, PlanSummary, ScenarioEntry, ScenarioSet } from "./types";

export const LOOP_ID = "loop";

export type ScenarioKind = "bailout" | "lossOfDeco" | "overrun" | "overrunBailout" | "overrunLossOfDeco";

export interface FocusedScenario {
  id: string;
  kind: ScenarioKind;
  label: string;
  output: PlanOutput;
  bailoutAtMin?: number | null;
  bailoutDepthM?: number | null;
  lostGasIndices?: number[];
  loopAssumedToM?: number | null;
}

function pick(kind: ScenarioKind, e: ScenarioEntry, label = e.label): FocusedScenario {
  const out: FocusedScenario = { id: e.id, kind, label, output: e.output };
  if (kind === "bailout" || kind === "overrunBailout") {
    out.bailoutAtMin = e.bailoutAtMin ?? null;
    out.bailoutDepthM = e.bailoutDepthM ?? null;
    if (e.loopAssumedToM !== undefined) out.loopAssumedToM = e.loopAssumedToM;
  }
  if (kind === "lossOfDeco" || kind === "overrunLossOfDeco") out.lostGasIndices = e.lostGasIndices ?? [];
  return out;
}

/** The scenario `id` names in the set, or null for the plan itself or an unknown id. */
export function focusedScenario(set: ScenarioSet | null | undefined, id: string | null | undefined, rebreather: boolean): FocusedScenario | null {
  if (!set || !id || id === LOOP_ID) return null;
  const hit = (e: ScenarioEntry) => e.id === id;
  const s = set.scenarios?.find(hit);
  if (s) return pick("bailout", s);
  const l = set.lossOfDeco?.find(hit);
  if (l) return pick("lossOfDeco", l);
  for (const o of set.overruns ?? []) {
    const label = `${rebreather ? "Loop" : "OC"} ${o.label}`;
    if (hit(o)) return pick("overrun", o, label);
    const b = o.bailouts?.find(hit);
    if (b) return pick("overrunBailout", b, `${label} - ${b.label}`);
    const lg = o.lossOfDeco?.find(hit);
    if (lg) return pick("overrunLossOfDeco", lg, `${label} - ${lg.label}`);
  }
  return null;
}

/** What the views draw: the focused scenario's output, else the plan's own results. */
export interface FocusedPlan {
  scenario: FocusedScenario | null;
  steps: DisplayStep[];
  summary: PlanSummary | null;
  warnings: PlanIssue[];
}

export function focusedPlan(
  own: { diveSteps: DisplayStep[]; planSummary: PlanSummary | null; planWarnings: PlanIssue[] },
  scenario: FocusedScenario | null,
): FocusedPlan {
  if (!scenario) return { scenario, steps: own.diveSteps, summary: own.planSummary, warnings: own.planWarnings };
  return {
    scenario,
    steps: toDisplaySteps(scenario.output.steps ?? []),
    summary: scenario.output.summary ?? null,
    warnings: scenario.output.warnings ?? [],
  };
}

/** The name of the view shown in the header figures. */
export function viewName(scenario: FocusedScenario | null, rebreather: boolean): string {
  if (!scenario) return rebreather ? "Loop" : "Planned";
  if (scenario.kind === "bailout") return "Bailout";
  if (scenario.kind === "lossOfDeco") return "Loss of deco";
  return "Overrun";
}
