// The review of the open plan, read from the plan store: the editor's
// "Review" step shows this.

import { useMemo, type ReactNode } from "react";
import { useShallow } from "zustand/react/shallow";
import { usePlanStore, type PlanResults } from "../store/plan-store";
import { toDisplaySteps } from "./display-steps";
import { PlanReview, type PlanReviewProps } from "./PlanReview";
import type { ResultState } from "./state";
import type { GfSolverOutput, PlanStep, PlanSummary, ScenarioSet } from "./types";
import type { GasFindings } from "./warnings";

/**
 * The store's results as the views read them. The store keeps the engine's
 * answers as the contract types them; the views read the gas records the
 * contract leaves open, so the answer is taken as the engine writes it.
 */
export function reviewResults(s: PlanResults): ResultState {
  const steps = s.plannerSteps as unknown as PlanStep[];
  return {
    plannerSteps: steps,
    diveSteps: toDisplaySteps(steps),
    planSummary: (s.planSummary as PlanSummary | null) ?? null,
    planWarnings: s.planWarnings,
    hybridOutput: s.hybridOutput,
    gfSolverOutput: (s.gfSolverOutput as GfSolverOutput | null) ?? null,
    planSeries: s.planSeries,
    planLoading: s.planLoading,
    planError: s.planError,
    bailoutOutput: (s.bailoutOutput as unknown as ScenarioSet | null) ?? null,
    bailoutLoading: s.bailoutLoading,
    bailoutError: s.bailoutError,
    selectedBailoutId: s.selectedBailoutId,
  };
}

export interface PlanReviewScreenProps {
  /** The gas analyses' findings of the plan's gases (the editor's gas cards). */
  gasFindings?: readonly GasFindings[];
  renderView?: PlanReviewProps["renderView"];
  scenarioBar?: ReactNode;
  seriesCard?: ReactNode;
}

export function PlanReviewScreen(props: PlanReviewScreenProps) {
  const plan = usePlanStore((s) => s.plans.find((p) => p.id === s.activePlanId));
  const slice = usePlanStore(
    useShallow((s) => ({
      plannerSteps: s.plannerSteps,
      planSummary: s.planSummary,
      planWarnings: s.planWarnings,
      hybridOutput: s.hybridOutput,
      gfSolverOutput: s.gfSolverOutput,
      planSeries: s.planSeries,
      planLoading: s.planLoading,
      planError: s.planError,
      bailoutOutput: s.bailoutOutput,
      bailoutLoading: s.bailoutLoading,
      bailoutError: s.bailoutError,
      selectedBailoutId: s.selectedBailoutId,
      scenarioTissues: s.scenarioTissues,
      scenarioTissuesLoading: s.scenarioTissuesLoading,
      scenarioTissuesError: s.scenarioTissuesError,
      gasSetFinding: s.gasSetFinding,
    })),
  );
  const runPlan = usePlanStore((s) => s.runPlan);
  const results = useMemo(() => reviewResults(slice), [slice]);
  if (!plan) return null;
  return (
    <PlanReview
      plan={plan}
      results={results}
      storedSummary={(plan.summary as PlanSummary | null | undefined) ?? null}
      gasSetFinding={slice.gasSetFinding}
      gasFindings={props.gasFindings}
      onRetry={() => void runPlan()}
      renderView={props.renderView}
      scenarioBar={props.scenarioBar}
      seriesCard={props.seriesCard}
    />
  );
}
