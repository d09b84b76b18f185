// Signing out with plans whose changes, or downloaded dives, have not reached
// the account yet: the user is told how many first. They stay on this device
// and go to the account at that user's next sign-in here.

import { useState, type ReactNode } from "react";
import { useAuth } from "../kit/session/auth-store";
import { Modal } from "../kit/ui/modal";
import { useDiveStore } from "../kit/dives/dive-store";
import { selectUnpushedCount, usePlanStore } from "../kit/plans/plan-store";

export function unpushedPlansText(count: number): string {
  return count === 1
    ? "1 plan on this device has changes that have not reached your account yet. It stays here and is sent the next time you sign in."
    : `${count} plans on this device have changes that have not reached your account yet. They stay here and are sent the next time you sign in.`;
}

export function unsentDivesText(count: number): string {
  return count === 1
    ? "1 downloaded dive on this device has not reached your account yet. It stays here and is sent the next time you sign in."
    : `${count} downloaded dives on this device have not reached your account yet. They stay here and are sent the next time you sign in.`;
}

/** A sign-out that asks first while plans or dives are unsent; render `dialog` next to the button. */
export function useGuardedSignOut(): { signOut: () => void; dialog: ReactNode } {
  const [asking, setAsking] = useState(false);
  const unsent = usePlanStore(selectUnpushedCount);
  const unsentDives = useDiveStore((s) => s.pendingUploads);
  const signOut = () => {
    if (usePlanStore.getState().pendingPlanIds.length > 0 || useDiveStore.getState().pendingUploads > 0) setAsking(true);
    else void useAuth.getState().logout();
  };
  const dialog = (
    <Modal
      open={asking}
      onClose={() => setAsking(false)}
      title="Sign out?"
      footer={
        <>
          <button type="button" onClick={() => setAsking(false)}>
            Stay signed in
          </button>
          <button
            type="button"
            className="primary-button"
            onClick={() => {
              setAsking(false);
              void useAuth.getState().logout();
            }}
          >
            Sign out
          </button>
        </>
      }
    >
      {unsent > 0 ? <p>{unpushedPlansText(unsent)}</p> : null}
      {unsentDives > 0 ? <p>{unsentDivesText(unsentDives)}</p> : null}
    </Modal>
  );
  return { signOut, dialog };
}
