import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SERVICE_USER } from "./fixtures";
import { frameView } from "../../app/frame-view";
import { addedFactorsNote, resetErrorOf, readSignupQuery, signInErrorText, cooldownLabel } from "../../account/sign-in-texts";
import { termsVersionOf, TERMS_VERSION } from "../../kit/session/terms";

const USER = SERVICE_USER;

type Handler = (body: unknown, init: RequestInit) => { status: number; body?: unknown };

/** A fetch that answers by method and path, and keeps every call. */
function backEnd(routes: Record<string, Handler>) {
  const calls: Array<{ key: string; body: unknown; headers: Record<string, string> }> = [];
  const fetchMock = vi.fn(async (url: string, init: RequestInit = {}) => {
    const key = `${init.method ?? "GET"} ${new URL(url, "http://x").pathname}`;
    const body = typeof init.body === "string" ? JSON.parse(init.body) : null;
    calls.push({ key, body, headers: (init.headers ?? {}) as Record<string, string> });
    const handler = routes[key];
    if (!handler) throw new TypeError("Failed to fetch");
    const answer = handler(body, init);
    return new Response(answer.body === undefined ? null : JSON.stringify(answer.body), { status: answer.status });
  });
  vi.stubGlobal("fetch", fetchMock);
  return calls;
}

const fail = (status: number, code: string, message = "No.") => ({ status, body: { error: { code, message, details: [] } } });

async function freshStore() {
  vi.resetModules();
  return (await import("../../kit/session/auth-store")).useAuth;
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("authentication store", () => {
  it("keeps a second-factor step across a reload for 5 minutes only", async () => {
    backEnd({
      "POST /api/auth/login": () => ({
        status: 200,
        body: { data: { twoFactorRequired: true, challengeToken: "c1", methods: ["totp", "email"], expiresAt: "2030-01-01T00:00:00Z" } },
      }),
    });
    let useAuth = await freshStore();
    await useAuth.getState().login("rhea@example.com", "pw");
    expect(useAuth.getState()).toMatchObject({ status: "awaitingTwoFactor", twoFactorMethods: ["totp", "email"], twoFactorChallengeToken: "c1" });
    useAuth = await freshStore();
    expect(useAuth.getState()).toMatchObject({ status: "awaitingTwoFactor", pendingEmail: "rhea@example.com" });
    // Written 6 minutes ago: gone, and the page starts at sign-in.
    const pending = JSON.parse(localStorage.getItem("quorvane.auth.pending")!);
    localStorage.setItem("quorvane.auth.pending", JSON.stringify({ ...pending, expiresAt: Date.now() - 60_000 }));
    useAuth = await freshStore();
    expect(useAuth.getState().status).toBe("signedOut");
    expect(localStorage.getItem("quorvane.auth.pending")).toBeNull();
  });

  it("signs out with the error when the challenge expired, and stays on the step for a wrong code", async () => {
    let answer = fail(400, "invalid_code");
    const calls = backEnd({ "POST /api/auth/2fa/verify": () => answer });
    localStorage.setItem(
      "quorvane.auth.pending",
      JSON.stringify({ kind: "twoFactor", email: "a@b.c", challengeToken: "c1", methods: ["email"], expiresAt: Date.now() + 60_000 }),
    );
    const useAuth = await freshStore();
    await useAuth.getState().verifyTwoFactor("recovery", "abcde-fghij");
    expect(calls[0].body).toEqual({ challengeToken: "c1", method: "recovery", code: "abcde-fghij" });
    expect(useAuth.getState()).toMatchObject({ status: "awaitingTwoFactor", errorCode: "invalid_code" });
    answer = fail(401, "challenge_expired");
    await useAuth.getState().verifyTwoFactor("email", "123456");
    expect(useAuth.getState()).toMatchObject({ status: "signedOut", errorCode: "challenge_expired", twoFactorChallengeToken: null });
    expect(localStorage.getItem("quorvane.auth.pending")).toBeNull();
  });

  it("registers with the terms version, the referral and the bot-check header, then waits for the code", async () => {
    localStorage.setItem("quorvane.signup.ref", "club-7");
    const calls = backEnd({
      "POST /api/auth/register": () => ({ status: 201, body: { data: { email: "ann@example.com" } } }),
      "POST /api/auth/verify-email": () => ({ status: 200, body: { data: { token: "tok", user: USER } } }),
    });
    const useAuth = await freshStore();
    await useAuth.getState().register({ firstName: "Ann", lastName: "Lee", email: "ann@example.com", password: "12345678" }, "bot-1");
    expect(calls[0].body).toEqual({ firstName: "Ann", lastName: "Lee", email: "ann@example.com", password: "12345678", acceptedTermsVersion: "1.0", ref: "club-7" });
    expect(calls[0].headers["CF-Turnstile-Response"]).toBe("bot-1");
    expect(localStorage.getItem("quorvane.signup.ref")).toBeNull();
    expect(useAuth.getState()).toMatchObject({ status: "awaitingCode", pendingEmail: "ann@example.com" });
    await useAuth.getState().verifyCode("123456");
    expect(useAuth.getState()).toMatchObject({ status: "signedIn", token: "tok" });
    expect(localStorage.getItem("quorvane.auth.token")).toBe("tok");
    expect(localStorage.getItem("quorvane.auth.pending")).toBeNull();
  });

  it("sends an unverified address to the code step and, in a browser, waits for a bot-check token to resend", async () => {
    backEnd({ "POST /api/auth/login": () => fail(403, "email_unverified") });
    const useAuth = await freshStore();
    await useAuth.getState().login("ann@example.com", "pw");
    expect(useAuth.getState()).toMatchObject({ status: "awaitingCode", pendingEmail: "ann@example.com", autoResendPending: true });
  });

  it("logs out at once, then tells the back end with the old token", async () => {
    localStorage.setItem("quorvane.auth.token", "tok");
    localStorage.setItem("quorvane.auth.user", JSON.stringify(USER));
    const calls = backEnd({ "POST /api/auth/logout": () => ({ status: 204 }) });
    const useAuth = await freshStore();
    const done = useAuth.getState().logout();
    expect(useAuth.getState()).toMatchObject({ status: "signedOut", token: null, user: null });
    expect(localStorage.getItem("quorvane.auth.token")).toBeNull();
    await done;
    expect(calls).toEqual([{ key: "POST /api/auth/logout", body: null, headers: { Authorization: "Bearer tok" } }]);
  });

  it("reports a failure that is no back-end error in plain words", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response('{"data":{"email":5}}', { status: 201 })));
    const useAuth = await freshStore();
    await useAuth.getState().register({ firstName: "A", lastName: "B", email: "a@b.c", password: "12345678" });
    // An answer the contract does not describe is a back-end error of its own kind.
    expect(useAuth.getState()).toMatchObject({ status: "signedOut", errorCode: "invalid_answer" });
  });
});

