// The results of the open plan as the review reads them (the plan store
// keeps them; see reviewResults).

import type { DisplayStep } from "../../kit/results/display-steps";
import type { HybridOutput, Series } from "./analysis-model";
import type { GfSolverOutput, PlanIssue, PlanStep, PlanSummary, ScenarioSet } from "../../kit/results/types";

export interface ResultState {
  plannerSteps: PlanStep[];
  diveSteps: DisplayStep[];
  planSummary: PlanSummary | null;
  planWarnings: PlanIssue[];
  hybridOutput: HybridOutput | null;
  gfSolverOutput: GfSolverOutput | null;
  planSeries: Series | null;
  planLoading: boolean;
  planError: string | null;
  bailoutOutput: ScenarioSet | null;
  bailoutLoading: boolean;
  bailoutError: string | null;
  selectedBailoutId: string;
  /**
   * Set while the results describe an earlier version of the plan: the label
   * saying so (they are greyed, and Finalize and export wait).
   */
  outOfDate?: string | null;
  /**
   * Values typed into the plan that were not applied, each as a sentence:
   * the results are the plan's, but not what the diver typed, so Finalize
   * and export wait.
   */
  notApplied?: readonly string[];
}
