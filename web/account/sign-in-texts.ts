// The sign-in gate's rules that need no screen: validation, the texts shown
// for the back end's error codes, the sign-up query values, and the resend
// cooldown's label.

import { emailSchema, passwordSchema } from "@quorvane/contract";
import { storageKeys, writeKey } from "../kit/platform/storage";

export type SignInMode = "signIn" | "createAccount";

export const NETWORK_TEXT = "Can't reach the server. Check your connection and try again.";
export const RESEND_COOLDOWN_S = 60;

export function validateEmail(value: string): string | null {
  if (value.trim() === "") return "Enter your email.";
  return emailSchema.safeParse(value).success ? null : "Enter a valid email address.";
}

/** The 8-to-128 rule of a new password; `empty` is the text for a blank field. */
export function validateNewPassword(value: string, empty: string = "At least 8 characters."): string | null {
  if (value === "") return empty;
  const parsed = passwordSchema.safeParse(value);
  return parsed.success ? null : (parsed.error.issues[0]?.message ?? "At least 8 characters.");
}

export function validateName(value: string, which: "first" | "last"): string | null {
  return value.trim() === "" ? (which === "first" ? "Enter your first name." : "Enter your last name.") : null;
}

/** What a failure of registration, sign-in, verification or the second factor reads. */
export function signInErrorText(code: string | null, message: string | null, during: "register" | "other" = "other"): string {
  switch (code) {
    case "conflict":
      if (during === "register") return "An account with this email already exists. Sign in instead.";
      break;
    case "challenge_expired":
      return "Your sign-in expired before the code was confirmed. Sign in again.";
    case "network_error":
      return NETWORK_TEXT;
    case "invalid_code":
      return "That code didn't match. Check the digits and try again.";
    case "code_expired":
      return "That code has expired. Use Resend code to get a fresh one.";
    case "too_many_attempts":
      return "Too many attempts. Wait a moment, then resend a new code.";
  }
  return message ?? "Something went wrong. Try again.";
}

export type ResetStep = "request" | "confirm" | "secondFactor";

/** What a failure of a reset step reads, and the step it leaves the user on. */
export function resetErrorOf(
  err: { code?: string; status?: number; message?: string } | null,
  step: ResetStep,
): { text: string; tone: "warning" | "error"; step: ResetStep } {
  const code = err?.code ?? null;
  if (code === "network_error" || err?.status === 0) return { text: NETWORK_TEXT, tone: "warning", step };
  if (code === "too_many_attempts") {
    if (err?.status === 429) {
      // At the second-factor step the wait may be the account's day of wrong
      // codes, not minutes: the service's own text says which.
      const text = (step === "secondFactor" && err.message) || "Too many reset attempts. Wait a few minutes, then try again.";
      return { text, tone: "error", step };
    }
    return { text: "Too many incorrect codes. Send a new code, then try again.", tone: "error", step: "confirm" };
  }
  if (code === "invalid_code") {
    const text =
      step === "secondFactor"
        ? "That code didn't match. Check your authenticator or recovery code."
        : "That code didn't match. Check the digits and try again.";
    return { text, tone: "error", step };
  }
  if (code === "code_expired") return { text: "That code has expired. Send a new one.", tone: "error", step: "confirm" };
  return { text: err?.message ?? "Something went wrong. Try again.", tone: "error", step };
}

const ADDED_NAMES = { totp: "an authenticator app", email: "email codes", recovery: "a new set of recovery codes" } as const;

/**
 * What the reset's second-factor step says of the factors added within a
 * session's lifetime before the reset, when a stolen sign-in could have added
 * them (none: nothing). The reset signed every device out when the mailed
 * code was right.
 */
export function addedFactorsNote(added: ReadonlyArray<"totp" | "email" | "recovery">): string | null {
  if (added.length === 0) return null;
  const names = added.map((m) => ADDED_NAMES[m]);
  const list = names.length === 1 ? names[0]! : `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]!}`;
  const one = added.length === 1 && added[0] !== "email";
  return (
    `${list.charAt(0).toUpperCase()}${list.slice(1)} ${one ? "was" : "were"} added to this account recently, while a stolen sign-in could have been in use. ` +
    `If you did not add ${one ? "it" : "them"}, someone else knows your password. Every device signed in to the account has just been signed out.`
  );
}

/** "Resend available in 0:59". */
export function cooldownLabel(seconds: number): string {
  const s = Math.max(0, Math.ceil(seconds));
  return `Resend available in ${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export interface SignupPrefill {
  firstName: string;
  lastName: string;
  email: string;
}

const GROUPS = {
  firstName: ["first", "firstName", "fn"],
  lastName: ["last", "lastName", "ln"],
  email: ["email", "e"],
  ref: ["ref", "code"],
  intent: ["intent"],
} as const;

function firstValue(query: URLSearchParams, names: readonly string[]): string {
  for (const name of names) {
    const value = (query.get(name) ?? "").trim().slice(0, 120);
    if (value) return value;
  }
  return "";
}

/**
 * The sign-up values an address carries. Any of them opens "createAccount";
 * a referral is kept for the registration and an intent for after it.
 */
export function readSignupQuery(search: string): { mode: SignInMode; prefill: SignupPrefill; ref: string; intent: string } {
  const query = new URLSearchParams(search);
  const values = {
    firstName: firstValue(query, GROUPS.firstName),
    lastName: firstValue(query, GROUPS.lastName),
    email: firstValue(query, GROUPS.email),
    ref: firstValue(query, GROUPS.ref),
    intent: firstValue(query, GROUPS.intent),
  };
  const any = Object.values(GROUPS).some((names) => names.some((n) => query.has(n)));
  return {
    mode: any ? "createAccount" : "signIn",
    prefill: { firstName: values.firstName, lastName: values.lastName, email: values.email },
    ref: values.ref,
    intent: values.intent,
  };
}

/** Keeps the referral and the intent of a sign-up address. */
export function keepSignupQuery(q: { ref: string; intent: string }): void {
  if (q.ref) writeKey(storageKeys.signupRef, q.ref);
  if (q.intent) writeKey(storageKeys.signupIntent, q.intent);
}
