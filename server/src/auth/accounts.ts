// Users, sessions, one-time codes, second-factor challenges and recovery
// codes: the storage side of signing in.

import { randomUUID } from "node:crypto";
import type { User } from "@quorvane/contract";
import type { FastifyRequest } from "fastify";
import { generateSecret, generateURI, verify as verifyTotp } from "otplib";
import { MINUTE, iso } from "../clock";
import type { Services } from "../context";
import type { UsersTable } from "../db/schema";
import { ApiError, type Caller } from "../http";
import { sessionsEnded } from "../live/bus";
import { newToken, recoveryCode, sameHash, sha256, sixDigits } from "./crypto";

export const CODE_LIFETIME_MS = 10 * MINUTE;
export const CODE_TRIES = 5;
export const CHALLENGE_LIFETIME_MS = 5 * MINUTE;
export const CHALLENGE_TRIES = 5;
export const RECOVERY_CODE_COUNT = 10;

export type CodePurpose = "verify-email" | "sign-in" | "password-reset" | "email-change" | "confirm";

export const emailKey = (email: string) => email.trim().toLowerCase();

export async function findUserByEmail(s: Services, email: string): Promise<UsersTable | undefined> {
  return s.db.selectFrom("users").selectAll().where("email_key", "=", emailKey(email)).executeTakeFirst();
}

export async function findUser(s: Services, id: string): Promise<UsersTable> {
  return s.db.selectFrom("users").selectAll().where("id", "=", id).executeTakeFirstOrThrow();
}

export async function recoveryCodesRemaining(s: Services, userId: string): Promise<number> {
  const row = await s.db
    .selectFrom("recovery_codes")
    .select((eb) => eb.fn.countAll<number>().as("n"))
    .where("user_id", "=", userId)
    .where("used_at", "is", null)
    .executeTakeFirstOrThrow();
  return Number(row.n);
}

export async function userRecord(s: Services, row: UsersTable): Promise<User> {
  return {
    id: row.id,
    email: row.email,
    firstName: row.first_name,
    lastName: row.last_name,
    // Relative to the service; the version makes a new picture a new address.
    avatarUrl: row.avatar_version === null ? null : `/api/users/${encodeURIComponent(row.id)}/avatar?v=${row.avatar_version}`,
    emailVerified: row.email_verified === 1,
    pendingEmail: row.pending_email,
    onboarded: row.onboarded === 1,
    acceptedTermsVersion: row.accepted_terms_version,
    twoFactor: {
      totp: row.totp_secret !== null,
      email: row.email_factor === 1,
      recoveryCodesRemaining: await recoveryCodesRemaining(s, row.id),
    },
    preferences: JSON.parse(row.preferences) as Record<string, unknown>,
    createdAt: iso(row.created_at),
  };
}

export async function userRecordById(s: Services, id: string): Promise<User> {
  return userRecord(s, await findUser(s, id));
}

// ---- sessions ----

/** How long a session lasts (the service's setting). */
export const sessionLifetimeMs = (s: Services) => s.settings.sessionDays * 24 * 60 * MINUTE;

/** Opens a session: the account was signed in to now. */
export async function createSession(s: Services, userId: string): Promise<{ token: string; user: User }> {
  const token = newToken();
  const now = s.clock.now();
  await s.db.updateTable("users").set({ last_sign_in_at: now }).where("id", "=", userId).execute();
  await s.db
    .insertInto("sessions")
    .values({
      id: randomUUID(),
      user_id: userId,
      token_hash: sha256(token),
      created_at: now,
      expires_at: now + sessionLifetimeMs(s),
      revoked_at: null,
    })
    .execute();
  return { token, user: await userRecordById(s, userId) };
}

export function bearerToken(request: FastifyRequest): string | null {
  const header = request.headers.authorization;
  if (typeof header !== "string") return null;
  const match = /^Bearer ([A-Za-z0-9_-]{1,256})$/.exec(header);
  return match ? match[1]! : null;
}

/** The caller of a token: a live session (not revoked, not expired) of an existing user. */
export async function callerOfToken(s: Services, token: string | null): Promise<Caller | null> {
  if (!token) return null;
  const row = await s.db
    .selectFrom("sessions")
    .innerJoin("users", "users.id", "sessions.user_id")
    .selectAll("users")
    .select(["sessions.id as session_id"])
    .where("sessions.token_hash", "=", sha256(token))
    .where("sessions.revoked_at", "is", null)
    .where("sessions.expires_at", ">", s.clock.now())
    .executeTakeFirst();
  if (!row) return null;
  const { session_id, ...user } = row;
  return { user, sessionId: session_id };
}

