import { userSchema } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import { control, lastCode, request, type Running, signedIn, useService } from "./service";

const service = useService({ engine: null });
const MINUTE = 60_000;

const ANN = { firstName: "Ann", lastName: "Lee", email: "Ann@Example.com", password: "first password", acceptedTermsVersion: "1.0" };

async function post<T = unknown>(s: Running, path: string, body?: unknown, token?: string) {
  return request<T>(s, "POST", path, { body, token });
}

async function register(s: Running, fields = ANN) {
  expect((await post(s, "/api/auth/register", fields)).status).toBe(201);
  const code = await lastCode(s, fields.email);
  const verified = await post<{ token: string }>(s, "/api/auth/verify-email", { email: fields.email, code });
  expect(verified.status).toBe(200);
  return verified.body!.data!.token;
}

const advance = (s: Running, ms: number) => control(s, "clock", { advanceMs: ms });
const totpOf = async (s: Running, email = ANN.email) => (await control<{ code: string }>(s, `totp?email=${encodeURIComponent(email)}`)).code;

describe("sign-up, second factors and password reset", () => {
  it("runs the whole account life: verify, log out, TOTP, recovery code, reset with the second-factor step", async () => {
    const s = service.it;
    // Unverified: the right password is answered email_unverified.
    expect((await post(s, "/api/auth/register", ANN)).status).toBe(201);
    const unverified = await post(s, "/api/auth/login", { email: ANN.email, password: ANN.password });
    expect([unverified.status, unverified.body!.error!.code]).toEqual([403, "email_unverified"]);
    const first = await post<{ token: string; user: unknown }>(s, "/api/auth/verify-email", {
      email: "ann@example.com",
      code: await lastCode(s, ANN.email),
    });
    expect(first.status).toBe(200);
    const user = userSchema.parse(first.body!.data!.user);
    expect(user).toMatchObject({ email: "Ann@Example.com", emailVerified: true, acceptedTermsVersion: "1.0", onboarded: false });
    let token = first.body!.data!.token;

    // Log out: the token is dead.
    expect((await post(s, "/api/auth/logout", undefined, token)).status).toBe(204);
    expect((await request(s, "GET", "/api/auth/me", { token })).status).toBe(401);

    // Log in, set up the authenticator.
    token = (await post<{ token: string }>(s, "/api/auth/login", { email: ANN.email, password: ANN.password })).body!.data!.token;
    const setup = await post<{ secret: string; otpauthUrl: string }>(s, "/api/auth/2fa/totp/setup", undefined, token);
    expect(setup.body!.data!.otpauthUrl).toMatch(/^otpauth:\/\/totp\/Quorvane:Ann%40Example\.com\?secret=/);
    const wrong = await post(s, "/api/auth/2fa/totp/confirm", { code: "000000", password: ANN.password }, token);
    expect(wrong.body!.error!.code).toBe("invalid_code");
    const confirmed = await post(s, "/api/auth/2fa/totp/confirm", { code: await totpOf(s), password: ANN.password }, token);
    expect(confirmed.body!.data).toMatchObject({ twoFactor: { totp: true, email: false, recoveryCodesRemaining: 0 } });
    // Recovery codes take the password and the authenticator's code.
    expect((await post(s, "/api/auth/2fa/recovery/generate", {}, token)).body!.error!.code).toBe("invalid_request");
    expect((await post(s, "/api/auth/2fa/recovery/generate", { password: ANN.password }, token)).body!.error!.code).toBe("second_factor_required");
    await advance(s, 30_000);
    const generated = await post<{ codes: string[] }>(
      s,
      "/api/auth/2fa/recovery/generate",
      { password: ANN.password, secondFactor: { method: "totp", code: await totpOf(s) } },
      token,
    );
    const codes = generated.body!.data!.codes;
    expect(codes).toHaveLength(10);
    expect(codes[0]).toMatch(/^[a-z0-9]{5}-[a-z0-9]{5}$/);

    // Log in with the authenticator; its code works once.
    await advance(s, 31_000);
    const challenge = await post<{ challengeToken: string; methods: string[] }>(s, "/api/auth/login", {
      email: ANN.email,
      password: ANN.password,
    });
    expect(challenge.body!.data).toMatchObject({ twoFactorRequired: true, methods: ["totp"] });
    const totp = (await control<{ code: string }>(s, `totp?email=${ANN.email}`)).code;
    const viaTotp = await post<{ token: string }>(s, "/api/auth/2fa/verify", {
      challengeToken: challenge.body!.data!.challengeToken,
      method: "totp",
      code: totp,
    });
    expect(viaTotp.status).toBe(200);
    const again = await post<{ challengeToken: string }>(s, "/api/auth/login", { email: ANN.email, password: ANN.password });
    const replay = await post(s, "/api/auth/2fa/verify", { challengeToken: again.body!.data!.challengeToken, method: "totp", code: totp });
    expect(replay.body!.error!.code).toBe("invalid_code");

    // A recovery code signs in once, with its dash or without.
    const viaRecovery = await post<{ token: string; user: { twoFactor: { recoveryCodesRemaining: number } } }>(s, "/api/auth/2fa/verify", {
      challengeToken: again.body!.data!.challengeToken,
      method: "recovery",
      code: codes[0]!.replace("-", "").toUpperCase(),
    });
    expect(viaRecovery.body!.data!.user.twoFactor.recoveryCodesRemaining).toBe(9);
    const third = await post<{ challengeToken: string }>(s, "/api/auth/login", { email: ANN.email, password: ANN.password });
    const reused = await post(s, "/api/auth/2fa/verify", { challengeToken: third.body!.data!.challengeToken, method: "recovery", code: codes[0] });
    expect(reused.body!.error!.code).toBe("invalid_code");

    // Password reset asks for the second factor, then signs in with a new session.
    const live = viaRecovery.body!.data!.token;
    expect((await post(s, "/api/auth/password-reset/request", { email: "ann@example.com" })).status).toBe(204);
    const resetCode = await lastCode(s, ANN.email);
    const reset = { email: ANN.email, code: resetCode, newPassword: "second password" };
    const step = await post(s, "/api/auth/password-reset/confirm", reset);
    // The authenticator and the recovery codes are minutes old: a stolen session could have added them.
    expect(step.body!.data).toEqual({ twoFactorRequired: true, methods: ["totp", "recovery"], addedSinceSignIn: ["totp", "recovery"] });
    const bad = await post(s, "/api/auth/password-reset/confirm", { ...reset, secondFactor: { method: "recovery", code: "aaaaa-aaaaa" } });
    expect(bad.body!.error!.code).toBe("invalid_code");
    const done = await post<{ token: string }>(s, "/api/auth/password-reset/confirm", { ...reset, secondFactor: { method: "recovery", code: codes[1] } });
    expect(done.status).toBe(200);
    // Every earlier session ended; the new password signs in, the old one not.
    expect((await request(s, "GET", "/api/auth/me", { token: live })).status).toBe(401);
    expect((await request(s, "GET", "/api/auth/me", { token: done.body!.data!.token })).status).toBe(200);
    expect((await post(s, "/api/auth/login", { email: ANN.email, password: ANN.password })).status).toBe(401);
    expect((await post(s, "/api/auth/login", { email: ANN.email, password: "second password" })).status).toBe(200);
    // The reset code was used up.
    expect((await post(s, "/api/auth/password-reset/confirm", { ...reset, secondFactor: { method: "recovery", code: codes[2] } })).body!.error!.code).toBe("invalid_code");
  });

  it("signs in with an e-mail code as the second factor and resends it on request", async () => {
    const s = service.it;
    const token = await register(s);
    const enabled = await post(s, "/api/auth/2fa/email/enable", { password: ANN.password }, token);
    expect(enabled.body!.data).toMatchObject({ twoFactor: { email: true } });
    expect((await post(s, "/api/auth/2fa/email/enable", { password: ANN.password }, token)).body!.error).toMatchObject({
      code: "conflict",
      message: "Email 2FA is already enabled.",
    });
    const challenge = await post<{ challengeToken: string; methods: string[] }>(s, "/api/auth/login", { email: ANN.email, password: ANN.password });
    expect(challenge.body!.data!.methods).toEqual(["email"]);
    const firstCode = await lastCode(s, ANN.email);
    expect((await post(s, "/api/auth/2fa/resend", { challengeToken: challenge.body!.data!.challengeToken })).status).toBe(204);
    const secondCode = await lastCode(s, ANN.email);
    const verify = (code: string) => post(s, "/api/auth/2fa/verify", { challengeToken: challenge.body!.data!.challengeToken, method: "email", code });
    if (firstCode !== secondCode) expect((await verify(firstCode)).body!.error!.code).toBe("invalid_code");
    expect((await verify(secondCode)).status).toBe(200);
  });

  it.each([
    ["a wrong code", async (s: Running, email: string) => (await lastCode(s, email)) === "000000" ? "111111" : "000000", "invalid_code", 400],
    ["an expired code", async (s: Running, email: string) => { await advance(s, 10 * MINUTE); return lastCode(s, email); }, "code_expired", 400],
    [
      "the right code after five wrong ones",
      async (s: Running, email: string) => {
        const right = await lastCode(s, email);
        const wrong = right === "000000" ? "111111" : "000000";
        for (let i = 0; i < 5; i++) await post(s, "/api/auth/verify-email", { email, code: wrong });
        return right;
      },
      "too_many_attempts",
      400,
    ],
  ])("verify-email refuses %s", async (_name, codeFor, code, status) => {
    const s = service.it;
    await post(s, "/api/auth/register", ANN);
    const answer = await post(s, "/api/auth/verify-email", { email: ANN.email, code: await codeFor(s, ANN.email) });
    expect([answer.status, answer.body!.error!.code]).toEqual([status, code]);
  });

  it("answers conflict for a second account on one address, whatever its case", async () => {
    const s = service.it;
    await post(s, "/api/auth/register", ANN);
    const twice = await post(s, "/api/auth/register", { ...ANN, email: "ANN@example.COM" });
    expect([twice.status, twice.body!.error!.code]).toEqual([409, "conflict"]);
  });

  it("expires a second-factor challenge after five minutes", async () => {
    const s = service.it;
    const token = await register(s);
    await post(s, "/api/auth/2fa/email/enable", { password: ANN.password }, token);
    const challenge = await post<{ challengeToken: string }>(s, "/api/auth/login", { email: ANN.email, password: ANN.password });
    await advance(s, 5 * MINUTE);
    const late = await post(s, "/api/auth/2fa/verify", { challengeToken: challenge.body!.data!.challengeToken, method: "email", code: await lastCode(s, ANN.email) });
    expect(late.body!.error!.code).toBe("challenge_expired");
  });
});

