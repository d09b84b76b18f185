// Passwords asked for by the service, and the steps that change or end an
// account. A session token alone is not enough for those: whoever holds a
// stolen one must still know the password, counted against the same allowance
// of wrong passwords as signing in, and give a code of the second factor when
// the account has one. The diver is told of each such change by mail.

import type { FastifyRequest } from "fastify";
import type { Services } from "../context";
import type { UsersTable } from "../db/schema";
import { ApiError, type Caller } from "../http";
import type { Limit } from "../rate-limit";
import { type AddedFactor, checkSecondFactor, type CodePurpose, factorsOf, invalidCode, sendCode } from "./accounts";
import { dummyPasswordHash, verifyPassword } from "./crypto";
import { limits, TOO_MANY_ATTEMPTS, TOO_MANY_CODES, TOO_MANY_FACTOR_CODES, TOO_MANY_SIGN_INS } from "./limits";

/**
 * Whether the password is the account's. The attempt is counted against the
 * address's allowance before the hash is computed and handed back when the
 * password is right, so a burst of wrong passwords stops at the allowance
 * however many run at once. Past it, even the right password is refused (429)
 * until the window ends. Without an account the answer takes as long.
 */
export async function checkPassword(
  s: Services,
  address: string,
  user: UsersTable | undefined,
  password: string,
  tooMany = TOO_MANY_SIGN_INS,
): Promise<boolean> {
  const reservation = await s.limiter.reserve(limits.loginFailuresPerAddress, address, tooMany);
  const matches = await verifyPassword(password, user?.password_hash ?? (await dummyPasswordHash()));
  if (!user || !matches) return false;
  await s.limiter.release(reservation);
  return true;
}

export interface Proof {
  password: string;
  secondFactor?: { method: "totp" | "email" | "recovery"; code: string } | null;
}

/**
 * Refuses unless the caller proves to be the account's owner: 401 with
 * `wrongPassword` for a wrong password; when the account has a second factor
 * and none was given, 403 `second_factor_required` (an e-mail factor's code is
 * mailed then, as at sign-in); 400 `invalid_code` for a wrong code.
 */
export async function confirmOwner(s: Services, caller: Caller, proof: Proof, request: FastifyRequest, wrongPassword: string): Promise<void> {
  const user = caller.user;
  if (!(await checkPassword(s, user.email_key, user, proof.password, TOO_MANY_ATTEMPTS))) {
    throw new ApiError(401, "unauthorized", wrongPassword);
  }
  const methods = factorsOf(user);
  if (methods.length === 0) return;
  const factor = proof.secondFactor;
  if (!factor) {
    if (user.email_factor === 1) {
      await s.limiter.take(limits.codeSendsPerAddress, user.email_key, TOO_MANY_CODES);
      await sendCode(s, user, "confirm");
    }
    throw new ApiError(403, "second_factor_required", "Enter a code from your second factor to confirm this change.");
  }
  await s.limiter.take(limits.codeChecksPerClient, `ip:${request.ip}`, TOO_MANY_ATTEMPTS);
  if (factor.method !== "recovery" && !methods.includes(factor.method)) {
    throw new ApiError(400, "invalid_request", "That second factor is not enabled on this account.");
  }
  if (!(await proveSecondFactor(s, request, user, factor.method, factor.code, "confirm"))) throw invalidCode();
}

/**
 * Checks a code of the account's second factor wherever one is asked for
 * (signing in, a reset, a signed-in change), counted per account across
 * addresses, sessions and challenges against `limit` (a reset has an allowance
 * of its own): past the day's allowance of wrong codes none is checked (429),
 * and the diver is mailed once it is used up. The try
 * is counted before the check, so parallel guesses get no more than the
 * allowance; a right code hands it back.
 */
