import { useState } from "react";
import { Modal } from "../kit/ui/modal";
import { useAuth } from "../kit/session/auth-store";
import { TERMS_VERSION } from "../kit/session/terms";
import { TermsDialog } from "./TermsDialog";

/** Whether a signed-in user must accept the terms this app carries before going on. */
export function needsTermsAcceptance(acceptedVersion: string | null | undefined, current: string | null = TERMS_VERSION): boolean {
  return current !== null && acceptedVersion !== current;
}

/**
 * Shown while the signed-in user's accepted terms version differs from the
 * current one. It cannot be dismissed: the user accepts, or signs out.
 */
export function UpdatedTermsDialog({ signOut = () => void useAuth.getState().logout() }: { signOut?: () => void } = {}) {
  const user = useAuth((s) => s.user);
  const signedIn = useAuth((s) => s.status === "signedIn");
  const error = useAuth((s) => s.error);
  const [busy, setBusy] = useState(false);
  const [reading, setReading] = useState(false);
  const open = signedIn && user !== null && needsTermsAcceptance(user.acceptedTermsVersion);

  const accept = async () => {
    if (!TERMS_VERSION || busy) return;
    setBusy(true);
    try {
      await useAuth.getState().acceptTerms(TERMS_VERSION);
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <Modal
        open={open && !reading}
        onClose={() => {}}
        dismissible={false}
        closeOnBackdrop={false}
        title="Updated Terms of Use"
        subtitle={`The Terms of Use & Acknowledgement of Risk have changed (version ${TERMS_VERSION ?? ""}). Read them and accept to go on using Quorvane.`}
        footer={
          <>
            <button type="button" onClick={signOut}>
              Decline &amp; sign out
            </button>
            <button type="button" className="primary-button" disabled={busy} onClick={() => void accept()}>
              Accept &amp; continue
            </button>
          </>
        }
      >
        <button type="button" className="link-button" onClick={() => setReading(true)}>
          Read the Terms of Use &amp; Acknowledgement of Risk
        </button>
        {error && open ? (
          <p className="form-message form-message--error" role="alert">
            {error}
          </p>
        ) : null}
      </Modal>
      <TermsDialog open={open && reading} onClose={() => setReading(false)} />
    </>
  );
}
