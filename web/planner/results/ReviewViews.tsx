// The review's views that read more of the store than the plan's result:
// the tissue view of the focused plan or scenario and the model analyses.

import { isShell } from "../../kit/platform/platform";
import { useConnectivity } from "../../kit/session/connectivity";
import { usePlanStore } from "../../kit/plans/plan-store";
import { GfCalibrationView, HybridAnalysisView } from "./AnalysisViews";
import type { FocusedPlan } from "../../kit/results/focus";
import type { ReviewTab } from "./PlanReview";
import type { ResultState } from "./state";
import type { PlanView } from "./plan-shape";
import { isThalmannModel, tissueAlgorithmName, tissueHeader, tissueMessage, tissueSteps } from "./tissue-model";
import { TissueView } from "./TissueView";

export function FocusedTissueView({ plan, focused, inShell = isShell }: { plan: PlanView; focused: FocusedPlan; inShell?: boolean }) {
  const online = useConnectivity((s) => s.online);
  const plannerSteps = usePlanStore((s) => s.plannerSteps);
  const planSummary = usePlanStore((s) => s.planSummary);
  const held = usePlanStore((s) => s.scenarioTissues);
  const loading = usePlanStore((s) => s.scenarioTissuesLoading);
  const error = usePlanStore((s) => s.scenarioTissuesError);
  const unreachable = usePlanStore((s) => s.scenarioTissuesUnreachable);
  const config = plan.config;
  const scenario = focused.scenario;
  const answered = !!scenario && held?.scenarioId === scenario.id;
  const steps = scenario ? (answered ? tissueSteps(held!.steps) : []) : tissueSteps(plannerSteps);
  const message = tissueMessage({
    scenarioLabel: scenario?.label ?? null,
    unresolvable: focused.summary?.unresolvable?.detail ?? null,
    steps,
    answered,
    loading,
    error,
    // Only a browser reaches the engine through the servers.
    connectionLost: !inShell && (unreachable || !online),
    computed: planSummary !== null && plannerSteps.length > 0,
    algorithmName: tissueAlgorithmName(config),
  });
  return <TissueView header={tissueHeader(config)} message={message} steps={steps} thalmann={isThalmannModel(config)} />;
}

/** The views the review leaves to this module, by tab. */
export function ReviewView({ tab, plan, focused, results }: { tab: ReviewTab; plan: PlanView; focused: FocusedPlan; results: ResultState }) {
  const updateConfig = usePlanStore((s) => s.updateConfig);
  if (tab === "tissues") return <FocusedTissueView plan={plan} focused={focused} />;
  if (tab === "hybrid") {
    return <HybridAnalysisView algorithm={plan.config.algorithm ?? ""} output={results.hybridOutput} steps={results.plannerSteps} />;
  }
  if (tab === "calibration") {
    return (
      <GfCalibrationView
        output={results.gfSolverOutput}
        manual={plan.config.gfSolverManual === true}
        gfLow={plan.config.gfLow}
        gfHigh={plan.config.gfHigh}
        planSteps={results.plannerSteps}
        onGf={(patch) => updateConfig({ ...patch, gfSolverManual: true })}
        onReset={() => updateConfig({ gfSolverManual: false })}
      />
    );
  }
  return null;
}