describe("sign-in texts", () => {
  it.each([
    ["conflict", "register", "An account with this email already exists. Sign in instead."],
    ["conflict", "other", "Taken."],
    ["challenge_expired", "other", "Your sign-in expired before the code was confirmed. Sign in again."],
    ["network_error", "other", "Can't reach the server. Check your connection and try again."],
    ["invalid_code", "other", "That code didn't match. Check the digits and try again."],
    ["code_expired", "other", "That code has expired. Use Resend code to get a fresh one."],
    ["too_many_attempts", "other", "Too many attempts. Wait a moment, then resend a new code."],
    ["unauthorized", "other", "Taken."],
  ] as const)("%s during %s reads %j", (code, during, text) => {
    expect(signInErrorText(code, "Taken.", during)).toBe(text);
  });

  it.each([
    [{ code: "too_many_attempts", status: 429 }, "confirm", "Too many reset attempts. Wait a few minutes, then try again.", "confirm"],
    [{ code: "too_many_attempts", status: 429, message: "x" }, "confirm", "Too many reset attempts. Wait a few minutes, then try again.", "confirm"],
    [{ code: "too_many_attempts", status: 429 }, "secondFactor", "Too many reset attempts. Wait a few minutes, then try again.", "secondFactor"],
    [
      { code: "too_many_attempts", status: 429, message: "Too many incorrect codes were entered for this account today, so no more are checked for now. We emailed you about it; try again tomorrow." },
      "secondFactor",
      "Too many incorrect codes were entered for this account today, so no more are checked for now. We emailed you about it; try again tomorrow.",
      "secondFactor",
    ],
    [{ code: "too_many_attempts", status: 400 }, "secondFactor", "Too many incorrect codes. Send a new code, then try again.", "confirm"],
    [{ code: "invalid_code", status: 400 }, "secondFactor", "That code didn't match. Check your authenticator or recovery code.", "secondFactor"],
    [{ code: "invalid_code", status: 400 }, "confirm", "That code didn't match. Check the digits and try again.", "confirm"],
    [{ code: "code_expired", status: 400 }, "secondFactor", "That code has expired. Send a new one.", "confirm"],
    [{ code: "network_error", status: 0 }, "request", "Can't reach the server. Check your connection and try again.", "request"],
  ] as const)("a reset failure %j at %s reads %j and goes to %s", (err, at, text, step) => {
    expect(resetErrorOf(err, at)).toMatchObject({ text, step });
  });

  it.each([
    [[], null],
    [["totp"], "An authenticator app was added to this account recently, while a stolen sign-in could have been in use. If you did not add it, someone"],
    [["email"], "Email codes were added to this account recently, while a stolen sign-in could have been in use. If you did not add them, someone"],
    [["recovery"], "A new set of recovery codes was added to this account recently, while a stolen sign-in could have been in use. If you did not add it, someone"],
    [["totp", "email"], "An authenticator app and email codes were added to this account recently, while a stolen sign-in could have been in use. If you did not add them, someone"],
    [["totp", "email", "recovery"], "An authenticator app, email codes and a new set of recovery codes were added to this account recently, while a stolen sign-in could have been in use. If you did not add them, someone"],
  ] as const)("a reset names the factors %j added while a stolen sign-in could have been in use", (added, start) => {
    const note = addedFactorsNote(added);
    if (start === null) expect(note).toBeNull();
    else expect(note).toMatch(new RegExp(`^${start}.* Every device signed in to the account has just been signed out\\.$`));
  });

  it("reads the sign-up values of an address", () => {
    // The first non-blank name of each group wins.
    expect(readSignupQuery("?fn=%20Ann%20&firstName=%20&e=a@b.c&code=club&intent=plan")).toEqual({
      mode: "createAccount",
      prefill: { firstName: "Ann", lastName: "", email: "a@b.c" },
      ref: "club",
      intent: "plan",
    });
    expect(readSignupQuery("?first=&fn=" + "x".repeat(130)).prefill.firstName).toHaveLength(120);
    expect(readSignupQuery("?next=/plans").mode).toBe("signIn");
  });

  it("counts the resend wait down in minutes and seconds", () => {
    expect([60, 59.2, 5, 0].map(cooldownLabel)).toEqual([
      "Resend available in 1:00",
      "Resend available in 1:00",
      "Resend available in 0:05",
      "Resend available in 0:00",
    ]);
  });

  it("reads the terms version after the first bold Version", () => {
    expect(TERMS_VERSION).toBe("1.0");
    expect(termsVersionOf("Intro\n\n**Version** 2.3\n\n**Version** 9")).toBe("2.3");
    expect(termsVersionOf("Version 2.3")).toBeNull();
  });

  it.each([
    [{ hydrated: false, status: "signedIn" }, "veil"],
    [{ hydrated: true, status: "signedOut" }, "gate"],
    [{ hydrated: true, status: "busy" }, "gate"],
    [{ hydrated: true, status: "awaitingTwoFactor" }, "gate"],
    [{ hydrated: true, status: "signedIn" }, "app"],
  ] as const)("the frame shows %j as %s", (auth, view) => {
    expect(frameView(auth)).toBe(view);
  });
});

