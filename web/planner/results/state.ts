// The results a plan store keeps for the open plan, and how one `plan_dive`
// answer becomes them.

import { toDisplaySteps, type DisplayStep } from "./display-steps";
import { LOOP_ID } from "./focus";
import type { GfSolverOutput, PlanDiveResult, PlanIssue, PlanStep, PlanSummary, ScenarioSet } from "./types";

export interface ResultState {
  plannerSteps: PlanStep[];
  diveSteps: DisplayStep[];
  planSummary: PlanSummary | null;
  planWarnings: PlanIssue[];
  hybridOutput: unknown;
  gfSolverOutput: GfSolverOutput | null;
  planSeries: unknown;
  planLoading: boolean;
  planError: string | null;
  bailoutOutput: ScenarioSet | null;
  bailoutLoading: boolean;
  bailoutError: string | null;
  selectedBailoutId: string;
}

export const EMPTY_RESULTS: ResultState = {
  plannerSteps: [],
  diveSteps: [],
  planSummary: null,
  planWarnings: [],
  hybridOutput: null,
  gfSolverOutput: null,
  planSeries: null,
  planLoading: false,
  planError: null,
  bailoutOutput: null,
  bailoutLoading: false,
  bailoutError: null,
  selectedBailoutId: LOOP_ID,
};

/** What a successful `plan_dive` stores; the preceding-dive warning goes first. */
export function resultsFromAnswer(answer: PlanDiveResult, precedingWarning?: PlanIssue | null): Partial<ResultState> {
  return {
    plannerSteps: answer.steps,
    diveSteps: toDisplaySteps(answer.steps),
    planSummary: answer.summary,
    planWarnings: precedingWarning ? [precedingWarning, ...answer.warnings] : answer.warnings,
    hybridOutput: answer.hybridOutput ?? null,
    gfSolverOutput: answer.gfSolverOutput ?? null,
    planSeries: answer.series ?? null,
    planLoading: false,
    planError: null,
  };
}