export async function proveSecondFactor(
  s: Services,
  request: FastifyRequest,
  user: UsersTable,
  method: "totp" | "email" | "recovery",
  code: string,
  emailPurpose?: CodePurpose,
  limit: Limit = limits.secondFactorFailuresPerAccount,
): Promise<boolean> {
  const reservation = await s.limiter.reserve(limit, `user:${user.id}`, TOO_MANY_FACTOR_CODES);
  let right: boolean;
  try {
    right = await checkSecondFactor(s, user, method, code, emailPurpose);
  } catch (err) {
    // An expired or used-up e-mail code was never compared: no guess was made.
    await s.limiter.release(reservation);
    throw err;
  }
  if (right) await s.limiter.release(reservation);
  else if (reservation.count === limit.max) {
    await mailAccountChange(s, request, user.email, changeMails.factorCodesLimit(limit.max, reservation.windowStart + limit.windowMs));
  }
  return right;
}

const IF_NOT_YOU =
  "If you did not do this, someone who knows your password has your account: reset the password from the sign-in page now and check its two-factor settings.";

const FACTOR_NAMES = { totp: "Authenticator app", email: "Email" } as const;
const ADDED_NAMES = { totp: "an authenticator app", email: "email codes", recovery: "a new set of recovery codes" } as const;

/** The mail about each change, by what changed. */
export const changeMails = {
  factorOn: (method: "totp" | "email") => ({
    subject: "Two-factor sign-in was turned on for your Quorvane account",
    text: `${FACTOR_NAMES[method]} codes are now asked for when you sign in to your Quorvane account.\n\n${IF_NOT_YOU}`,
  }),
  recoveryCodes: () => ({
    subject: "New recovery codes were made for your Quorvane account",
    text: `A new set of recovery codes was made for your Quorvane account; the earlier codes no longer work.\n\n${IF_NOT_YOU}`,
  }),
  passwordReset: (added: ReadonlyArray<AddedFactor>, sessionDays: number) => ({
    subject: "Your Quorvane password was reset",
    text:
      "The password of your Quorvane account was reset with a code sent to this address, and every device signed in to it was signed out.\n\n" +
      (added.length > 0
        ? `In the last ${sessionDays} days (as long as a sign-in lasts), these second factors were added to the account: ${added.map((m) => ADDED_NAMES[m]).join(", ")}. ` +
          "If you did not add them, someone else knew your password: check the account's two-factor settings now.\n\n"
        : "") +
      "If you did not reset it, someone can read your mail: secure your email account, then reset the password again.",
  }),
  factorCodesLimit: (count: number, until: number) => ({
    subject: "Too many wrong sign-in codes for your Quorvane account",
    text:
      `${count} wrong two-factor codes were entered for your Quorvane account within a day, so no more codes are checked for it until ${new Date(until).toUTCString()}.\n\n` +
      "Only someone who knows your password, or who can read the codes mailed to this address, gets as far as a code. " +
      "If it was not you, change your password as soon as you can, and wherever else you use it.",
  }),
  password: () => ({
    subject: "Your Quorvane password was changed",
    text: `The password of your Quorvane account was changed, and the other devices signed in to it were signed out.\n\n${IF_NOT_YOU}`,
  }),
  factorOff: (method: "totp" | "email") => ({
    subject: "Two-factor sign-in was turned off on your Quorvane account",
    text: `${method === "totp" ? "Authenticator app" : "Email"} codes are no longer asked for when you sign in to your Quorvane account.\n\n${IF_NOT_YOU}`,
  }),
  email: (newAddress: string) => ({
    subject: "Your Quorvane sign-in address was changed",
    text: `Your Quorvane account now signs in with another email address:\n\n    ${newAddress}\n\nMail about the account goes there from now on, not to this address.\n\n${IF_NOT_YOU}`,
  }),
  deleted: () => ({
    subject: "Your Quorvane account was deleted",
    text:
      "Your Quorvane account was deleted, with every dive plan, logged dive, AI chat and post-dive review on it.\n\n" +
      "If you did not do this, someone knew your password: change it wherever else you use it.",
  }),
};

/**
 * Tells the diver of a change to their account. The change is done by then,
 * so a mail that cannot go out is logged rather than turned into a failure.
 */
export async function mailAccountChange(s: Services, request: FastifyRequest, to: string, mail: { subject: string; text: string }): Promise<void> {
  try {
    await s.mailer.send({ to, ...mail });
  } catch (err) {
    request.log.error({ err }, "account change mail failed");
  }
}
