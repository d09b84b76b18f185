// The plan data's life along the sign-in: every sign-in restores the plans
// (plan database, then the account) and starts writing and pushing every
// change, and the planner defaults' sync with the account; leaving the
// signed-in state stops both and forgets the plans in memory.

import { followSignedInSession } from "../session/auth-store";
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
  let stopDefaults: (() => void) | null = null;
  return followSignedInSession(
    (user, token) => {
      stopDefaults = startDefaultsSync();
      sync = startPlanSync({ userId: String(user.id), token });
    },
    () => {
      sync?.stop();
      sync = null;
      stopDefaults?.();
      stopDefaults = null;
      resetPlanStore();
    },
  );
}