/** Whether the session is neither revoked nor expired. */
export async function sessionIsLive(s: Services, sessionId: string): Promise<boolean> {
  const row = await s.db
    .selectFrom("sessions")
    .select("id")
    .where("id", "=", sessionId)
    .where("revoked_at", "is", null)
    .where("expires_at", ">", s.clock.now())
    .executeTakeFirst();
  return row !== undefined;
}

/** Revokes the user's sessions (but one, when given) and closes their live sockets and streams. */
export async function revokeSessions(s: Services, userId: string, keepSessionId: string | null = null): Promise<void> {
  let query = s.db
    .updateTable("sessions")
    .set({ revoked_at: s.clock.now() })
    .where("user_id", "=", userId)
    .where("revoked_at", "is", null);
  if (keepSessionId) query = query.where("id", "!=", keepSessionId);
  const revoked = await query.returning("id").execute();
  sessionsEnded(s.live, revoked.map((r) => r.id));
}

// ---- six-digit codes ----

const CODE_SUBJECTS: Record<CodePurpose, string> = {
  "verify-email": "Your Quorvane verification code",
  "sign-in": "Your Quorvane sign-in code",
  "password-reset": "Your Quorvane password reset code",
  "email-change": "Confirm your new Quorvane email address",
  confirm: "Your Quorvane confirmation code",
};

const CODE_TEXTS: Record<CodePurpose, string> = {
  "verify-email": "Enter this code to confirm your email address",
  "sign-in": "Enter this code to finish signing in",
  "password-reset": "Enter this code to choose a new password",
  "email-change": "Enter this code to make this your Quorvane sign-in address",
  confirm: "Enter this code to confirm the change to your account",
};

/**
 * Replaces any earlier code of the purpose with a fresh one and mails it, to
 * the account's address or, for a change of address, to the new one.
 */
export async function sendCode(s: Services, user: UsersTable, purpose: CodePurpose, to: string = user.email): Promise<void> {
  const code = sixDigits();
  const now = s.clock.now();
  await s.db.transaction().execute(async (trx) => {
    await trx.deleteFrom("codes").where("user_id", "=", user.id).where("purpose", "=", purpose).execute();
    await trx
      .insertInto("codes")
      .values({
        id: randomUUID(),
        user_id: user.id,
        purpose,
        code_hash: s.keyring.codeHash(purpose, user.id, code),
        attempts: 0,
        expires_at: now + CODE_LIFETIME_MS,
        consumed_at: null,
        created_at: now,
      })
      .execute();
  });
  await s.mailer.send({
    to,
    subject: CODE_SUBJECTS[purpose],
    text: `${CODE_TEXTS[purpose]}: ${code}\n\nIt works once and expires in 10 minutes. If you did not ask for it, ignore this message.`,
  });
}

/**
 * Checks a code without using it up. The check takes one of the code's five
 * tries before the comparison, in the same statement that reads the code, so
 * parallel guesses cannot run past the five. A wrong code keeps its try; a
 * right one gives it back through `consumeCode` or `releaseCodeTry`. A code
 * whose tries are used, or that expired, stays refused until a new one is sent.
 */
export async function checkCode(s: Services, userId: string, purpose: CodePurpose, code: string): Promise<string> {
  const now = s.clock.now();
  const row = await s.db
    .updateTable("codes")
    .set((eb) => ({ attempts: eb("attempts", "+", 1) }))
    .where("user_id", "=", userId)
    .where("purpose", "=", purpose)
    .where("consumed_at", "is", null)
    .where("attempts", "<", CODE_TRIES)
    .where("expires_at", ">", now)
    .returning(["id", "code_hash"])
    .executeTakeFirst();
  if (!row) {
    // Nothing to try: say why.
    const unused = await s.db
      .selectFrom("codes")
      .select(["attempts", "expires_at"])
      .where("user_id", "=", userId)
      .where("purpose", "=", purpose)
      .where("consumed_at", "is", null)
      .executeTakeFirst();
    if (!unused) throw invalidCode();
    if (unused.attempts >= CODE_TRIES) throw codeTriesUsed();
    throw new ApiError(400, "code_expired", "That code has expired. Ask for a new one.");
  }
  if (!sameHash(row.code_hash, s.keyring.codeHash(purpose, userId, code))) throw invalidCode();
  return row.id;
}

