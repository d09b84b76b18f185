// The plans section's part of the frame: its list (side panel or full page),
// its "New" action, the plan names in titles, the "/plans" page and the
// plan dialogs.

import { useFrameContributions } from "../kit/ui/frame-store";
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

/** "/plans" beside the list (wide and medium screens; a narrow one shows the list itself). */
export function PlansHome() {
  const openNewPlan = usePlanDialogs((s) => s.openNewPlan);
  const narrow = useLayoutClass() === "narrow";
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