describe("abuse and sessions", () => {
  it("refuses even the right password after 20 wrong ones until the window passes", async () => {
    const s = service.it;
    await register(s);
    for (let i = 0; i < 20; i++) {
      expect((await post(s, "/api/auth/login", { email: ANN.email, password: `wrong ${i}` })).status).toBe(401);
    }
    const blocked = await post(s, "/api/auth/login", { email: ANN.email, password: ANN.password });
    expect([blocked.status, blocked.body!.error!.code]).toEqual([429, "too_many_attempts"]);
    await advance(s, 14 * MINUTE);
    expect((await post(s, "/api/auth/login", { email: ANN.email, password: ANN.password })).status).toBe(429);
    await advance(s, 1 * MINUTE);
    expect((await post(s, "/api/auth/login", { email: ANN.email, password: ANN.password })).status).toBe(200);
  });

  it("limits code requests per address with 429", async () => {
    const s = service.it;
    const statuses: number[] = [];
    for (let i = 0; i < 6; i++) statuses.push((await post(s, "/api/auth/password-reset/request", { email: "nobody@example.com" })).status);
    expect(statuses).toEqual([204, 204, 204, 204, 204, 429]);
  });

  it("answers 401 for an expired token and for a token of a revoked session", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    expect((await request(s, "GET", "/api/auth/me", { token })).status).toBe(200);
    await advance(s, 30 * 24 * 60 * MINUTE);
    const expired = await request(s, "GET", "/api/auth/me", { token });
    expect([expired.status, expired.body!.error!.code]).toEqual([401, "unauthorized"]);
    expect((await request(s, "GET", "/api/auth/me", { token: "not-a-token" })).status).toBe(401);
    expect((await request(s, "GET", "/api/auth/me")).status).toBe(401);
  });

  it("signs out other devices when the password changes", async () => {
    const s = service.it;
    const here = await register(s);
    const there = (await post<{ token: string }>(s, "/api/auth/login", { email: ANN.email, password: ANN.password })).body!.data!.token;
    const wrong = await request(s, "PUT", "/api/users/me/password", { token: here, body: { currentPassword: "nope", newPassword: "new password 1" } });
    expect([wrong.status, wrong.body!.error!.message]).toEqual([401, "Current password is incorrect."]);
    const changed = await request(s, "PUT", "/api/users/me/password", { token: here, body: { currentPassword: ANN.password, newPassword: "new password 1" } });
    expect(changed.status).toBe(200);
    expect((await request(s, "GET", "/api/auth/me", { token: here })).status).toBe(200);
    expect((await request(s, "GET", "/api/auth/me", { token: there })).status).toBe(401);
  });
});

