// The plans section's part of the frame: its list (side panel or full page),
// its "New" action, the plan names in titles, the "/plans" page and the
// plan dialogs.

import type { PlanRecord } from "@quorvane/contract";
import { useEffect } from "react";
import { useNavigate } from "react-router";
import { useFrameContributions } from "../kit/ui/frame-store";
import { OPENED_BY_APP, paths } from "../kit/ui/routes";
import { useLayoutClass } from "../kit/ui/layout";
import { DeletePlanDialog } from "./DeletePlanDialog";
import { PlanDetailsDialog } from "./details/PlanDetailsDialog";
import { planName } from "./list/plan-list-model";
import { PlansList } from "./list/PlansList";
import { usePlanDialogs } from "./plan-dialogs";
import { usePlanStore } from "../kit/plans/plan-store";

/** Gives the frame the plans list, its "New" action and the plans' names. */
export function registerPlansView(): void {
  useFrameContributions.setState((s) => ({
    views: { ...s.views, plans: { List: PlansList, onNew: () => usePlanDialogs.getState().openNewPlan() } },
    titles: {
      ...s.titles,
      planName: (planId) => {
        const plan = usePlanStore.getState().plans.find((p) => p.id === planId);
        return plan ? planName({ name: plan.meta.name }) : null;
      },
    },
  }));
}

/** The plan the bare "/plans" opens: the open one, else the one changed last. */
export function planToOpen(plans: readonly PlanRecord[], activeId: string | null): PlanRecord | null {
  const active = plans.find((p) => p.id === activeId);
  if (active) return active;
  return plans.reduce<PlanRecord | null>((best, p) => (best === null || (p.updatedAt ?? 0) > (best.updatedAt ?? 0) ? p : best), null);
}

/**
 * "/plans" beside the list: on wide and medium screens, once the plans are
 * restored, it is replaced by a plan (a narrow one shows the list itself);
 * with no plan at all it offers a new one.
 */
export function PlansHome() {
  const openNewPlan = usePlanDialogs((s) => s.openNewPlan);
  const narrow = useLayoutClass() === "narrow";
  const navigate = useNavigate();
  const restored = usePlanStore((s) => s.plansRestored);
  const target = usePlanStore((s) => planToOpen(s.plans, s.activePlanId)?.id ?? null);
  useEffect(() => {
    // Not the diver's choice: a plan the assistant proposed keeps its mark.
    if (!narrow && restored && target) navigate(paths.plan(target), { replace: true, state: OPENED_BY_APP });
  }, [narrow, restored, target, navigate]);
  return (
    <section className="placeholder-page plans-home">
      <h1>Plans</h1>
      <p className="form-caption">Open a plan from the list, or start a new one.</p>
      {!narrow ? (
        <button type="button" className="primary-button" onClick={openNewPlan}>
          New plan
        </button>
      ) : null}
    </section>
  );
}

/** The plan dialogs any screen may open. */
export function PlanDialogs() {
  return (
    <>
      <PlanDetailsDialog />
      <DeletePlanDialog />
    </>
  );
}
