// The first-run welcome: shown to a signed-in user whose account is not yet
// onboarded, until it is finished or skipped in this page load. Three steps:
// securing the account, the instruments (language and units, both fixed in
// this build) and a summary; finishing or skipping marks the account onboarded.

import { useRef, useState } from "react";
import { useAuth } from "../../kit/session/auth-store";
import { UNITS_TEXT } from "../settings/PreferencesTab";
import { RecoveryCodesDialog, TwoFactorDialog } from "../settings/SecurityTab";
import { hasSecondFactor, recoveryCodesSummary, twoFactorSummary } from "../settings/texts";
import { startTourSoon } from "./tour";
import "./welcome.css";

const STEPS = ["Security", "Instruments", "Ready"] as const;

export function Welcome() {
  const user = useAuth((s) => s.user);
  const signedIn = useAuth((s) => s.status === "signedIn");
  // Decided once per page load: a user who dismisses it does not see it again until the next load.
  const shown = useRef<boolean | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [step, setStep] = useState(0);
  const [dialog, setDialog] = useState<"twoFactor" | "recovery" | null>(null);
  if (!signedIn || !user) return null;
  if (shown.current === null) shown.current = !user.onboarded;
  if (!shown.current || dismissed) return null;

  const finish = (tour: boolean) => {
    setDismissed(true);
    void useAuth.getState().finishOnboarding();
    if (tour) startTourSoon();
  };
  const toInstruments = () => setStep(1);
  const toSummary = () => {
    void useAuth.getState().savePreferences({ language: "en", units: "metric" });
    setStep(2);
  };
  const factor = hasSecondFactor(user);

  return (
    <div className="welcome" role="dialog" aria-modal="true" aria-labelledby="welcome-title">
      <div className="welcome-card">
        <p className="welcome-kicker" id="welcome-title">
          Welcome to Quorvane
        </p>
        <p className="welcome-step">{`STEP ${step + 1} OF ${STEPS.length} · ${STEPS[step]!.toUpperCase()}`}</p>
        {step === 0 ? (
          <>
            <h1>Secure your account</h1>
            <p>Two quick factors keep your account yours.</p>
            <div className="welcome-row">
              <span>Two-factor: {twoFactorSummary(user)}</span>
              <button type="button" onClick={() => setDialog("twoFactor")}>
                {factor ? "Manage" : "Set up"}
              </button>
            </div>
            {factor ? (
              <div className="welcome-row">
                <span>Recovery codes: {recoveryCodesSummary(user)}</span>
                <button type="button" onClick={() => setDialog("recovery")}>
                  {user.twoFactor.recoveryCodesRemaining > 0 ? "Regenerate" : "Generate"}
                </button>
              </div>
            ) : null}
            <footer>
              <button type="button" className="link-button" onClick={() => finish(false)}>
                Skip for now
              </button>
              <button type="button" className="primary-button" onClick={toInstruments}>
                Continue
              </button>
            </footer>
          </>
        ) : step === 1 ? (
          <>
            <h1>Set your instruments.</h1>
            <div className="welcome-row">
              <span>Language</span>
              <strong>English</strong>
            </div>
            <div className="welcome-row">
              <span>Units</span>
              <strong>{UNITS_TEXT}</strong>
            </div>
            <footer>
              <button type="button" onClick={() => setStep(0)}>
                Back
              </button>
              <button type="button" className="primary-button" onClick={toSummary}>
                Continue
              </button>
            </footer>
          </>
        ) : (
          <>
            <h1>Instruments calibrated.</h1>
            <ul className="welcome-summary">
              <li>Two-factor: {twoFactorSummary(user)}</li>
              <li>Units: Metric</li>
              <li>Language: English</li>
            </ul>
            <footer>
              <button type="button" onClick={() => finish(false)}>
                Start planning instead
              </button>
              <button type="button" className="primary-button" onClick={() => finish(true)}>
                Take the tour
              </button>
            </footer>
          </>
        )}
      </div>
      {dialog === "twoFactor" ? <TwoFactorDialog user={user} onClose={() => setDialog(null)} /> : null}
      {dialog === "recovery" ? <RecoveryCodesDialog user={user} onClose={() => setDialog(null)} /> : null}
    </div>
  );
}
