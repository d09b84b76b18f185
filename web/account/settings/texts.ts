// The account settings' rules and texts that do not need a screen: the
// recovery-codes file, the delete confirmation, the two-factor summaries,
// the profile-picture checks and the error texts of each request.

import { AVATAR_MAX_BYTES, AVATAR_TYPES } from "@quorvane/contract";
import { ApiRequestError, isNetworkFailure } from "../../kit/session/api";
import { GENERIC_ERROR, type User } from "../../kit/session/auth-store";

export const NETWORK_TEXT = "Can't reach the server. Check your connection and try again.";

/**
 * The text of a failed request: the screen's own text for the back end's
 * code, the connection text when the service was not reached, else the back
 * end's message.
 */
export function failureText(err: unknown, byCode: Readonly<Record<string, string>> = {}): string {
  if (isNetworkFailure(err)) return NETWORK_TEXT;
  if (err instanceof ApiRequestError) return byCode[err.code] ?? err.message;
  return GENERIC_ERROR;
}

export const EMAIL_CHANGE_ERRORS = {
  unauthorized: "That password is not correct.",
  invalid_code: "That code didn't match. Check the digits and try again.",
  code_expired: "That code has expired. Request a new change to get a fresh one.",
  too_many_attempts: "Too many attempts. Wait a moment, then try again.",
} as const;

// Steps that ask for the password (and a second factor's code) share these.
const CONFIRM_ERRORS = {
  invalid_code: "That code didn't match. Check the digits and try again.",
  too_many_attempts: "Too many attempts. Wait a moment, then try again.",
} as const;

export const PASSWORD_CHANGE_ERRORS = { ...CONFIRM_ERRORS, unauthorized: "Current password is incorrect." } as const;
export const FACTOR_PASSWORD_ERRORS = { ...CONFIRM_ERRORS, unauthorized: "That password didn't match. Try again." } as const;
export const DELETE_ERRORS = { ...CONFIRM_ERRORS, unauthorized: "That password is not correct." } as const;
export const CODE_ERRORS = { invalid_code: "That code didn't match. Check the digits and try again." } as const;

// ---- delete account ----

export const DELETE_PHRASE = "DELETE";
/** The delete button is armed only by the phrase itself; spaces around it do not count. */
export function deleteArmed(typed: string): boolean {
  return typed.trim() === DELETE_PHRASE;
}

// ---- second factors and recovery codes ----

export function twoFactorSummary(user: Pick<User, "twoFactor">): string {
  const { totp, email } = user.twoFactor;
  if (totp && email) return "On · authenticator app and email codes";
  if (totp) return "On · authenticator app";
  if (email) return "On · email codes";
  return "Off";
}

export function hasSecondFactor(user: Pick<User, "twoFactor">): boolean {
  return user.twoFactor.totp || user.twoFactor.email;
}

export function recoveryCodesSummary(user: Pick<User, "twoFactor">): string {
  if (!hasSecondFactor(user)) return "Available once a second factor is on";
  const n = user.twoFactor.recoveryCodesRemaining;
  if (n === 0) return "None yet, generate a set";
  return `${n} unused code${n === 1 ? "" : "s"}`;
}

export const RECOVERY_FILE_NAME = "quorvane-recovery-codes.txt";

/** The recovery-codes file: four header lines, an empty line, one code a line, a final line break. */
export function recoveryCodesFile(email: string, codes: readonly string[], generatedAt: Date): string {
  const lines = [
    "QUORVANE",
    `Recovery codes for ${email}`,
    `Generated ${generatedAt.toISOString()}`,
    "Each code works once. Store them somewhere safe.",
    "",
    ...codes,
  ];
  return `${lines.join("\n")}\n`;
}

// ---- passwords ----

/** The new-password rules of the change dialog, checked before any request. */
export function newPasswordProblem(password: string): string | null {
  if (password.length === 0) return "Enter a new password.";
  if (password.length < 8) return "At least 8 characters.";
  if (password.length > 128) return "Password is too long (128 max).";
  return null;
}

// ---- profile picture ----

const MB = 1024 * 1024;
export const AVATAR_TYPE_TEXT = "Profile pictures must be a PNG, JPEG or WebP image.";
export const AVATAR_UNREADABLE_TEXT =
  "That file couldn't be read as an image. It may be damaged, or not really the format its name claims.";

/** What is wrong with a chosen picture file before it is read, or null. */
export function avatarFileProblem(file: { type: string; size: number }): string | null {
  if (!(AVATAR_TYPES as readonly string[]).includes(file.type)) return AVATAR_TYPE_TEXT;
  if (file.size > AVATAR_MAX_BYTES) {
    return `That image is ${Math.round(file.size / MB)} MB. Pick one under ${Math.round(AVATAR_MAX_BYTES / MB)} MB.`;
  }
  return null;
}