/** Gives back the try a right code took, when the code is kept for a later step. */
export async function releaseCodeTry(s: Services, codeId: string): Promise<void> {
  await s.db
    .updateTable("codes")
    .set((eb) => ({ attempts: eb("attempts", "-", 1) }))
    .where("id", "=", codeId)
    .where("attempts", ">", 0)
    .execute();
}

/** Uses a checked code up; false when another request used it first. */
export async function consumeCode(s: Services, codeId: string): Promise<boolean> {
  const result = await s.db
    .updateTable("codes")
    .set({ consumed_at: s.clock.now() })
    .where("id", "=", codeId)
    .where("consumed_at", "is", null)
    .executeTakeFirst();
  return Number(result.numUpdatedRows) === 1;
}

export const invalidCode = () => new ApiError(400, "invalid_code", "That code didn't match.");
const codeTriesUsed = () =>
  new ApiError(400, "too_many_attempts", "Too many incorrect codes. Ask for a new code, then try again.");

// ---- second factor ----

export function factorsOf(user: UsersTable): Array<"totp" | "email"> {
  const methods: Array<"totp" | "email"> = [];
  if (user.totp_secret !== null) methods.push("totp");
  if (user.email_factor === 1) methods.push("email");
  return methods;
}

export type AddedFactor = "totp" | "email" | "recovery";

/**
 * The factors turned on, and the recovery codes made, within one session
 * lifetime before now: the time in which someone holding a stolen session
 * could have added them, so ones the diver may not have added. Sign-ins in
 * that time change nothing: whoever added a factor can sign in with it.
 */
export async function factorsAddedWithinSessionLifetime(s: Services, user: UsersTable): Promise<AddedFactor[]> {
  const since = s.clock.now() - sessionLifetimeMs(s);
  const recent = (at: number | null) => at !== null && at > since;
  const added: AddedFactor[] = [];
  if (user.totp_secret !== null && recent(user.totp_enabled_at)) added.push("totp");
  if (user.email_factor === 1 && recent(user.email_factor_enabled_at)) added.push("email");
  const codes = await s.db
    .selectFrom("recovery_codes")
    .select("id")
    .where("user_id", "=", user.id)
    .where("created_at", ">", since)
    .executeTakeFirst();
  if (codes) added.push("recovery");
  return added;
}

export async function createChallenge(s: Services, user: UsersTable) {
  const token = newToken();
  const now = s.clock.now();
  await s.db
    .insertInto("challenges")
    .values({
      id: randomUUID(),
      user_id: user.id,
      token_hash: sha256(token),
      attempts: 0,
      expires_at: now + CHALLENGE_LIFETIME_MS,
      consumed_at: null,
      created_at: now,
    })
    .execute();
  if (user.email_factor === 1) await sendCode(s, user, "sign-in");
  return {
    twoFactorRequired: true as const,
    challengeToken: token,
    methods: factorsOf(user),
    expiresAt: iso(now + CHALLENGE_LIFETIME_MS),
  };
}

const challengeExpired = () =>
  new ApiError(401, "challenge_expired", "This sign-in expired before the code was confirmed. Sign in again.");

/** A challenge that can still be answered, without counting a try (to resend its code). */
export async function findChallenge(s: Services, token: string) {
  const row = await s.db
    .selectFrom("challenges")
    .selectAll()
    .where("token_hash", "=", sha256(token))
    .executeTakeFirst();
  if (!row || row.consumed_at !== null || row.expires_at <= s.clock.now()) throw challengeExpired();
  if (row.attempts >= CHALLENGE_TRIES) {
    throw new ApiError(429, "too_many_attempts", "Too many attempts. Sign in again.");
  }
  return row;
}

/**
 * Takes one of a challenge's five tries, in the one statement that finds it,
 * so parallel answers cannot check more codes than the challenge allows. The
 * try stays counted; a right answer consumes the challenge anyway.
 */
