// The "Finalize" step of the open plan, read from the plan store; the team's
// readiness comes from the account for a plan kept there.

import { planEndpoints } from "@quorvane/contract";
import { useEffect, useMemo, useState } from "react";
import { callEndpoint } from "../../kit/session/api";
import { useAuth } from "../../kit/session/auth-store";
import { PlanExport } from "../export/PlanExport";
import { selectIsOwner, usePlanStore } from "../../kit/plans/plan-store";
import { FinalizeStep, type FinalizeMember } from "./FinalizeStep";
import { signOffOf } from "./plan-views";
import { fetchTeam, reviewResults, useExportOptions, useResultSlice, useScenarioSet } from "./PlanReviewScreen";
import { mergeWarnings, type GasFindings } from "./warnings";

export function FinalizeScreen(props: { gasFindings?: readonly GasFindings[]; onFixInPlan(): void }) {
  const plan = usePlanStore((s) => s.plans.find((p) => p.id === s.activePlanId));
  const owner = usePlanStore(selectIsOwner);
  const slice = useResultSlice();
  const setPlanStatus = usePlanStore((s) => s.setPlanStatus);
  const clearHeldInputs = usePlanStore((s) => s.clearHeldInputs);
  const userId = useAuth((s) => s.user?.id ?? null);
  const results = useMemo(() => reviewResults(slice), [slice]);
  useScenarioSet(slice);
  const rebreather = plan?.config.ccrMode === true;
  const verdict = useMemo(() => signOffOf(results, rebreather), [results, rebreather]);
  const serverPlanId = plan?.serverPlanId ?? null;
  const exportOptions = useExportOptions(serverPlanId);
  const [members, setMembers] = useState<readonly FinalizeMember[]>([]);

  useEffect(() => {
    if (!serverPlanId) return;
    let live = true;
    fetchTeam(serverPlanId).then(
      (list) => live && setMembers(list),
      () => {
        // Offline or not on the account: the step works without the team.
      },
    );
    return () => {
      live = false;
    };
  }, [serverPlanId]);

  // The plan's own warnings: acknowledgements are about the plan itself, not a scenario.
  const entries = useMemo(
    () => mergeWarnings({ planWarnings: results.planWarnings, refusals: verdict.refusals, gasSetFinding: slice.gasSetFinding, gasFindings: props.gasFindings }),
    [results.planWarnings, verdict.refusals, slice.gasSetFinding, props.gasFindings],
  );
  if (!plan) return null;

  const setReadiness = async (ready: boolean) => {
    if (!serverPlanId) return;
    try {
      const mine = await callEndpoint(planEndpoints.putMyReadiness, { token: useAuth.getState().token, params: { id: serverPlanId }, body: { ready } });
      setMembers((list) => list.map((m) => (m.userId === mine.userId ? { ...m, ready: mine.ready, readyAt: mine.readyAt } : m)));
    } catch (err) {
      console.error("[finalize] readiness not saved", err);
    }
  };

  return (
    <FinalizeStep
      plan={plan}
      owner={owner}
      entries={entries}
      summary={results.planSummary}
      stepCount={results.diveSteps.length}
      gfSolverOutput={results.gfSolverOutput}
      members={members}
      myUserId={userId}
      onFixInPlan={props.onFixInPlan}
      onFinalize={(name, notes) => setPlanStatus("finalized", { name, notes })}
      onUnfinalize={() => setPlanStatus("draft")}
      onReadiness={(ready) => void setReadiness(ready)}
      reportActions={<PlanExport plan={plan} results={results} gasFindings={props.gasFindings} gasSetFinding={slice.gasSetFinding} {...exportOptions} />}
      outOfDate={results.outOfDate}
      waiting={verdict.waiting}
      notApplied={results.notApplied}
      onSetBackHeld={clearHeldInputs}
    />
  );
}