describe("the signed-in user's settings", () => {
  it("accepts terms, marks onboarding done and merges preferences", async () => {
    const s = service.it;
    const { token } = await signedIn(s, { onboarded: false, acceptedTermsVersion: "0.9", preferences: { units: "metric" } });
    expect((await post(s, "/api/users/me/accept-terms", { version: "1.0" }, token)).body!.data).toMatchObject({ acceptedTermsVersion: "1.0" });
    expect((await post(s, "/api/users/me/onboarded", undefined, token)).body!.data).toMatchObject({ onboarded: true });
    const defaults = { oc: { gfLow: 30 }, ccr: {}, updatedAt: 5 };
    const patched = await request(s, "PATCH", "/api/users/me/preferences", { token, body: { plannerDefaults: defaults, units: null } });
    expect(patched.body!.data).toMatchObject({ preferences: { plannerDefaults: defaults } });
    expect((patched.body!.data as { preferences: object }).preferences).not.toHaveProperty("units");
  });
});

describe("steps that change who can sign in", () => {
  const NEW_ADDRESS = "new.ann@example.com";
  type Step = {
    method: string;
    path: string;
    body: (password: string, factor: "totp" | "email") => Record<string, unknown>;
    /** The factors an account may already have for the step (both unless given). */
    factors?: ReadonlyArray<"totp" | "email">;
    /** Runs first; what it answers goes into every body. */
    prepare?: (s: Running, token: string) => Promise<Record<string, unknown>>;
    /** The subject of the mail the diver gets. */
    subject: string;
    /** Finishes the step where it takes two requests. */
    finish?: (s: Running, token: string) => Promise<void>;
    /** Whether the step happened. */
    done: (s: Running, token: string) => Promise<boolean>;
  };
  const me = async (s: Running, token: string) =>
    request<{ email: string; twoFactor: { totp: boolean; email: boolean; recoveryCodesRemaining: number } }>(s, "GET", "/api/auth/me", { token });
  const steps: Record<string, Step> = {
    "deleting the account": {
      method: "DELETE",
      path: "/api/users/me",
      body: (password) => ({ password }),
      subject: "Your Quorvane account was deleted",
      done: async (s, token) => (await me(s, token)).status === 401,
    },
    "changing the address": {
      method: "POST",
      path: "/api/users/me/email",
      body: (password) => ({ password, email: NEW_ADDRESS }),
      subject: "Your Quorvane sign-in address was changed",
      finish: async (s, token) => {
        const code = await lastCode(s, NEW_ADDRESS);
        expect((await post(s, "/api/users/me/email/verify", { code }, token)).status).toBe(200);
      },
      done: async (s, token) => (await me(s, token)).body!.data!.email === NEW_ADDRESS,
    },
    "changing the password": {
      method: "PUT",
      path: "/api/users/me/password",
      body: (password) => ({ currentPassword: password, newPassword: "second password" }),
      subject: "Your Quorvane password was changed",
      done: async (s) => (await post(s, "/api/auth/login", { email: ANN.email, password: "second password" })).status === 200,
    },
    "turning the second factor off": {
      method: "POST",
      path: "/api/auth/2fa/disable",
      body: (password, factor) => ({ method: factor, password }),
      subject: "Two-factor sign-in was turned off on your Quorvane account",
      done: async (s, token) => {
        const { totp, email } = (await me(s, token)).body!.data!.twoFactor;
        return !totp && !email;
      },
    },
    // Turning a factor on, with a stolen session, would lock the diver out.
    "turning the authenticator on": {
      method: "POST",
      path: "/api/auth/2fa/totp/confirm",
      factors: ["email"],
      prepare: async (s, token) => {
        expect((await post(s, "/api/auth/2fa/totp/setup", undefined, token)).status).toBe(200);
        return { code: await totpOf(s) };
      },
      body: (password) => ({ password }),
      subject: "Two-factor sign-in was turned on for your Quorvane account",
      done: async (s, token) => (await me(s, token)).body!.data!.twoFactor.totp,
    },
    "turning email codes on": {
      method: "POST",
      path: "/api/auth/2fa/email/enable",
      factors: ["totp"],
      body: (password) => ({ password }),
      subject: "Two-factor sign-in was turned on for your Quorvane account",
      done: async (s, token) => (await me(s, token)).body!.data!.twoFactor.email,
    },
    "making recovery codes": {
      method: "POST",
      path: "/api/auth/2fa/recovery/generate",
      body: (password) => ({ password }),
      subject: "New recovery codes were made for your Quorvane account",
      done: async (s, token) => (await me(s, token)).body!.data!.twoFactor.recoveryCodesRemaining === 10,
    },
  };
  const cases = Object.entries(steps).flatMap(([name, step]) => (step.factors ?? (["totp", "email"] as const)).map((factor) => [name, factor] as const));

  it.each(cases)("%s asks for the password and the %s factor's code, then mails the diver", async (name, factor) => {
    const s = service.it;
    const step = steps[name]!;
    const token = await register(s);
    if (factor === "totp") {
      await post(s, "/api/auth/2fa/totp/setup", undefined, token);
      await post(s, "/api/auth/2fa/totp/confirm", { code: await totpOf(s), password: ANN.password }, token);
      await advance(s, 30_000);
    } else {
      await post(s, "/api/auth/2fa/email/enable", { password: ANN.password }, token);
    }
    const prepared = (await step.prepare?.(s, token)) ?? {};
    const send = (body?: Record<string, unknown>) => request(s, step.method, step.path, { token, body: body && { ...prepared, ...body } });
    const refusals = [
      await send(undefined),
      await send(step.body("not my password", factor)),
      await send(step.body(ANN.password, factor)),
      await send({ ...step.body(ANN.password, factor), secondFactor: { method: factor, code: "000000" } }),
    ];
    expect(refusals.map((a) => [a.status, a.body!.error!.code])).toEqual([
      [400, "invalid_request"],
      [401, "unauthorized"],
      [403, "second_factor_required"],
      [400, "invalid_code"],
    ]);
    expect(await step.done(s, token)).toBe(false);

    // The refusal that asked for the factor mailed an e-mail factor's code.
    const code = factor === "totp" ? (await control<{ code: string }>(s, `totp?email=${ANN.email}`)).code : await lastCode(s, ANN.email);
    const accepted = await send({ ...step.body(ANN.password, factor), secondFactor: { method: factor, code } });
    expect(accepted.status).toBeLessThan(300);
    await step.finish?.(s, token);
    const mail = await control<{ subject: string; to: string }>(s, `mail/last?email=${encodeURIComponent(ANN.email)}`);
    expect(mail.subject).toBe(step.subject);
    expect(await step.done(s, token)).toBe(true);
  });

  it("asks only for the password on an account without a second factor", async () => {
    const s = service.it;
    const token = await register(s);
    expect((await request(s, "DELETE", "/api/users/me", { token, body: { password: "wrong" } })).status).toBe(401);
    expect((await request(s, "DELETE", "/api/users/me", { token, body: { password: ANN.password } })).status).toBe(204);
    expect((await request(s, "GET", "/api/auth/me", { token })).status).toBe(401);
  });
});

