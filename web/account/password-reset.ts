// A password reset in progress: asked for by e-mail (a six-digit code is
// mailed), confirmed with that code and a new password, and, for an account
// with an authenticator, a second factor. The address is kept for ten
// minutes so a reload reopens the step that takes the code.

import { authEndpoints, type TwoFactorMethod } from "@quorvane/contract";
import { z } from "zod";
import { readJson, removeKey, storageKeys, writeJson } from "../kit/platform/storage";
import { callEndpoint } from "../kit/session/api";
import { useAuth } from "../kit/session/auth-store";
import { botHeaders } from "../kit/session/bot-check";

export const RESET_LIFETIME_MS = 10 * 60_000;

const storedResetSchema = z.object({ email: z.string(), expiresAt: z.number() });
export type StoredReset = z.infer<typeof storedResetSchema>;

/** The reset in progress, or null; an expired one is removed. */
export function readStoredReset(now: number = Date.now()): StoredReset | null {
  const reset = readJson(storageKeys.authReset, storedResetSchema);
  if (reset && reset.expiresAt <= now) {
    removeKey(storageKeys.authReset);
    return null;
  }
  return reset;
}

/** Asks for a reset code; throws the request's failure. */
export async function requestPasswordReset(email: string, botToken?: string | null): Promise<void> {
  await callEndpoint(authEndpoints.passwordResetRequest, { body: { email }, headers: botHeaders(botToken) });
  writeJson(storageKeys.authReset, { email, expiresAt: Date.now() + RESET_LIFETIME_MS } satisfies StoredReset);
}

export type ResetSecondFactor = { method: "totp" | "recovery"; code: string };

/**
 * Sets the new password. Answers the second factors the account asks for
 * (with the factors added within a session's lifetime before the reset), or
 * "done" once the back end's new session has been adopted (the stored reset
 * is gone then). Throws the request's failure.
 */
export async function confirmPasswordReset(input: {
  email: string;
  code: string;
  newPassword: string;
  secondFactor?: ResetSecondFactor | null;
}): Promise<{ secondFactor: Array<"totp" | "recovery">; addedSinceSignIn: TwoFactorMethod[] } | "done"> {
  const answer = await callEndpoint(authEndpoints.passwordResetConfirm, {
    body: { email: input.email, code: input.code, newPassword: input.newPassword, secondFactor: input.secondFactor ?? null },
  });
  if ("twoFactorRequired" in answer) return { secondFactor: answer.methods, addedSinceSignIn: answer.addedSinceSignIn };
  removeKey(storageKeys.authReset);
  useAuth.getState().adoptSession(answer);
  return "done";
}

export function forgetPasswordReset(): void {
  removeKey(storageKeys.authReset);
}
