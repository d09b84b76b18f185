// The plan data's life along the sign-in: every sign-in restores the plans
// (plan database, then the account) and starts writing and pushing every
// change, and the planner defaults' sync with the account; leaving the
// signed-in state stops both and forgets the plans in memory.

import { type AuthState, useAuth } from "../../account/auth-store";
import { startDefaultsSync } from "./defaults-sync";
import { resetPlanStore } from "./plan-store";
import { type PlanSync, startPlanSync } from "./plan-sync";

let sync: PlanSync | null = null;

/** The running plan sync of the signed-in user, if any. */
export function currentPlanSync(): PlanSync | null {
  return sync;
}

/** Binds the plan data to the authentication store; answers the unbinding. */
export function bindPlanDataToAuth(): () => void {
  let session: string | null = null;
  let stopDefaults: (() => void) | null = null;

  const leave = () => {
    sync?.stop();
    sync = null;
    stopDefaults?.();
    stopDefaults = null;
    resetPlanStore();
  };

  const follow = (auth: AuthState) => {
    const user = auth.status === "signedIn" ? auth.user : null;
    const next = user ? `${user.id}\n${auth.token ?? ""}` : null;
    if (next === session) return;
    if (session !== null) leave();
    session = next;
    if (!user) return;
    stopDefaults = startDefaultsSync();
    sync = startPlanSync({ userId: String(user.id), token: auth.token });
  };

  follow(useAuth.getState());
  const unsubscribe = useAuth.subscribe(follow);
  return () => {
    unsubscribe();
    if (session !== null) leave();
    session = null;
  };
}
