// The authentication and account endpoints.

import { randomUUID } from "node:crypto";
import { accountEndpoints, authEndpoints } from "@quorvane/contract";
import { MINUTE } from "../clock";
import type { Services } from "../context";
import { ApiError, type makeRoute } from "../http";
import type { Limit } from "../rate-limit";
import {
  checkCode,
  checkSecondFactor,
  checkTotp,
  consumeCode,
  countCodeAttempt,
  createChallenge,
  createSession,
  emailKey,
  factorsOf,
  findChallenge,
  findUser,
  findUserByEmail,
  invalidCode,
  newTotpSecret,
  recoveryCodesRemaining,
  replaceRecoveryCodes,
  revokeSessions,
  sendCode,
  userRecord,
  userRecordById,
  bearerToken,
  callerOfToken,
} from "./accounts";
import { dummyPasswordHash, hashPassword, verifyPassword } from "./crypto";

const WINDOW = 15 * MINUTE;
export const limits = {
  loginFailuresPerAddress: { name: "login-failure", max: 20, windowMs: WINDOW },
  loginPerClient: { name: "login-client", max: 100, windowMs: WINDOW },
  codeSendsPerAddress: { name: "code-send", max: 5, windowMs: WINDOW },
  codeSendsPerClient: { name: "code-send-client", max: 30, windowMs: WINDOW },
  codeChecksPerClient: { name: "code-check-client", max: 60, windowMs: WINDOW },
  registerPerClient: { name: "register-client", max: 20, windowMs: 60 * MINUTE },
} satisfies Record<string, Limit>;

const TOO_MANY_SIGN_INS = "Too many sign-in attempts. Wait a few minutes, then try again.";
const TOO_MANY_CODES = "Too many codes were asked for. Wait a few minutes, then try again.";
const TOO_MANY_RESETS = "Too many reset attempts. Wait a few minutes, then try again.";

type Route = ReturnType<typeof makeRoute>;

