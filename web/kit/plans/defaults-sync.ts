// The planner defaults' copy in the account (the preference
// "plannerDefaults"): the later of the two copies wins. A local change goes
// to the account 1,500 ms after the last one; offline, or after a failure,
// it goes when the app is next online.

import { useAuth } from "../session/auth-store";
import { useConnectivity } from "../session/connectivity";
import { readPlannerDefaults } from "@quorvane/contract";
import { onDefaultsChanged, readLocalDefaults, replaceLocalDefaults } from "./planner-defaults";

export const DEFAULTS_PUSH_DELAY_MS = 1500;
export const PLANNER_DEFAULTS_PREFERENCE = "plannerDefaults";

/** Starts the sync for the signed-in user; answers its stop. */
export function startDefaultsSync(): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let retryWhenOnline = false;
  let stopped = false;

  const push = async () => {
    retryWhenOnline = false;
    const local = readLocalDefaults();
    if (!local || stopped) return;
    if (!useConnectivity.getState().online) {
      retryWhenOnline = true;
      return;
    }
    const saved = await useAuth.getState().savePreferences({ [PLANNER_DEFAULTS_PREFERENCE]: local });
    if (!saved && !stopped) {
      console.warn("[planner defaults] could not save to the account");
      retryWhenOnline = true;
    }
  };

  const schedule = () => {
    clearTimeout(timer);
    timer = setTimeout(() => void push(), DEFAULTS_PUSH_DELAY_MS);
  };

  /** Compares the account's copy with the local one. */
  const reconcile = () => {
    const account = readPlannerDefaults(useAuth.getState().user?.preferences?.[PLANNER_DEFAULTS_PREFERENCE]);
    const local = readLocalDefaults();
    if (account && account.updatedAt > (local?.updatedAt ?? Number.NEGATIVE_INFINITY)) {
      replaceLocalDefaults(account);
    } else if (local && local.updatedAt > (account?.updatedAt ?? Number.NEGATIVE_INFINITY)) {
      schedule();
    }
  };

  reconcile();
  const stopLocal = onDefaultsChanged(schedule);
  // A fresher user record (the session check, another device's save) is
  // compared again.
  const stopUser = useAuth.subscribe((now, before) => {
    if (now.user !== before.user && now.user) reconcile();
  });
  const stopOnline = useConnectivity.subscribe((now, before) => {
    if (now.online && !before.online && retryWhenOnline) void push();
  });

  return () => {
    stopped = true;
    clearTimeout(timer);
    stopLocal();
    stopUser();
    stopOnline();
  };
}
