// The review's views that read more of the store than the plan's result:
// the tissue view of the focused plan or scenario.

import { isShell } from "../../app/platform";
import { useConnectivity } from "../../account/connectivity";
import { usePlanStore } from "../store/plan-store";
import type { FocusedPlan } from "./focus";
import type { PlanView } from "./plan-shape";
import { isThalmannModel, tissueAlgorithmName, tissueHeader, tissueMessage, tissueSteps } from "./tissue-model";
import { TissueView } from "./TissueView";
import type { PlanStep } from "./types";

export function FocusedTissueView({ plan, focused, inShell = isShell }: { plan: PlanView; focused: FocusedPlan; inShell?: boolean }) {
  const online = useConnectivity((s) => s.online);
  const plannerSteps = usePlanStore((s) => s.plannerSteps) as unknown as PlanStep[];
  const planSummary = usePlanStore((s) => s.planSummary);
  const held = usePlanStore((s) => s.scenarioTissues);
  const loading = usePlanStore((s) => s.scenarioTissuesLoading);
  const error = usePlanStore((s) => s.scenarioTissuesError);
  const unreachable = usePlanStore((s) => s.scenarioTissuesUnreachable);
  const config = plan.config;
  const scenario = focused.scenario;
  const answered = !!scenario && held?.scenarioId === scenario.id;
  const steps = scenario ? (answered ? tissueSteps(held!.steps as never) : []) : tissueSteps(plannerSteps);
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
