// The attempt limits of signing in and of the account's own secrets, and the
// texts of their refusals.

import { MINUTE } from "../clock";
import type { Limit } from "../rate-limit";

const WINDOW = 15 * MINUTE;
export const limits = {
  // Wrong passwords per account address: sign-in and every signed-in step
  // that asks for the password count against the same allowance.
  loginFailuresPerAddress: { name: "login-failure", max: 20, windowMs: WINDOW },
  loginPerClient: { name: "login-client", max: 100, windowMs: WINDOW },
  codeSendsPerAddress: { name: "code-send", max: 5, windowMs: WINDOW },
  codeSendsPerClient: { name: "code-send-client", max: 30, windowMs: WINDOW },
  codeChecksPerClient: { name: "code-check-client", max: 60, windowMs: WINDOW },
  registerPerClient: { name: "register-client", max: 20, windowMs: 60 * MINUTE },
  // Wrong second-factor codes per account, from any address, session or
  // challenge. A six-digit code has a million values and an authenticator
  // takes three of them at any moment (a step either side), so 10 a day are
  // at most 3,650 wrong codes a year, under 0.4 % of the million; the chance
  // that a year of them finds a code stays near 1 %. Counted at sign-in and
  // with signed-in changes.
  secondFactorFailuresPerAccount: { name: "second-factor-failure", max: 10, windowMs: 24 * 60 * MINUTE },
  // The same allowance again for a password reset, which asks for the code
  // only after the code mailed to the account's address: whoever knows just
  // the password, and spends the allowance above each day, cannot keep the
  // diver from resetting, and only someone who can read that mail spends this.
  resetSecondFactorFailuresPerAccount: { name: "reset-second-factor-failure", max: 10, windowMs: 24 * 60 * MINUTE },
} satisfies Record<string, Limit>;

export const TOO_MANY_SIGN_INS = "Too many sign-in attempts. Wait a few minutes, then try again.";
export const TOO_MANY_CODES = "Too many codes were asked for. Wait a few minutes, then try again.";
export const TOO_MANY_RESETS = "Too many reset attempts. Wait a few minutes, then try again.";
export const TOO_MANY_ATTEMPTS = "Too many attempts. Wait a few minutes, then try again.";
export const TOO_MANY_FACTOR_CODES =
  "Too many incorrect codes were entered for this account today, so no more are checked for now. We emailed you about it; try again tomorrow.";
