// The second factor that a step changing or ending the account asks for
// (deleting it, a new password or address, turning a factor off) when the
// account has one. The first try sends the password alone; once it is right
// the service answers `second_factor_required` (and mails an e-mail factor's
// code), the dialog shows the code field, and the next try sends both.

import type { SecondFactorProof } from "@quorvane/contract";
import { useState } from "react";
import type { User } from "../../kit/session/auth-store";
import { TextField } from "./fields";

export type ProofMethod = SecondFactorProof["method"];

export const SECOND_FACTOR_REQUIRED = "second_factor_required";

export const PROOF_LABELS: Record<ProofMethod, string> = { totp: "Authenticator", email: "Email code", recovery: "Recovery code" };
export const PROOF_HINTS: Record<ProofMethod, string> = {
  totp: "Enter the 6-digit code from your authenticator app to confirm.",
  email: "We emailed you a 6-digit code. Enter it to confirm.",
  recovery: "Enter one of your single-use recovery codes to confirm.",
};
export const PROOF_MISSING = "Enter the code to confirm.";

/** The ways this user can prove the second factor, the first one offered first. */
export function proofMethods(user: Pick<User, "twoFactor">): ProofMethod[] {
  const methods: ProofMethod[] = [];
  if (user.twoFactor.totp) methods.push("totp");
  if (user.twoFactor.email) methods.push("email");
  if (user.twoFactor.recoveryCodesRemaining > 0) methods.push("recovery");
  return methods;
}

export interface SecondFactorStep {
  /** The service asked for the second factor: the field is shown. */
  asked: boolean;
  /**
   * What to send with the password: null before the service asked, false when
   * it asked and no code is typed yet (the field then says so).
   */
  proof(): SecondFactorProof | null | false;
  /** Shows the field when the failure asked for it; answers whether it did. */
  takeFailure(failureCode: string | null): boolean;
  field: JSX.Element | null;
}

export function useSecondFactor(user: Pick<User, "twoFactor">): SecondFactorStep {
  const methods = proofMethods(user);
  const [asked, setAsked] = useState(false);
  const [method, setMethod] = useState<ProofMethod>(methods[0] ?? "totp");
  const [code, setCode] = useState("");
  const [problem, setProblem] = useState<string | null>(null);

  const field = asked ? (
    <fieldset className="settings-second-factor">
      <legend>Second factor</legend>
      {methods.length > 1 ? (
        <div className="segmented" role="group" aria-label="Second factor">
          {methods.map((m) => (
            <button
              key={m}
              type="button"
              aria-pressed={m === method}
              onClick={() => {
                setMethod(m);
                setCode("");
                setProblem(null);
              }}
            >
              {PROOF_LABELS[m]}
            </button>
          ))}
        </div>
      ) : null}
      <p className="settings-hint">{PROOF_HINTS[method]}</p>
      <TextField
        label={method === "recovery" ? "Recovery code" : "6-digit code"}
        value={code}
        onChange={setCode}
        error={problem}
        inputMode={method === "recovery" ? "text" : "numeric"}
        autoComplete="one-time-code"
        maxLength={method === "recovery" ? 40 : 6}
        autoFocus
        private
      />
    </fieldset>
  ) : null;

  return {
    asked,
    proof() {
      if (!asked) return null;
      const typed = code.trim();
      if (!typed) {
        setProblem(PROOF_MISSING);
        return false;
      }
      setProblem(null);
      return { method, code: typed };
    },
    takeFailure(failureCode) {
      if (failureCode !== SECOND_FACTOR_REQUIRED) return false;
      setAsked(true);
      setCode("");
      return true;
    },
    field,
  };
}
