// The frame's "Delete Plan" confirmation, and "Leave Plan" for a plan shared
// with the user (listed as "server:{id}"): leaving removes the user from the
// plan's dive team on the account.

import { planEndpoints } from "@quorvane/contract";
import { useState } from "react";
import { callEndpoint } from "../kit/session/api";
import { currentToken, useAuth } from "../kit/session/auth-store";
import { useSharedPlan } from "../kit/plans/shared-plan-store";
import { ConfirmDialog, confirmationQuestion } from "../kit/ui/modal";
import { usePlanDialogs } from "./plan-dialogs";
import { planName } from "./list/plan-list-model";
import { currentPlanSync } from "../kit/plans/lifecycle";
import { usePlanStore } from "../kit/plans/plan-store";
import { slots } from "../kit/ui/slots";

const SHARED_PREFIX = "server:";

export function DeletePlanDialog() {
  const planId = usePlanDialogs((s) => s.deleting);
  if (planId?.startsWith(SHARED_PREFIX)) return <LeavePlanDialog serverId={planId.slice(SHARED_PREFIX.length)} />;
  return <DeleteOwnPlanDialog planId={planId} />;
}

function DeleteOwnPlanDialog({ planId }: { planId: string | null }) {
  const close = usePlanDialogs((s) => s.closeDelete);
  const plan = usePlanStore((s) => (planId === null ? undefined : s.plans.find((p) => p.id === planId)));
  if (!planId || !plan) return null;
  const remove = () => {
    usePlanStore.getState().deletePlan(plan.id);
    slots.forgetDeletedPlan([plan.id, plan.serverPlanId ?? ""]);
    close();
  };
  return (
    <ConfirmDialog title="Delete Plan" confirmLabel="Delete" onConfirm={remove} onClose={close}>
      <p>{confirmationQuestion("Delete", planName({ name: plan.meta.name }))}</p>
    </ConfirmDialog>
  );
}

function LeavePlanDialog({ serverId }: { serverId: string }) {
  const close = usePlanDialogs((s) => s.closeDelete);
  const entry = usePlanStore((s) => s.sharedPlans.find((p) => p.id === serverId));
  const userId = useAuth((s) => s.user?.id ?? null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (!entry) return null;
  const name = planName({ name: entry.name });

  const leave = async () => {
    const token = currentToken();
    if (!token || !userId) return;
    setBusy(true);
    setError(null);
    try {
      await callEndpoint(planEndpoints.removeMember, { token, params: { id: serverId, userId } });
      if (useSharedPlan.getState().openId === serverId) useSharedPlan.getState().close();
      usePlanStore.setState((s) => ({ sharedPlans: s.sharedPlans.filter((p) => p.id !== serverId) }));
      void currentPlanSync()?.reloadSharedPlans();
      close();
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : "Something went wrong. Check your connection and try again.");
    } finally {
      setBusy(false);
    }
  };

  return (
    <ConfirmDialog title="Leave Plan" confirmLabel={error ? "Try again" : "Leave"} busy={busy} onConfirm={() => void leave()} onClose={close}>
      <p>{`Are you sure you want to leave "${name}"?`}</p>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
    </ConfirmDialog>
  );
}
