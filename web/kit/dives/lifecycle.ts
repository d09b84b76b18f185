// The dive cache's life along the sign-in: each sign-in loads the account's
// dives into the cache and then sends what this device still holds back
// ("app-start"), and sends again whenever the browser comes online; leaving
// the signed-in state stops that and forgets the dive store (the database
// stays until another user signs in).

import { followSignedInSession } from "../session/auth-store";
import { useDiveStore } from "./dive-store";
import { hydrateDiveCache, runUploadSweep } from "./dive-sync";

const log = (what: string) => (err: unknown) => console.warn(`[dive sync] ${what} failed`, err);

/** Binds the dive cache to the authentication store; answers the unbinding. */
export function bindDiveCacheToAuth(): () => void {
  const onOnline = () => void runUploadSweep("online").catch(log("sweep"));
  return followSignedInSession(
    () => {
      void hydrateDiveCache()
        .then(() => runUploadSweep("app-start"))
        .catch(log("sign-in sync"));
      window.addEventListener("online", onOnline);
    },
    () => {
      window.removeEventListener("online", onOnline);
      useDiveStore.getState().clear();
    },
  );
}