export function registerAuthRoutes(route: Route, s: Services): void {
  const client = (ip: string) => `ip:${ip}`;

  route(authEndpoints.me, async ({ caller }) => userRecord(s, caller.user));

  route(authEndpoints.register, async ({ body, request }) => {
    await s.limiter.take(limits.registerPerClient, client(request.ip), "Too many accounts were created from here. Try again later.");
    if (await findUserByEmail(s, body.email)) {
      throw new ApiError(409, "conflict", "An account with this email already exists. Sign in instead.");
    }
    const now = s.clock.now();
    const id = randomUUID();
    const passwordHash = await hashPassword(body.password);
    const inserted = await s.db
      .insertInto("users")
      .values({
        id,
        email: body.email,
        email_key: emailKey(body.email),
        first_name: body.firstName,
        last_name: body.lastName,
        password_hash: passwordHash,
        email_verified: 0,
        onboarded: 0,
        accepted_terms_version: body.acceptedTermsVersion ?? null,
        totp_secret: null,
        totp_pending_secret: null,
        totp_last_step: null,
        email_factor: 0,
        preferences: "{}",
        created_at: now,
        updated_at: now,
        pending_email: null,
        avatar_version: null,
      })
      .onConflict((oc) => oc.column("email_key").doNothing())
      .returning("id")
      .executeTakeFirst();
    if (!inserted) {
      throw new ApiError(409, "conflict", "An account with this email already exists. Sign in instead.");
    }
    await sendCode(s, await findUser(s, id), "verify-email");
    return { email: body.email };
  });

  route(authEndpoints.verifyEmail, async ({ body, request }) => {
    await s.limiter.take(limits.codeChecksPerClient, client(request.ip), TOO_MANY_SIGN_INS);
    const user = await findUserByEmail(s, body.email);
    if (!user) throw invalidCode();
    const codeId = await checkCode(s, user.id, "verify-email", body.code);
    if (!(await consumeCode(s, codeId))) throw invalidCode();
    await s.db
      .updateTable("users")
      .set({ email_verified: 1, updated_at: s.clock.now() })
      .where("id", "=", user.id)
      .execute();
    return createSession(s, user.id);
  });

  route(authEndpoints.resendVerification, async ({ body, request }) => {
    await s.limiter.take(limits.codeSendsPerClient, client(request.ip), TOO_MANY_CODES);
    await s.limiter.take(limits.codeSendsPerAddress, emailKey(body.email), TOO_MANY_CODES);
    const user = await findUserByEmail(s, body.email);
    // The answer is the same whether or not the address has an account.
    if (user && user.email_verified === 0) await sendCode(s, user, "verify-email");
  });

  route(authEndpoints.login, async ({ body, request }) => {
    await s.limiter.take(limits.loginPerClient, client(request.ip), TOO_MANY_SIGN_INS);
    const address = emailKey(body.email);
    // Once an address has had too many wrong passwords, even the right one
    // waits for the window to pass.
    await s.limiter.check(limits.loginFailuresPerAddress, address, TOO_MANY_SIGN_INS);
    const user = await findUserByEmail(s, body.email);
    const matches = await verifyPassword(body.password, user?.password_hash ?? (await dummyPasswordHash()));
    if (!user || !matches) {
      await s.limiter.hit(limits.loginFailuresPerAddress, address);
      throw new ApiError(401, "unauthorized", "The email or password is not correct.");
    }
    if (user.email_verified === 0) {
      throw new ApiError(403, "email_unverified", "Confirm your email address first: enter the code we sent to it.");
    }
    if (factorsOf(user).length > 0) return createChallenge(s, user);
    return createSession(s, user.id);
  });

  route(authEndpoints.verifyTwoFactor, async ({ body, request }) => {
    await s.limiter.take(limits.codeChecksPerClient, client(request.ip), TOO_MANY_SIGN_INS);
    const challenge = await findChallenge(s, body.challengeToken);
    const user = await findUser(s, challenge.user_id);
    if (body.method !== "recovery" && !factorsOf(user).includes(body.method)) {
      throw new ApiError(400, "invalid_request", "That second factor is not enabled on this account.");
    }
    if (!(await checkSecondFactor(s, user, body.method, body.code))) {
      await s.db
        .updateTable("challenges")
        .set((eb) => ({ attempts: eb("attempts", "+", 1) }))
        .where("id", "=", challenge.id)
        .execute();
      throw invalidCode();
    }
    const used = await s.db
      .updateTable("challenges")
      .set({ consumed_at: s.clock.now() })
      .where("id", "=", challenge.id)
      .where("consumed_at", "is", null)
      .executeTakeFirst();
    if (Number(used.numUpdatedRows) !== 1) {
      throw new ApiError(401, "challenge_expired", "This sign-in expired before the code was confirmed. Sign in again.");
    }
    return createSession(s, user.id);
  });

  route(authEndpoints.resendTwoFactor, async ({ body, request }) => {
    await s.limiter.take(limits.codeSendsPerClient, client(request.ip), TOO_MANY_CODES);
    const challenge = await findChallenge(s, body.challengeToken);
    const user = await findUser(s, challenge.user_id);
    await s.limiter.take(limits.codeSendsPerAddress, user.email_key, TOO_MANY_CODES);
    if (user.email_factor === 1) await sendCode(s, user, "sign-in");
  });

  route(authEndpoints.logout, async ({ caller }) => {
    await s.db
      .updateTable("sessions")
      .set({ revoked_at: s.clock.now() })
      .where("id", "=", caller.sessionId)
      .execute();
  });

  route(authEndpoints.totpSetup, async ({ caller }) => {
    if (caller.user.totp_secret !== null) {
      throw new ApiError(409, "conflict", "Authenticator app 2FA is already enabled.");
    }
    const { secret, otpauthUrl, sealed } = newTotpSecret(s, caller.user);
    await s.db
      .updateTable("users")
      .set({ totp_pending_secret: sealed, updated_at: s.clock.now() })
      .where("id", "=", caller.user.id)
      .execute();
    return { secret, otpauthUrl };
  });

  route(authEndpoints.totpConfirm, async ({ caller, body, request }) => {
    await s.limiter.take(limits.codeChecksPerClient, client(request.ip), TOO_MANY_SIGN_INS);
    const user = caller.user;
    if (user.totp_secret !== null) throw new ApiError(409, "conflict", "Authenticator app 2FA is already enabled.");
    if (user.totp_pending_secret === null) {
      throw new ApiError(400, "invalid_request", "Start enrollment again before entering a code.");
    }
    if (!(await checkTotp(s, user, body.code, user.totp_pending_secret))) throw invalidCode();
    await s.db
      .updateTable("users")
      .set({ totp_secret: user.totp_pending_secret, totp_pending_secret: null, updated_at: s.clock.now() })
      .where("id", "=", user.id)
      .execute();
    return userRecordById(s, user.id);
  });

  route(authEndpoints.emailFactorEnable, async ({ caller }) => {
    if (caller.user.email_factor === 1) throw new ApiError(409, "conflict", "Email 2FA is already enabled.");
    await s.db
      .updateTable("users")
      .set({ email_factor: 1, updated_at: s.clock.now() })
      .where("id", "=", caller.user.id)
      .execute();
    return userRecordById(s, caller.user.id);
  });

  route(authEndpoints.disableFactor, async ({ caller, body }) => {
    if (!(await verifyPassword(body.password, caller.user.password_hash))) {
      throw new ApiError(401, "unauthorized", "That password didn't match. Try again.");
    }
    const change = body.method === "totp" ? { totp_secret: null, totp_last_step: null } : { email_factor: 0 };
    await s.db
      .updateTable("users")
      .set({ ...change, updated_at: s.clock.now() })
      .where("id", "=", caller.user.id)
      .execute();
    const user = await findUser(s, caller.user.id);
    // Recovery codes stand in for a second factor; without one they go too.
    if (factorsOf(user).length === 0) await s.db.deleteFrom("recovery_codes").where("user_id", "=", user.id).execute();
    return userRecord(s, user);
  });

  route(authEndpoints.generateRecoveryCodes, async ({ caller, body }) => {
    const user = caller.user;
    if (factorsOf(user).length === 0) {
      throw new ApiError(400, "invalid_request", "Recovery codes need a second factor to protect first.");
    }
    if ((await recoveryCodesRemaining(s, user.id)) > 0) {
      const password = body?.password;
      if (!password || !(await verifyPassword(password, user.password_hash))) {
        throw new ApiError(401, "unauthorized", "That password didn't match. Try again.");
      }
    }
    const codes = await replaceRecoveryCodes(s, user.id);
    return { user: await userRecordById(s, user.id), codes };
  });

  route(authEndpoints.passwordResetRequest, async ({ body, request }) => {
    await s.limiter.take(limits.codeSendsPerClient, client(request.ip), TOO_MANY_RESETS);
    await s.limiter.take(limits.codeSendsPerAddress, emailKey(body.email), TOO_MANY_RESETS);
    const user = await findUserByEmail(s, body.email);
    if (user) await sendCode(s, user, "password-reset");
  });

  route(authEndpoints.passwordResetConfirm, async ({ body, request }) => {
    await s.limiter.take(limits.codeChecksPerClient, client(request.ip), TOO_MANY_RESETS);
    const user = await findUserByEmail(s, body.email);
    if (!user) throw invalidCode();
    const codeId = await checkCode(s, user.id, "password-reset", body.code);
    // The code proves the mailbox; an authenticator, when the account has
    // one, must be proved too (or a recovery code given instead).
    if (user.totp_secret !== null) {
      if (!body.secondFactor) {
        const methods: Array<"totp" | "recovery"> = ["totp"];
        if ((await recoveryCodesRemaining(s, user.id)) > 0) methods.push("recovery");
        return { twoFactorRequired: true as const, methods };
      }
      if (!(await checkSecondFactor(s, user, body.secondFactor.method, body.secondFactor.code))) {
        await countCodeAttempt(s, codeId);
        throw invalidCode();
      }
    }
    if (!(await consumeCode(s, codeId))) throw invalidCode();
    const passwordHash = await hashPassword(body.newPassword);
    await s.db
      .updateTable("users")
      .set({ password_hash: passwordHash, email_verified: 1, updated_at: s.clock.now() })
      .where("id", "=", user.id)
      .execute();
    await revokeSessions(s, user.id);
    await s.limiter.clear(limits.loginFailuresPerAddress, user.email_key);
    return createSession(s, user.id);
  });

  route(accountEndpoints.acceptTerms, async ({ caller, body }) => {
    await s.db
      .updateTable("users")
      .set({ accepted_terms_version: body.version, updated_at: s.clock.now() })
      .where("id", "=", caller.user.id)
      .execute();
    return userRecordById(s, caller.user.id);
  });

  route(accountEndpoints.onboarded, async ({ caller }) => {
    await s.db
      .updateTable("users")
      .set({ onboarded: 1, updated_at: s.clock.now() })
      .where("id", "=", caller.user.id)
      .execute();
    return userRecordById(s, caller.user.id);
  });

  route(accountEndpoints.preferences, async ({ caller, body }) => {
    const user = await s.db.transaction().execute(async (trx) => {
      const row = await trx
        .selectFrom("users")
        .select("preferences")
        .where("id", "=", caller.user.id)
        .executeTakeFirstOrThrow();
      const preferences = JSON.parse(row.preferences) as Record<string, unknown>;
      for (const [key, value] of Object.entries(body)) {
        if (value === null) delete preferences[key];
        else preferences[key] = value;
      }
      const text = JSON.stringify(preferences);
      if (Buffer.byteLength(text) > 256 * 1024) {
        throw new ApiError(400, "invalid_request", "The preferences would take more than 256 KiB.");
      }
      await trx
        .updateTable("users")
        .set({ preferences: text, updated_at: s.clock.now() })
        .where("id", "=", caller.user.id)
        .execute();
      return caller.user.id;
    });
    return userRecordById(s, user);
  });

  route(accountEndpoints.changePassword, async ({ caller, body }) => {
    if (!(await verifyPassword(body.currentPassword, caller.user.password_hash))) {
      throw new ApiError(401, "unauthorized", "Current password is incorrect.");
    }
    await s.db
      .updateTable("users")
      .set({ password_hash: await hashPassword(body.newPassword), updated_at: s.clock.now() })
      .where("id", "=", caller.user.id)
      .execute();
    // Other signed-in devices are signed out; this one stays.
    await revokeSessions(s, caller.user.id, caller.sessionId);
    return userRecordById(s, caller.user.id);
  });
}

export function authenticator(s: Services) {
  return (request: Parameters<typeof bearerToken>[0]) => callerOfToken(s, bearerToken(request));
}
