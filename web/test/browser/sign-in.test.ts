import path from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { artifactDir, frameReady, loadProbe, TEST_ACCOUNT, useHarness, withProbe } from "./harness";

const wide = { viewport: { width: 1280, height: 800 } };
/** A page whose bot-check script, when the deployment has one, comes from the service's stand-in. */
const checked = { ...wide, botCheck: true };
const PASSWORD = "correct horse battery";

// The sign-in gate against the real service: every flow through the page,
// failures by the service's fault injection.
describe("the sign-in gate", () => {
  const h = useHarness();

  const submit = (page: Page, name: string) => page.locator('form button[type="submit"]', { hasText: name }).click();
  const alertText = (page: Page) => page.getByRole("alert").first().textContent();
  const mailCode = async (email: string) => (await h.control<{ code: string }>(`mail/last?email=${encodeURIComponent(email)}`)).code;

  it("creates an account from a sign-up link, with the bot check, and lands on Home", async () => {
    await h.control("bot-check", { mode: "pass" });
    const page = await h.newPage(checked);
    await page.goto("/auth?fn=Ann");
    await page.getByRole("heading", { name: "Create an account" }).waitFor();
    expect(await page.title()).toBe("Create an account | Quorvane");
    expect(await page.getByLabel("First name").inputValue()).toBe("Ann");
    await page.getByLabel("Last name").fill("Lee");
    await page.getByLabel("Email").fill("ann@example.com");
    await page.getByLabel("Password").fill("p".repeat(129));
    await page.getByRole("checkbox").check();
    await page.getByText("Verified").waitFor();
    await submit(page, "Create account");
    await page.getByText("Password is too long (128 max).").waitFor();
    expect((await h.journal()).filter((e) => e.path.startsWith("/api/auth/"))).toEqual([]);

    await page.getByLabel("Password").fill("p".repeat(8));
    await submit(page, "Create account");
    await page.getByText("We sent a 6-digit code to").waitFor();
    await page.getByRole("button", { name: /^Resend available in 0:5\d$|^Resend available in 1:00$/ }).waitFor();
    await page.getByLabel("6-digit code").fill(await mailCode("ann@example.com"));
    await submit(page, "Verify");
    await page.waitForURL((url) => url.pathname === "/");
    await frameReady(page);
    expect(await page.getByRole("link", { name: "Account: Ann" }).count()).toBe(1);

    const journal = await h.journal();
    const register = journal.find((e) => e.path === "/api/auth/register")!;
    expect(register.body).toMatchObject({ firstName: "Ann", lastName: "Lee", acceptedTermsVersion: "1.0" });
    expect(register.headers["cf-turnstile-response"]).toMatch(/^stand-in-token-\d+$/);
    expect(journal.some((e) => e.path === "/_test/bot-check.js")).toBe(true);
  });

  it("signs in with an e-mail code and shows each failure of the second factor in the user's words", async () => {
    const { token } = await h.control<{ token: string }>("session", TEST_ACCOUNT);
    const enabled = await fetch(`${h.url}/api/auth/2fa/email/enable`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ password: PASSWORD }),
    });
    expect(enabled.status).toBe(200);
    await h.control("bot-check", { mode: "pass" });
    const page = await h.newPage(checked);
    await page.goto("/plans");
    await page.getByLabel("Email").fill(TEST_ACCOUNT.email);
    await page.getByLabel("Password").fill(PASSWORD);
    await page.getByText("Verified").waitFor();
    await submit(page, "Sign in");
    await page.getByText("Enter the 6-digit code from the email.").waitFor();

    await h.control("fault", { path: "/api/auth/2fa/verify", status: 400, body: { error: { code: "invalid_code", message: "x", details: [] } } });
    await page.getByLabel("6-digit code").fill("000000");
    await submit(page, "Verify");
    await page.getByRole("alert").waitFor();
    expect(await alertText(page)).toBe("That code didn't match. Check the digits and try again.");

    // A reload keeps the step; an expired challenge signs out with its text.
    await page.reload();
    await page.getByText("Enter the 6-digit code from the email.").waitFor();
    await h.control("fault", { path: "/api/auth/2fa/verify", status: 401, body: { error: { code: "challenge_expired", message: "x", details: [] } } });
    await page.getByLabel("6-digit code").fill("000000");
    await submit(page, "Verify");
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    expect(await alertText(page)).toBe("Your sign-in expired before the code was confirmed. Sign in again.");

    await page.getByLabel("Email").fill(TEST_ACCOUNT.email);
    await page.getByLabel("Password").fill(PASSWORD);
    await page.getByText("Verified").waitFor();
    await submit(page, "Sign in");
    await page.getByText("Enter the 6-digit code from the email.").waitFor();
    await page.getByLabel("6-digit code").fill(await mailCode(TEST_ACCOUNT.email));
    await submit(page, "Verify");
    // Signed in away from "/auth": the page stays where it was.
    await frameReady(page);
    expect(new URL(page.url()).pathname).toBe("/plans");
  });

  it("resets a password: too many attempts by status, then the new session", async () => {
    await h.control("session", TEST_ACCOUNT);
    await h.control("bot-check", { mode: "pass" });
    const page = await h.newPage(checked);
    await page.goto("/auth");
    await page.getByRole("button", { name: "Forgot password?" }).click();
    expect(await page.title()).toBe("Reset password | Quorvane");
    await page.getByLabel("Email").fill(TEST_ACCOUNT.email);
    await page.getByText("Verified").waitFor();
    await submit(page, "Send code");
    await page.getByLabel("New password").waitFor();
    const code = await mailCode(TEST_ACCOUNT.email);
    const tooMany = (status: number) =>
      h.control("fault", { path: "/api/auth/password-reset/confirm", status, body: { error: { code: "too_many_attempts", message: "x", details: [] } } });

    await tooMany(429);
    await page.getByLabel("6-digit code").fill(code);
    await page.getByLabel("New password").fill("a new password");
    await submit(page, "Reset password");
    await page.getByText("Too many reset attempts. Wait a few minutes, then try again.").waitFor();
    await tooMany(400);
    await submit(page, "Reset password");
    await page.getByText("Too many incorrect codes. Send a new code, then try again.").waitFor();
    expect(await page.getByLabel("New password").count()).toBe(1);

    await submit(page, "Reset password");
    await page.waitForURL((url) => url.pathname === "/");
    await frameReady(page);
    expect(await page.evaluate(() => localStorage.getItem("quorvane.auth.reset"))).toBeNull();
  });

  it("at a reset asking for the authenticator, names one turned on while a stolen sign-in could have been in use", async () => {
    const { token } = await h.control<{ token: string }>("session", TEST_ACCOUNT);
    await h.control("clock", { advanceMs: 60_000 });
    const call = (path: string, body?: unknown) =>
      fetch(`${h.url}${path}`, { method: "POST", headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" }, body: JSON.stringify(body ?? {}) });
    await call("/api/auth/2fa/totp/setup");
    const { code } = await h.control<{ code: string }>(`totp?email=${TEST_ACCOUNT.email}`);
    expect((await call("/api/auth/2fa/totp/confirm", { code, password: PASSWORD })).status).toBe(200);

    const page = await h.newPage({ viewport: { width: 1000, height: 600 } });
    await page.goto("/auth");
    await page.getByRole("button", { name: "Forgot password?" }).click();
    await page.getByLabel("Email").fill(TEST_ACCOUNT.email);
    await submit(page, "Send code");
    await page.getByLabel("New password").waitFor();
    await page.getByLabel("6-digit code").fill(await mailCode(TEST_ACCOUNT.email));
    await page.getByLabel("New password").fill("a new password");
    await submit(page, "Reset password");
    await page.getByText("Your account uses an authenticator app. Enter its 6-digit code to finish the reset.").waitFor();
    await page.getByText(/^An authenticator app was added to this account recently, while a stolen sign-in could have been in use\./).waitFor();
    await page.screenshot({ path: path.join(artifactDir(), "reset-added-factor-1000x600.png") });
    // The mailed code signed the session out already.
    expect((await fetch(`${h.url}/api/auth/me`, { headers: { Authorization: `Bearer ${token}` } })).status).toBe(401);
  });

  it("runs the bot check only where the deployment has one, and says plainly when it cannot load", async () => {
    await h.control("session", TEST_ACCOUNT);
    // No check configured: no script, no header, and signing in just works.
    const page = await h.newPage(checked);
    await page.goto("/auth");
    await page.getByLabel("Email").fill(TEST_ACCOUNT.email);
    await page.getByLabel("Password").fill(PASSWORD);
    await submit(page, "Sign in");
    await frameReady(page);
    const journal = await h.journal();
    expect(journal.some((e) => e.path === "/_test/bot-check.js")).toBe(false);
    expect(journal.find((e) => e.path === "/api/auth/login")?.headers["cf-turnstile-response"]).toBeNull();

    // Configured, but the provider's script cannot be had: the form says so and waits.
    await h.control("bot-check", { mode: "unloadable" });
    const blocked = await h.newPage(checked);
    await blocked.goto("/auth");
    await blocked.getByText(/^The security check could not load, so this form cannot be sent yet\./).waitFor();
    expect(await blocked.locator('form button[type="submit"]', { hasText: "Sign in" }).isDisabled()).toBe(true);
  });

  it("shows a cached user at once, then the gate when the service refuses the token", async () => {
    const { user } = await h.control<{ user: unknown }>("session", TEST_ACCOUNT);
    const hold = await h.control<{ id: number }>("hold", { path: "/api/auth/me" });
    const page = await h.newPage({
      ...wide,
      storage: { "quorvane.auth.token": "expired", "quorvane.auth.user": JSON.stringify(user) },
    });
    await page.goto("/");
    await page.getByRole("link", { name: "Account: Rhea" }).waitFor();
    await h.control("release", { id: hold.id });
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    expect(await page.evaluate(() => [localStorage.getItem("quorvane.auth.token"), localStorage.getItem("quorvane.auth.user")])).toEqual([
      null,
      null,
    ]);
  });

  it("asks a user who accepted older terms to accept these, and signs out on decline", async () => {
    const { token, user } = await h.control<{ token: string; user: unknown }>("session", { ...TEST_ACCOUNT, acceptedTermsVersion: "0.9" });
    const page = await h.newPage({ ...wide, storage: { "quorvane.auth.token": token, "quorvane.auth.user": JSON.stringify(user) } });
    await page.goto("/");
    const dialog = page.getByRole("dialog", { name: "Updated Terms of Use" });
    await dialog.waitFor();
    await page.keyboard.press("Escape");
    expect(await dialog.count()).toBe(1);
    await dialog.getByRole("button", { name: "Decline & sign out" }).click();
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    await expect.poll(async () => (await h.journal()).some((e) => e.path === "/api/auth/logout" && e.status === 204)).toBe(true);
  });

  it("reports request failures the same way everywhere, and keeps a live channel open across a drop", async () => {
    const { token } = await h.control<{ token: string }>("session", TEST_ACCOUNT);
    const page = await h.newPage(wide);
    await page.goto("/auth");
    await loadProbe(page);
    const me = () => withProbe(page, (p, t) => p.api("me", { token: t }), token).then((r) => r.value);
    // The browser tries a dropped GET again by itself, as often as it likes:
    // drop every try until the reset below.
    await h.control("fault", { path: "/api/auth/me", network: true, times: 1_000 });
    expect(await me()).toEqual({ failed: { status: 0, code: "network_error", message: "Could not reach the Quorvane service." } });
    await h.control("reset", {});
    const again = await h.control<{ token: string }>("session", TEST_ACCOUNT);
    await h.control("fault", { path: "/api/auth/me", status: 500 });
    expect(await withProbe(page, (p, t) => p.api("me", { token: t }), again.token).then((r) => r.value)).toEqual({
      failed: { status: 500, code: "unknown", message: "Request failed (500)." },
    });
    expect(await withProbe(page, (p, t) => p.api("logout", { token: t }), again.token)).toEqual({});

    const fresh = await h.control<{ token: string }>("session", { ...TEST_ACCOUNT, email: "live@example.com" });
    await withProbe(page, (p, t) => p.openLive("notifications", t), fresh.token);
    const live = () =>
      withProbe(page, (p) => ({ events: p.live.events.length, readies: p.live.readies, reconnects: p.live.reconnects }), null).then((r) => r.value!);
    // Only a socket that gets ready after a ready one is a reconnection: drop
    // the channel once it is ready, not while its token is being checked.
    await expect.poll(async () => (await live()).readies).toBe(1);
    expect(await h.control("live/drop", {})).toEqual({ dropped: 1 });
    // It comes back after its first back-off (0.5 to 1.5 s; the suite's polls
    // wait up to 30 s) and calls the reconnect handler once.
    await expect.poll(live).toEqual({ events: 0, readies: 2, reconnects: 1 });
    await h.control("live", { channel: "notifications", email: "live@example.com", event: { type: "notificationCreated" } });
    await expect.poll(async () => (await live()).events).toBe(1);
  });
});
