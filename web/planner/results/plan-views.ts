// What the review's views show for one plan (the plan itself or a scenario
// of its set) as plain data: the figures, the verdict, the no-schedule
// card, the gas view, the schedule and the warnings, each made by the same
// function the view itself calls. The printed report is built from this, so
// the page and the screen say the same words and the same numbers.

import type { FocusedPlan, FocusedScenario } from "../../kit/results/focus";
import { focusedPlan } from "../../kit/results/focus";
import { markedFailures, signOff, type SignOff } from "../../kit/results/plan-failure";
import { closedSummary, focusName } from "../../kit/results/scenario-list";
import { scheduleTable, type ScheduleTable } from "../../kit/results/schedule";
import { depth } from "../../kit/ui/figures";
import { gasView, ratesLine, type GasView } from "./gas-consumption";
import type { PlanView } from "./plan-shape";
import type { ResultState } from "./state";
import { hasSchedule, overviewFigures, verdictLine, type Figure, type Verdict } from "./summary-lines";
import { countWarnings, mergeWarnings, type GasFindings, type WarningEntry } from "./warnings";

export interface NoSchedule {
  /** The engine's reason. */
  detail: string;
  /** "Ascent held at {depth}", when the engine names the depth. */
  heldAt: string | null;
}

export interface PlanViews {
  /** The scenario bar's name of the plan shown ("Loop plan", a scenario's label) and its tag. */
  name: string;
  tag: string | null;
  /** The closed scenario control's text for this choice. */
  choice: string;
  verdict: Verdict | null;
  figures: Figure[];
  noSchedule: NoSchedule | null;
  gas: { rates: string; view: GasView };
  /** The schedule as the Slate and the Advanced presets show it (none without a schedule). */
  slate: ScheduleTable | null;
  advanced: ScheduleTable | null;
  warnings: WarningEntry[];
}

export interface ViewsInput {
  plan: PlanView;
  results: Pick<ResultState, "diveSteps" | "planSummary" | "planWarnings" | "bailoutOutput">;
  /** The scenario shown, or null for the plan itself. */
  scenario: FocusedScenario | null;
  gasSetFinding?: string | null;
  gasFindings?: readonly GasFindings[];
}

/**
 * The failures the engine marked that head the warnings of the plan shown: a
 * focused scenario's own, else the plan's and those of the scenarios the
 * diver relies on.
 */
export function focusRefusals(results: Pick<ResultState, "planSummary" | "bailoutOutput">, scenario: FocusedScenario | null, rebreather: boolean): string[] {
  return scenario
    ? markedFailures({ summary: scenario.output.summary, set: null, rebreather })
    : markedFailures({ summary: results.planSummary, set: results.bailoutOutput, rebreather });
}

/** The plan's (or a scenario's) views as the review shows them. */
export function planViews({ plan, results, scenario, gasSetFinding, gasFindings }: ViewsInput): PlanViews {
  const rebreather = plan.config.ccrMode === true;
  const focused: FocusedPlan = focusedPlan(results, scenario);
  const refusals = focusRefusals(results, scenario, rebreather);
  const warnings = mergeWarnings({ planWarnings: focused.warnings, refusals, gasSetFinding, gasFindings });
  const scheduled = hasSchedule(focused.summary, focused.steps.length);
  const shown = focusName(scenario, rebreather, scheduled);
  const unresolvable = focused.summary?.unresolvable ?? null;
  const input = { steps: focused.steps, summary: focused.summary, warnings: focused.warnings, gases: plan.gasMixes };
  return {
    name: shown.name,
    tag: shown.tag,
    choice: closedSummary(scenario, rebreather),
    verdict: verdictLine(focused.summary, focused.steps.length, countWarnings(warnings).critical, scenario),
    figures: overviewFigures(focused.summary, focused.steps.length),
    noSchedule: unresolvable ? { detail: unresolvable.detail, heldAt: unresolvable.depthM != null ? `Ascent held at ${depth(unresolvable.depthM)}` : null } : null,
    gas: {
      rates: ratesLine(plan.config, rebreather, scenario).join(" · "),
      view: gasView({ summary: focused.summary, gases: plan.gasMixes, rebreather, scenario, warnings: focused.warnings }),
    },
    slate: scheduled ? scheduleTable("slate", input) : null,
    advanced: scheduled ? scheduleTable("advanced", input) : null,
    warnings,
  };
}

/** The sign-off verdict on the plan's results: what refuses it, and what Finalize waits for. */
export function signOffOf(results: Pick<ResultState, "planSummary" | "plannerSteps" | "planError" | "planLoading" | "bailoutOutput" | "bailoutLoading" | "bailoutError">, rebreather: boolean): SignOff {
  return signOff({
    summary: results.planSummary,
    stepCount: results.plannerSteps.length,
    planError: results.planError,
    planLoading: results.planLoading,
    set: results.bailoutOutput,
    bailoutLoading: results.bailoutLoading,
    bailoutError: results.bailoutError,
    rebreather,
  });
}
