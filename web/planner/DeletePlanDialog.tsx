// The frame's "Delete Plan" confirmation.

import { confirmationQuestion, Modal } from "../app/modal";
import { useChatSessions } from "../assistant/sessions-store";
import { usePlanDialogs } from "./plan-dialogs";
import { planName } from "./list/plan-list-model";
import { usePlanStore } from "./store/plan-store";

export function DeletePlanDialog() {
  const planId = usePlanDialogs((s) => s.deleting);
  const close = usePlanDialogs((s) => s.closeDelete);
  const plan = usePlanStore((s) => (planId === null ? undefined : s.plans.find((p) => p.id === planId)));
  if (!planId || !plan) return null;
  const remove = () => {
    usePlanStore.getState().deletePlan(plan.id);
    // Its chats keep their conversations but no longer belong to a plan.
    useChatSessions.getState().unlinkPlans([plan.id, plan.serverPlanId ?? ""]);
    close();
  };
  return (
    <Modal
      open
      onClose={close}
      title="Delete Plan"
      className="confirm-dialog"
      footer={
        <>
          <button type="button" onClick={close}>
            Cancel
          </button>
          <button type="button" className="danger-button" onClick={remove}>
            Delete
          </button>
        </>
      }
    >
      <p>{confirmationQuestion("Delete", planName({ name: plan.meta.name }))}</p>
    </Modal>
  );
}