describe("sign-in screen", () => {
  async function renderScreen(path: string) {
    vi.resetModules();
    const { SignInScreen } = await import("../../account/SignIn");
    const { useAuth } = await import("../../kit/session/auth-store");
    render(
      <MemoryRouter initialEntries={[path]}>
        <SignInScreen />
      </MemoryRouter>,
    );
    return useAuth;
  }

  const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
  const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });

  beforeEach(() => {
    document.title = "Quorvane";
    // The provider's widget: every challenge passes at once.
    let n = 0;
    const widgets = new Map<string, { callback(token: string): void }>();
    vi.stubGlobal("turnstile", {
      render(_el: HTMLElement, options: { callback(token: string): void }) {
        const id = `w${widgets.size}`;
        widgets.set(id, options);
        queueMicrotask(() => options.callback(`token-${++n}`));
        return id;
      },
      reset(id: string) {
        queueMicrotask(() => widgets.get(id)?.callback(`token-${++n}`));
      },
      remove(id: string) {
        widgets.delete(id);
      },
    });
  });

  it("opens /auth?fn=Ann as account creation with the first name, and refuses a 129-character password before any request", async () => {
    const calls = backEnd({
      "GET /api/bot-check": () => ({ status: 200, body: { data: { siteKey: "site-1" } } }),
      "POST /api/auth/register": () => ({ status: 201, body: { data: { email: "ann@example.com" } } }),
    });
    const posts = () => calls.filter((c) => c.key.startsWith("POST "));
    await renderScreen("/auth?fn=Ann");
    await act(async () => {});
    expect(document.title).toBe("Create an account | Quorvane");
    expect(field("First name").value).toBe("Ann");
    type("Last name", "Lee");
    type("Email", "ann@example.com");
    type("Password", "p".repeat(129));
    const submit = () => fireEvent.submit(document.querySelector("form")!);
    submit();
    expect(screen.getByText("Password is too long (128 max).")).toBeTruthy();
    expect(screen.getByText("You must read and accept the terms to create an account.")).toBeTruthy();
    expect(posts()).toHaveLength(0);
    type("Password", "p".repeat(8));
    fireEvent.click(screen.getByRole("checkbox"));
    submit();
    expect(screen.queryByText("Password is too long (128 max).")).toBeNull();
    await act(async () => {});
    expect(posts().map((c) => c.key)).toEqual(["POST /api/auth/register"]);
    expect(posts()[0].headers["CF-Turnstile-Response"]).toBe("token-1");
    expect(screen.getByText("ann@example.com")).toBeTruthy();
    expect(screen.getByRole("button", { name: /^Resend available in (1:00|0:59)$/ })).toBeTruthy();
  });

  it("validates the sign-in form and shows the back end's failure in the user's words", async () => {
    backEnd({ "POST /api/auth/login": () => fail(401, "unauthorized", "The email or password is not correct.") });
    await renderScreen("/auth");
    await act(async () => {});
    expect(document.title).toBe("Sign in | Quorvane");
    const submit = () => fireEvent.submit(document.querySelector("form")!);
    submit();
    expect(screen.getByText("Enter your email.")).toBeTruthy();
    expect(screen.getByText("Enter your password.")).toBeTruthy();
    type("Email", "@ab");
    submit();
    expect(screen.getByText("Enter a valid email address.")).toBeTruthy();
    type("Email", "a@b");
    type("Password", "x");
    submit();
    await act(async () => {});
    expect(screen.getByRole("alert").textContent).toBe("The email or password is not correct.");
    // Switching modes clears field errors and the last failure.
    fireEvent.click(within(screen.getByRole("group")).getByRole("button", { name: "Create account" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(document.title).toBe("Create an account | Quorvane");
  });

  it("starts the second-factor step on e-mail only when the account has no authenticator, and offers a recovery code", async () => {
    localStorage.setItem(
      "quorvane.auth.pending",
      JSON.stringify({ kind: "twoFactor", email: "a@b.c", challengeToken: "c1", methods: ["email"], expiresAt: Date.now() + 60_000 }),
    );
    await renderScreen("/");
    expect(screen.getByText("Enter the 6-digit code from the email.")).toBeTruthy();
    expect(screen.getByRole("button", { name: /^Resend available in / })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Use a recovery code" }));
    expect(screen.getByText("Enter one of your single-use recovery codes.")).toBeTruthy();
  });
});

describe("updated terms", () => {
  it("asks a user who accepted other terms, and accepts the carried version", async () => {
    localStorage.setItem("quorvane.auth.token", "tok");
    localStorage.setItem("quorvane.auth.user", JSON.stringify({ ...USER, acceptedTermsVersion: "0.9" }));
    const calls = backEnd({
      "POST /api/users/me/accept-terms": (body) => ({ status: 200, body: { data: { ...USER, acceptedTermsVersion: (body as { version: string }).version } } }),
    });
    vi.resetModules();
    const { UpdatedTermsDialog } = await import("../../account/UpdatedTerms");
    render(<UpdatedTermsDialog />);
    const dialog = screen.getByRole("dialog", { name: "Updated Terms of Use" });
    expect(within(dialog).queryByRole("button", { name: "Close" })).toBeNull();
    fireEvent.click(within(dialog).getByRole("button", { name: "Accept & continue" }));
    await act(async () => {});
    expect(calls.map((c) => [c.key, c.body])).toEqual([["POST /api/users/me/accept-terms", { version: "1.0" }]]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(JSON.parse(localStorage.getItem("quorvane.auth.user")!).acceptedTermsVersion).toBe("1.0");
  });
});
