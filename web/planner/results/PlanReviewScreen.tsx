// The review of the open plan, read from the plan store: the editor's
// "Review" step shows this.

import { planEndpoints } from "@quorvane/contract";
import { useEffect, useMemo, type ReactNode } from "react";
import { useShallow } from "zustand/react/shallow";
import { useAuth } from "../../kit/session/auth-store";
import { callEndpoint } from "../../kit/session/api";
import type { PlanExportProps } from "../export/PlanExport";
import { outdatedParts, usePlanStore, type PlanResults, type PlanState } from "../../kit/plans/plan-store";
import { toDisplaySteps } from "../../kit/results/display-steps";
import { PlanReview, type PlanReviewProps } from "./PlanReview";
import { SeriesCard } from "./AnalysisViews";
import { ReviewView } from "./ReviewViews";
import type { ResultState } from "./state";
import { outOfDateText } from "./stale";
import { heldText } from "../../kit/form/held-inputs";
import type { PlanSummary } from "../../kit/results/types";
import type { GasFindings } from "./warnings";

/**
 * The store's results as the views read them. The summary may be the one
 * saved with the plan (not computed in this session), which the views read
 * as the engine wrote it then.
 */
export function reviewResults(s: Omit<PlanResults, "heldInputs"> & { outOfDate?: string | null; heldInputs?: PlanResults["heldInputs"] }): ResultState {
  return {
    plannerSteps: s.plannerSteps,
    diveSteps: toDisplaySteps(s.plannerSteps),
    planSummary: (s.planSummary as PlanSummary | null) ?? null,
    planWarnings: s.planWarnings,
    hybridOutput: s.hybridOutput ?? null,
    gfSolverOutput: s.gfSolverOutput ?? null,
    planSeries: s.planSeries ?? null,
    planLoading: s.planLoading,
    planError: s.planError,
    bailoutOutput: s.bailoutOutput ?? null,
    bailoutLoading: s.bailoutLoading,
    bailoutError: s.bailoutError,
    selectedBailoutId: s.selectedBailoutId,
    outOfDate: s.outOfDate ?? null,
    notApplied: Object.values(s.heldInputs ?? {}).map(heldText),
  };
}

const outOfDateLabel = (s: PlanState) => {
  const parts = outdatedParts(s);
  return parts === null ? null : outOfDateText(parts, { loading: s.planLoading, error: s.planError, restored: s.plansRestored });
};

/**
 * The review's results with the scenario set, for the export: waits for a
 * running computation of the set, or runs one when none is held. A failed
 * computation leaves the report without scenarios rather than without a PDF.
 */
export async function ensureScenarios(): Promise<ResultState> {
  const store = usePlanStore.getState();
  if (store.bailoutLoading) {
    await new Promise<void>((resolve) => {
      const stop = usePlanStore.subscribe((s) => {
        if (s.bailoutLoading) return;
        stop();
        resolve();
      });
    });
  } else if (!store.bailoutOutput) {
    await store.runBailout();
  }
  const state = usePlanStore.getState();
  return reviewResults({ ...state, outOfDate: outOfDateLabel(state) });
}

/** The members of a plan on the account; a team of one lists none. */
export async function fetchTeam(serverPlanId: string) {
  const members = await callEndpoint(planEndpoints.members, { token: useAuth.getState().token, params: { id: serverPlanId } });
  return members.length > 1 ? members : [];
}

/** How the report actions reach the scenarios and the plan's team. */
export function useExportOptions(serverPlanId: string | null): Omit<PlanExportProps, "plan" | "results"> {
  return useMemo(() => ({ ensureScenarios, loadMembers: serverPlanId ? () => fetchTeam(serverPlanId) : undefined }), [serverPlanId]);
}

/** The store's results and the gas-set finding, as one shallow slice. */
export function useResultSlice() {
  return usePlanStore(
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
      scenarioTissuesUnreachable: s.scenarioTissuesUnreachable,
      gasSetFinding: s.gasSetFinding,
      resultsBasis: s.resultsBasis,
      heldInputs: s.heldInputs,
      outOfDate: outOfDateLabel(s),
    })),
  );
}

export interface PlanReviewScreenProps {
  /** The gas analyses' findings of the plan's gases (the editor's gas cards). */
  gasFindings?: readonly GasFindings[];
  renderView?: PlanReviewProps["renderView"];
  seriesCard?: ReactNode;
}

/**
 * Entering the review or Finalize computes the scenario set of a schedule
 * that has none, unless one is on its way or failed (its Retry runs it
 * again): Finalize reads the scenarios the diver relies on.
 */
export function useScenarioSet(slice: Pick<PlanResults, "plannerSteps" | "bailoutOutput" | "bailoutLoading" | "bailoutError">): void {
  const runBailout = usePlanStore((s) => s.runBailout);
  const wantsScenarios = slice.plannerSteps.length > 0 && !slice.bailoutOutput && !slice.bailoutLoading && !slice.bailoutError;
  useEffect(() => {
    if (wantsScenarios) void runBailout();
  }, [wantsScenarios, runBailout]);
}

export function PlanReviewScreen(props: PlanReviewScreenProps) {
  const plan = usePlanStore((s) => s.plans.find((p) => p.id === s.activePlanId));
  const slice = useResultSlice();
  const { runPlan, runBailout, setSelectedBailoutId, clearHeldInputs } = usePlanStore(
    useShallow((s) => ({ runPlan: s.runPlan, runBailout: s.runBailout, setSelectedBailoutId: s.setSelectedBailoutId, clearHeldInputs: s.clearHeldInputs })),
  );
  useScenarioSet(slice);
  const results = useMemo(() => reviewResults(slice), [slice]);
  const exportOptions = useExportOptions(plan?.serverPlanId ?? null);
  if (!plan) return null;
  return (
    <PlanReview
      plan={plan}
      results={results}
      storedSummary={(plan.summary as PlanSummary | null | undefined) ?? null}
      gasSetFinding={slice.gasSetFinding}
      gasFindings={props.gasFindings}
      onRetry={() => void runPlan()}
      renderView={props.renderView ?? ((tab, focused) => <ReviewView tab={tab} plan={plan} focused={focused} results={results} />)}
      onSelectScenario={setSelectedBailoutId}
      onRetryScenarios={() => void runBailout()}
      seriesCard={props.seriesCard ?? <SeriesCard series={results.planSeries} />}
      exportOptions={exportOptions}
      onSetBackHeld={clearHeldInputs}
    />
  );
}