export async function takeChallengeTry(s: Services, token: string) {
  const row = await s.db
    .updateTable("challenges")
    .set((eb) => ({ attempts: eb("attempts", "+", 1) }))
    .where("token_hash", "=", sha256(token))
    .where("consumed_at", "is", null)
    .where("expires_at", ">", s.clock.now())
    .where("attempts", "<", CHALLENGE_TRIES)
    .returningAll()
    .executeTakeFirst();
  if (row) return row;
  await findChallenge(s, token); // throws the reason
  throw challengeExpired();
}

/** A TOTP code within one 30-second step of now, not used before. */
export async function checkTotp(s: Services, user: UsersTable, code: string, sealedSecret: string | null = user.totp_secret) {
  if (!sealedSecret || !/^\d{6}$/.test(code)) return false;
  const epoch = Math.floor(s.clock.now() / 1000);
  const result = await verifyTotp({
    secret: s.keyring.open(sealedSecret),
    token: code,
    epoch,
    epochTolerance: 30,
    afterTimeStep: user.totp_last_step ?? undefined,
  });
  if (!result.valid) return false;
  // Each step's code works once: the step is claimed only if no request
  // claimed it (or a later one) first, in one statement, so two parallel
  // requests with the same code cannot both pass.
  const step = "timeStep" in result ? (result.timeStep as number) : Math.floor(epoch / 30) + (result.delta ?? 0);
  const claimed = await s.db
    .updateTable("users")
    .set({ totp_last_step: step })
    .where("id", "=", user.id)
    .where((eb) => eb.or([eb("totp_last_step", "is", null), eb("totp_last_step", "<", step)]))
    .executeTakeFirst();
  return Number(claimed.numUpdatedRows) === 1;
}

export async function currentTotp(s: Services, sealedSecret: string): Promise<string> {
  const { generate } = await import("otplib");
  return generate({ secret: s.keyring.open(sealedSecret), epoch: Math.floor(s.clock.now() / 1000) });
}

export function newTotpSecret(s: Services, user: UsersTable) {
  const secret = generateSecret();
  const otpauthUrl = generateURI({ issuer: "Quorvane", label: user.email, secret });
  return { secret, otpauthUrl, sealed: s.keyring.seal(secret) };
}

/** Uses up one recovery code of the user; false when none matches. */
export async function useRecoveryCode(s: Services, userId: string, code: string): Promise<boolean> {
  const normalised = code.trim().toLowerCase().replace(/[\s-]+/g, "");
  if (!/^[a-z0-9]{10}$/.test(normalised)) return false;
  const hash = s.keyring.codeHash("recovery", userId, normalised);
  const result = await s.db
    .updateTable("recovery_codes")
    .set({ used_at: s.clock.now() })
    .where("user_id", "=", userId)
    .where("code_hash", "=", hash)
    .where("used_at", "is", null)
    .executeTakeFirst();
  return Number(result.numUpdatedRows) === 1;
}

export async function replaceRecoveryCodes(s: Services, userId: string): Promise<string[]> {
  const codes = Array.from({ length: RECOVERY_CODE_COUNT }, recoveryCode);
  const now = s.clock.now();
  await s.db.transaction().execute(async (trx) => {
    await trx.deleteFrom("recovery_codes").where("user_id", "=", userId).execute();
    await trx
      .insertInto("recovery_codes")
      .values(
        codes.map((code) => ({
          id: randomUUID(),
          user_id: userId,
          code_hash: s.keyring.codeHash("recovery", userId, code.replace("-", "")),
          used_at: null,
          created_at: now,
        })),
      )
      .execute();
  });
  return codes;
}

/**
 * Checks a second factor: "totp" or "recovery", or "email" with the code
 * mailed for this step (a sign-in's, or a signed-in confirmation's).
 */
export async function checkSecondFactor(
  s: Services,
  user: UsersTable,
  method: "totp" | "email" | "recovery",
  code: string,
  emailPurpose: CodePurpose = "sign-in",
): Promise<boolean> {
  if (method === "totp") return checkTotp(s, user, code.replace(/\s+/g, ""));
  if (method === "recovery") return useRecoveryCode(s, user.id, code);
  if (user.email_factor !== 1) return false;
  const codeId = await checkCode(s, user.id, emailPurpose, code.replace(/\s+/g, "")).catch((err: unknown) => {
    if (err instanceof ApiError && err.code === "invalid_code") return null;
    throw err;
  });
  return codeId !== null && (await consumeCode(s, codeId));
}
