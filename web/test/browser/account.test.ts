import { describe, expect, it } from "vitest";
import { loadProbe, useHarness, withProbe } from "./harness";

// The account's whole life through the app's own client (the contract's
// endpoints, answers parsed with its schemas) against the real service.
describe("an account's life against the service", () => {
  const h = useHarness();

  it("signs up, verifies, logs out, signs in with TOTP, then with a recovery code, and resets the password", async () => {
    const page = await h.newPage();
    await page.goto("/");
    await loadProbe(page);
    type Call = { name: string; body?: unknown; token?: string | null };
    const api = <T = Record<string, unknown>>(call: Call) => withProbe(page, (p, c) => p.api(c.name, c), call).then((r) => r.value as T);
    const email = "mira@example.com";
    const code = async () => (await h.control<{ code: string }>(`mail/last?email=${email}`)).code;
    const totp = async () => (await h.control<{ code: string }>(`totp?email=${email}`)).code;

    expect(await api({ name: "register", body: { firstName: "Mira", lastName: "Olsen", email, password: "first password", acceptedTermsVersion: "1.0" } })).toEqual({ email });
    const unverified = await api({ name: "login", body: { email, password: "first password" } });
    expect(unverified).toEqual({ failed: { status: 403, code: "email_unverified", message: expect.any(String) } });
    const verified = await api<{ token: string; user: { emailVerified: boolean } }>({ name: "verifyEmail", body: { email, code: await code() } });
    expect(verified.user.emailVerified).toBe(true);
    expect(await api({ name: "logout", token: verified.token })).toBeUndefined();
    expect(await api({ name: "me", token: verified.token })).toMatchObject({ failed: { status: 401, code: "unauthorized" } });

    let session = await api<{ token: string }>({ name: "login", body: { email, password: "first password" } });
    await api({ name: "totpSetup", token: session.token });
    const password = "first password";
    expect(await api({ name: "totpConfirm", token: session.token, body: { code: await totp(), password } })).toMatchObject({ twoFactor: { totp: true } });
    await h.control("clock", { advanceMs: 31_000 });
    const { codes } = await api<{ codes: string[] }>({
      name: "generateRecoveryCodes",
      token: session.token,
      body: { password, secondFactor: { method: "totp", code: await totp() } },
    });
    await h.control("clock", { advanceMs: 31_000 });

    const challenge = await api<{ challengeToken: string; methods: string[] }>({ name: "login", body: { email, password: "first password" } });
    expect(challenge).toMatchObject({ twoFactorRequired: true, methods: ["totp"] });
    session = await api({ name: "verifyTwoFactor", body: { challengeToken: challenge.challengeToken, method: "totp", code: await totp() } });
    expect(await api({ name: "me", token: session.token })).toMatchObject({ email });

    const second = await api<{ challengeToken: string }>({ name: "login", body: { email, password: "first password" } });
    const viaRecovery = await api<{ user: { twoFactor: { recoveryCodesRemaining: number } } }>({
      name: "verifyTwoFactor",
      body: { challengeToken: second.challengeToken, method: "recovery", code: codes[0] },
    });
    expect(viaRecovery.user.twoFactor.recoveryCodesRemaining).toBe(9);

    expect(await api({ name: "passwordResetRequest", body: { email } })).toBeUndefined();
    const reset = { email, code: await code(), newPassword: "second password" };
    expect(await api({ name: "passwordResetConfirm", body: reset })).toEqual({ twoFactorRequired: true, methods: ["totp", "recovery"], addedSinceSignIn: ["totp", "recovery"] });
    await h.control("clock", { advanceMs: 31_000 });
    const adopted = await api<{ token: string }>({ name: "passwordResetConfirm", body: { ...reset, secondFactor: { method: "totp", code: await totp() } } });
    expect(await api({ name: "me", token: adopted.token })).toMatchObject({ email });
    expect(await api({ name: "me", token: session.token })).toMatchObject({ failed: { status: 401 } });
    expect(await api({ name: "login", body: { email, password: "second password" } })).toMatchObject({ twoFactorRequired: true });
  });
});
