// A plan invitation link opened before sign-in leaves its token in storage.
// Each sign-in takes it once: the service accepts it, the app goes to
// "/plans" with the shared plan open and the notifications refresh. A
// failure is silent (the invitation stays in the bell). Signing out closes
// the shared plan.

import { planEndpoints } from "@quorvane/contract";
import { readKey, removeKey, storageKeys } from "../../kit/platform/storage";
import { callEndpoint } from "../../kit/session/api";
import { followSignedInSession } from "../../kit/session/auth-store";
import { useNotifications } from "../notifications/store";
import { currentPlanSync } from "../../kit/plans/lifecycle";
import { openSharedPlan, useSharedPlan } from "../../kit/plans/shared-plan-store";

export async function acceptPendingInvite(token: string | null, navigate: (path: string) => void): Promise<void> {
  const invite = readKey(storageKeys.pendingInviteToken);
  if (!invite || !token) return;
  removeKey(storageKeys.pendingInviteToken);
  try {
    const { planId } = await callEndpoint(planEndpoints.acceptInvite, { token, body: { token: invite } });
    openSharedPlan(planId, navigate);
    void useNotifications.getState().refresh();
    void currentPlanSync()?.reloadSharedPlans();
  } catch {
    // silent: the invitation is still answerable from the notifications
  }
}

export function bindSharedPlansToAuth(navigate: (path: string) => void): () => void {
  return followSignedInSession(
    (_user, token) => void acceptPendingInvite(token, navigate),
    () => useSharedPlan.getState().close(),
  );
}