describe("a stolen session", () => {
  const mailTo = (s: Running, email = ANN.email) => control<{ subject: string }>(s, `mail/last?email=${encodeURIComponent(email)}`);

  it("cannot add a factor or make recovery codes, and the diver's password and mailed code still reach the account", async () => {
    const s = service.it;
    // The thief holds the diver's session token, nothing else.
    const stolen = await register(s);
    const setup = await post<{ secret: string }>(s, "/api/auth/2fa/totp/setup", undefined, stolen);
    expect(setup.status).toBe(200);
    const code = await totpOf(s);
    const attempts = [
      await post(s, "/api/auth/2fa/totp/confirm", { code }, stolen),
      await post(s, "/api/auth/2fa/totp/confirm", { code, password: "a guess" }, stolen),
      await post(s, "/api/auth/2fa/email/enable", undefined, stolen),
      await post(s, "/api/auth/2fa/email/enable", { password: "a guess" }, stolen),
      await post(s, "/api/auth/2fa/recovery/generate", undefined, stolen),
      await post(s, "/api/auth/2fa/recovery/generate", { password: "a guess" }, stolen),
    ];
    expect(attempts.map((a) => [a.status, a.body!.error!.code])).toEqual([
      [400, "invalid_request"],
      [401, "unauthorized"],
      [400, "invalid_request"],
      [401, "unauthorized"],
      [400, "invalid_request"],
      [400, "invalid_request"],
    ]);
    const me = await request<{ twoFactor: unknown }>(s, "GET", "/api/auth/me", { token: stolen });
    expect(me.body!.data!.twoFactor).toEqual({ totp: false, email: false, recoveryCodesRemaining: 0 });
    expect((await s.services.db.selectFrom("recovery_codes").selectAll().execute()).length).toBe(0);

    // The diver's password signs in without a second factor.
    const signIn = await post<{ token?: string; twoFactorRequired?: true }>(s, "/api/auth/login", { email: ANN.email, password: ANN.password });
    expect([signIn.status, signIn.body!.data!.twoFactorRequired, typeof signIn.body!.data!.token]).toEqual([200, undefined, "string"]);
    // A reset with the mailed code opens the account, signs the thief out and tells the diver.
    expect((await post(s, "/api/auth/password-reset/request", { email: ANN.email })).status).toBe(204);
    const reset = await post<{ token?: string }>(s, "/api/auth/password-reset/confirm", {
      email: ANN.email,
      code: await lastCode(s, ANN.email),
      newPassword: "a new password",
    });
    expect([reset.status, typeof reset.body!.data!.token]).toEqual([200, "string"]);
    expect((await request(s, "GET", "/api/auth/me", { token: stolen })).status).toBe(401);
    expect((await mailTo(s)).subject).toBe("Your Quorvane password was reset");
  });

  it("ends at a reset's mailed code even when a factor is asked for next, and the reset names the factor a thief added and then signed in with", async () => {
    const s = service.it;
    const stolen = await register(s);
    await advance(s, MINUTE);
    // Someone who also knows the password turns an authenticator on; the diver hears of it.
    await post(s, "/api/auth/2fa/totp/setup", undefined, stolen);
    expect((await post(s, "/api/auth/2fa/totp/confirm", { code: await totpOf(s), password: ANN.password }, stolen)).status).toBe(200);
    expect((await mailTo(s)).subject).toBe("Two-factor sign-in was turned on for your Quorvane account");
    // Then signs in with it, days later: the account's last sign-in is theirs.
    await advance(s, 3 * 24 * 60 * MINUTE);
    const thief = await post<{ challengeToken: string }>(s, "/api/auth/login", { email: ANN.email, password: ANN.password });
    const thiefIn = await post(s, "/api/auth/2fa/verify", { challengeToken: thief.body!.data!.challengeToken, method: "totp", code: await totpOf(s) });
    expect(thiefIn.status).toBe(200);

    await post(s, "/api/auth/password-reset/request", { email: ANN.email });
    const body = { email: ANN.email, code: await lastCode(s, ANN.email), newPassword: "a new password" };
    const step = await post(s, "/api/auth/password-reset/confirm", body);
    expect(step.body!.data).toEqual({ twoFactorRequired: true, methods: ["totp"], addedSinceSignIn: ["totp"] });
    expect((await request(s, "GET", "/api/auth/me", { token: stolen })).status).toBe(401);
    // A wrong reset code ends nothing.
    const challenge = await post<{ challengeToken: string }>(s, "/api/auth/login", { email: ANN.email, password: ANN.password });
    await advance(s, 30_000);
    const verified = await post<{ token: string }>(s, "/api/auth/2fa/verify", {
      challengeToken: challenge.body!.data!.challengeToken,
      method: "totp",
      code: await totpOf(s),
    });
    const other = verified.body!.data!.token;
    const wrong = await post(s, "/api/auth/password-reset/confirm", { ...body, code: body.code === "000000" ? "111111" : "000000" });
    expect(wrong.body!.error!.code).toBe("invalid_code");
    expect((await request(s, "GET", "/api/auth/me", { token: other })).status).toBe(200);
    // Another sign-in with the factor hides it no more than the first did.
    expect((await post(s, "/api/auth/password-reset/confirm", body)).body!.data).toEqual({
      twoFactorRequired: true,
      methods: ["totp"],
      addedSinceSignIn: ["totp"],
    });
    // The finished reset's mail names it too.
    await advance(s, 30_000);
    const done = await post(s, "/api/auth/password-reset/confirm", { ...body, secondFactor: { method: "totp", code: await totpOf(s) } });
    expect(done.status).toBe(200);
    const mail = await control<{ subject: string; text: string }>(s, `mail/last?email=${encodeURIComponent(ANN.email)}`);
    expect(mail.subject).toBe("Your Quorvane password was reset");
    expect(mail.text).toContain("In the last 30 days (as long as a sign-in lasts), these second factors were added to the account: an authenticator app.");
  });

  it("names at a reset only the factors added within a session's lifetime before it", async () => {
    const s = service.it;
    const DAY = 24 * 60 * MINUTE;
    const token = await register(s);
    // An authenticator and recovery codes, then e-mail codes 29 days later, with the same session.
    await post(s, "/api/auth/2fa/totp/setup", undefined, token);
    expect((await post(s, "/api/auth/2fa/totp/confirm", { code: await totpOf(s), password: ANN.password }, token)).status).toBe(200);
    await advance(s, 30_000);
    const proof = async () => ({ password: ANN.password, secondFactor: { method: "totp", code: await totpOf(s) } });
    expect((await post(s, "/api/auth/2fa/recovery/generate", await proof(), token)).status).toBe(200);
    await advance(s, 29 * DAY);
    expect((await post(s, "/api/auth/2fa/email/enable", await proof(), token)).status).toBe(200);
    const addedAt = async () => {
      await post(s, "/api/auth/password-reset/request", { email: ANN.email });
      const step = await post<{ addedSinceSignIn: string[] }>(s, "/api/auth/password-reset/confirm", {
        email: ANN.email,
        code: await lastCode(s, ANN.email),
        newPassword: "a new password",
      });
      return step.body!.data!.addedSinceSignIn;
    };
    // All three are younger than a session: all are named.
    expect(await addedAt()).toEqual(["totp", "email", "recovery"]);
    // A day later the first two are older than any session that could still be in use.
    await advance(s, DAY);
    expect(await addedAt()).toEqual(["email"]);
    await advance(s, 29 * DAY);
    expect(await addedAt()).toEqual([]);
  });
});
