// The authentication and account endpoints.

import { randomUUID } from "node:crypto";
import { accountEndpoints, authEndpoints } from "@quorvane/contract";
import type { Services } from "../context";
import { ApiError, type makeRoute } from "../http";
import { sessionsEnded } from "../live/bus";
import {
  checkCode,
  checkTotp,
  consumeCode,
  createChallenge,
  createSession,
  emailKey,
  factorsOf,
  factorsAddedWithinSessionLifetime,
  findChallenge,
  findUser,
  findUserByEmail,
  invalidCode,
  newTotpSecret,
  recoveryCodesRemaining,
  releaseCodeTry,
  replaceRecoveryCodes,
  revokeSessions,
  sendCode,
  takeChallengeTry,
  userRecord,
  userRecordById,
  bearerToken,
  callerOfToken,
} from "./accounts";
import { changeMails, checkPassword, confirmOwner, mailAccountChange, proveSecondFactor } from "./confirm";
import { hashPassword } from "./crypto";
import { limits, TOO_MANY_CODES, TOO_MANY_RESETS, TOO_MANY_SIGN_INS } from "./limits";

export { limits } from "./limits";

type Route = ReturnType<typeof makeRoute>;

const WRONG_PASSWORD = "That password didn't match. Try again.";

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
        totp_enabled_at: null,
        email_factor_enabled_at: null,
        last_sign_in_at: null,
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
    // Once an address has had too many wrong passwords, even the right one
    // waits for the window to pass.
    const user = await findUserByEmail(s, body.email);
    if (!(await checkPassword(s, emailKey(body.email), user, body.password)) || !user) {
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
    // The try is counted before the code is checked; a right code ends the challenge.
    const challenge = await takeChallengeTry(s, body.challengeToken);
    const user = await findUser(s, challenge.user_id);
    if (body.method !== "recovery" && !factorsOf(user).includes(body.method)) {
      throw new ApiError(400, "invalid_request", "That second factor is not enabled on this account.");
    }
    if (!(await proveSecondFactor(s, request, user, body.method, body.code))) throw invalidCode();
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
    sessionsEnded(s.live, [caller.sessionId]);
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

  // Turning a factor on, off, or making recovery codes changes who can sign
  // in: each takes the password and, when the account has a factor, its code
  // (a session alone would let whoever stole one lock the diver out), and
  // each is mailed to the diver.
  route(authEndpoints.totpConfirm, async ({ caller, body, request }) => {
    await s.limiter.take(limits.codeChecksPerClient, client(request.ip), TOO_MANY_SIGN_INS);
    const user = caller.user;
    if (user.totp_secret !== null) throw new ApiError(409, "conflict", "Authenticator app 2FA is already enabled.");
    if (user.totp_pending_secret === null) {
      throw new ApiError(400, "invalid_request", "Start enrollment again before entering a code.");
    }
    await confirmOwner(s, caller, body, request, WRONG_PASSWORD);
    if (!(await checkTotp(s, user, body.code, user.totp_pending_secret))) throw invalidCode();
    const now = s.clock.now();
    await s.db
      .updateTable("users")
      .set({ totp_secret: user.totp_pending_secret, totp_pending_secret: null, totp_enabled_at: now, updated_at: now })
      .where("id", "=", user.id)
      .execute();
    await mailAccountChange(s, request, user.email, changeMails.factorOn("totp"));
    return userRecordById(s, user.id);
  });

  route(authEndpoints.emailFactorEnable, async ({ caller, body, request }) => {
    if (caller.user.email_factor === 1) throw new ApiError(409, "conflict", "Email 2FA is already enabled.");
    await confirmOwner(s, caller, body, request, WRONG_PASSWORD);
    const now = s.clock.now();
    await s.db
      .updateTable("users")
      .set({ email_factor: 1, email_factor_enabled_at: now, updated_at: now })
      .where("id", "=", caller.user.id)
      .execute();
    await mailAccountChange(s, request, caller.user.email, changeMails.factorOn("email"));
    return userRecordById(s, caller.user.id);
  });

  route(authEndpoints.disableFactor, async ({ caller, body, request }) => {
    await confirmOwner(s, caller, body, request, WRONG_PASSWORD);
    const change =
      body.method === "totp"
        ? { totp_secret: null, totp_last_step: null, totp_enabled_at: null }
        : { email_factor: 0, email_factor_enabled_at: null };
    await s.db
      .updateTable("users")
      .set({ ...change, updated_at: s.clock.now() })
      .where("id", "=", caller.user.id)
      .execute();
    const user = await findUser(s, caller.user.id);
    // Recovery codes stand in for a second factor; without one they go too.
    if (factorsOf(user).length === 0) await s.db.deleteFrom("recovery_codes").where("user_id", "=", user.id).execute();
    await mailAccountChange(s, request, user.email, changeMails.factorOff(body.method));
    return userRecord(s, user);
  });

  route(authEndpoints.generateRecoveryCodes, async ({ caller, body, request }) => {
    const user = caller.user;
    if (factorsOf(user).length === 0) {
      throw new ApiError(400, "invalid_request", "Recovery codes need a second factor to protect first.");
    }
    await confirmOwner(s, caller, body, request, WRONG_PASSWORD);
    const codes = await replaceRecoveryCodes(s, user.id);
    await mailAccountChange(s, request, user.email, changeMails.recoveryCodes());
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
    // The code proves the mailbox: whatever follows, every session of the
    // account ends now, so one that was stolen is of no more use even to
    // someone who also holds the second factor.
    await revokeSessions(s, user.id);
    const added = await factorsAddedWithinSessionLifetime(s, user);
    // An authenticator, when the account has one, must be proved too (or a
    // recovery code given instead). A wrong one keeps the try the check took
    // from the reset code, and counts against the reset's own allowance of
    // wrong codes, not sign-in's.
    if (user.totp_secret !== null) {
      if (!body.secondFactor) {
        await releaseCodeTry(s, codeId);
        const methods: Array<"totp" | "recovery"> = ["totp"];
        if ((await recoveryCodesRemaining(s, user.id)) > 0) methods.push("recovery");
        return { twoFactorRequired: true as const, methods, addedSinceSignIn: added };
      }
      const { method, code } = body.secondFactor;
      if (!(await proveSecondFactor(s, request, user, method, code, undefined, limits.resetSecondFactorFailuresPerAccount))) throw invalidCode();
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
    await mailAccountChange(s, request, user.email, changeMails.passwordReset(added, s.settings.sessionDays));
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

  route(accountEndpoints.changePassword, async ({ caller, body, request }) => {
    await confirmOwner(s, caller, { password: body.currentPassword, secondFactor: body.secondFactor }, request, "Current password is incorrect.");
    await s.db
      .updateTable("users")
      .set({ password_hash: await hashPassword(body.newPassword), updated_at: s.clock.now() })
      .where("id", "=", caller.user.id)
      .execute();
    // Other signed-in devices are signed out; this one stays.
    await revokeSessions(s, caller.user.id, caller.sessionId);
    await mailAccountChange(s, request, caller.user.email, changeMails.password());
    return userRecordById(s, caller.user.id);
  });
}

export function authenticator(s: Services) {
  return (request: Parameters<typeof bearerToken>[0]) => callerOfToken(s, bearerToken(request));
}
