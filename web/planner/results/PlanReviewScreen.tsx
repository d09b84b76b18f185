// The review of the open plan, read from the plan store: the editor's
// "Review" step shows this.

import { planEndpoints } from "@quorvane/contract";
import { useMemo, type ReactNode } from "react";
import { useShallow } from "zustand/react/shallow";
import { useAuth } from "../../account/auth-store";
import { callEndpoint } from "../../account/api";
import type { PlanExportProps } from "../export/PlanExport";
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

/** The review's results once a running scenario computation has finished. */
function settledResults(): Promise<ResultState> {
  return new Promise((resolve) => {
    const done = () => resolve(reviewResults(usePlanStore.getState()));
    if (!usePlanStore.getState().bailoutLoading) return done();
    const stop = usePlanStore.subscribe((s) => {
      if (s.bailoutLoading) return;
      stop();
      done();
    });
  });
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
  const serverPlanId = plan?.serverPlanId ?? null;
  const exportOptions = useMemo<Omit<PlanExportProps, "plan" | "results">>(
    () => ({
      ensureScenarios: settledResults,
      loadMembers: serverPlanId
        ? async () => {
            const members = await callEndpoint(planEndpoints.members, { token: useAuth.getState().token, params: { id: serverPlanId } });
            return members.length > 1 ? members : [];
          }
        : undefined,
    }),
    [serverPlanId],
  );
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
      exportOptions={exportOptions}
    />
  );
}
