import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { loadSettings, SettingsError } from "../src/settings";
import { control, request, type Running, signedIn, startService, useService } from "./service";

const PASSWORD = "correct horse battery";
const HEADER = "CF-Turnstile-Response";

/** The four requests a browser sends with a bot-check token, each answered by a check that passed. */
const GUARDED = [
  { path: "/api/auth/register", body: { firstName: "Ann", lastName: "Lee", email: "ann@example.com", password: PASSWORD }, passed: 201 },
  { path: "/api/auth/login", body: { email: "rhea@example.com", password: "not the password" }, passed: 401 },
  { path: "/api/auth/resend-verification", body: { email: "rhea@example.com" }, passed: 204 },
  { path: "/api/auth/password-reset/request", body: { email: "rhea@example.com" }, passed: 204 },
] as const;

describe("the bot check through the test plug-in's stand-in", () => {
  const service = useService({ engine: null });

  it("runs no check unless the deployment configures one", async () => {
    const s = service.it;
    expect((await request(s, "GET", "/api/bot-check")).body).toEqual({ data: { siteKey: null } });
    for (const g of GUARDED) expect((await request(s, "POST", g.path, { body: g.body })).status).toBe(g.passed);
  });

  it("refuses each guarded request without a confirmed token, whatever origin it names", async () => {
    const s = service.it;
    await signedIn(s, { email: "rhea@example.com" });
    await control(s, "bot-check", { mode: "pass" });
    expect((await request<{ siteKey: string }>(s, "GET", "/api/bot-check")).body?.data?.siteKey).toMatch(/\S/);
    for (const [i, g] of GUARDED.entries()) {
      const send = (headers: Record<string, string>) => request(s, "POST", g.path, { body: g.body, headers });
      // An origin is no credential: a script sends the desktop app's as easily as any.
      const refusals: Array<Record<string, string>> = [
        {},
        { [HEADER]: "forged" },
        { [HEADER]: "x".repeat(5000) },
        { origin: "https://elsewhere.example" },
        { origin: "app://localhost" },
        { origin: "app://localhost", [HEADER]: "forged" },
      ];
      for (const refused of refusals) {
        const answer = await send(refused);
        expect(answer.status, `${g.path} ${JSON.stringify(refused).slice(0, 40)}`).toBe(403);
        expect(answer.body?.error?.code).toBe("bot_check_failed");
      }
      expect((await send({ [HEADER]: `stand-in-token-${i + 1}` })).status).toBe(g.passed);
    }
    // Nothing was made or sent for a refused request.
    expect(await s.services.db.selectFrom("users").select("email").orderBy("email").execute()).toEqual([{ email: "ann@example.com" }, { email: "rhea@example.com" }]);
    // Another spelling of a guarded path is the same route, and just as guarded.
    expect((await request(s, "POST", "/api/auth/%6cogin?x=1", { body: GUARDED[1].body })).status).toBe(403);
    // Requests the check does not guard are untouched.
    expect((await request(s, "POST", "/api/auth/verify-email", { body: { email: "rhea@example.com", code: "000000" } })).body?.error?.code).toBe(
      "invalid_code",
    );
  });
});

describe("the bot check with the provider", () => {
  let provider: Server;
  let seen: URLSearchParams[] = [];
  let providerAnswer: { status: number; body: unknown } = { status: 200, body: { success: true } };
  let s: Running;

  beforeAll(async () => {
    provider = createServer((req, res) => {
      let text = "";
      req.on("data", (c: Buffer) => (text += c.toString()));
      req.on("end", () => {
        seen.push(new URLSearchParams(text));
        res.writeHead(providerAnswer.status, { "content-type": "application/json" }).end(JSON.stringify(providerAnswer.body));
      });
    });
    await new Promise<void>((resolve) => provider.listen(0, "127.0.0.1", resolve));
    const verifyUrl = `http://127.0.0.1:${(provider.address() as AddressInfo).port}/siteverify`;
    s = await startService({ engine: null, settings: { testControl: false, botCheck: { siteKey: "site-key-1", secret: "provider-secret", verifyUrl } } });
  });
  afterAll(async () => {
    await s?.close();
    await new Promise((resolve) => provider.close(resolve));
  });

  it("asks the provider with the deployment's secret, and follows its answer", async () => {
    expect((await request(s, "GET", "/api/bot-check")).body).toEqual({ data: { siteKey: "site-key-1" } });
    const reset = (token: string) => request(s, "POST", "/api/auth/password-reset/request", { body: { email: "a@example.com" }, headers: { [HEADER]: token } });
    seen = [];
    providerAnswer = { status: 200, body: { success: true } };
    expect((await reset("token-a")).status).toBe(204);
    expect(seen).toHaveLength(1);
    expect([seen[0]!.get("secret"), seen[0]!.get("response"), seen[0]!.get("remoteip")]).toEqual(["provider-secret", "token-a", "127.0.0.1"]);
    providerAnswer = { status: 200, body: { success: false, "error-codes": ["invalid-input-response"] } };
    expect((await reset("token-b")).body?.error?.code).toBe("bot_check_failed");
    // A provider that cannot answer stops the request with a clear message, never lets it through.
    providerAnswer = { status: 500, body: {} };
    const down = await reset("token-c");
    expect([down.status, down.body?.error?.code]).toEqual([503, "unavailable"]);
    expect(s.logs.join("")).not.toContain("provider-secret");
  });
});

describe("the bot check's settings", () => {
  const BROWSERS_ONLY = { QV_ALLOWED_ORIGINS: "https://dive.example" };
  const KEYS = { QV_BOT_CHECK_SITE_KEY: "k", QV_BOT_CHECK_SECRET: "s" };
  it.each([
    [{}, null],
    [{ ...KEYS, ...BROWSERS_ONLY }, { siteKey: "k", secret: "s", verifyUrl: "https://challenges.cloudflare.com/turnstile/v0/siteverify" }],
    [{ ...KEYS, QV_ALLOWED_ORIGINS: "" }, { siteKey: "k", secret: "s", verifyUrl: "https://challenges.cloudflare.com/turnstile/v0/siteverify" }],
    // A service the desktop app may use (its origin is allowed by default) cannot run the check.
    [KEYS, "error"],
    [{ ...KEYS, QV_ALLOWED_ORIGINS: "https://dive.example, app://localhost" }, "error"],
    [{ QV_BOT_CHECK_SITE_KEY: "k", ...BROWSERS_ONLY }, "error"],
    [{ QV_BOT_CHECK_SECRET: "s", ...BROWSERS_ONLY }, "error"],
    [{ ...KEYS, ...BROWSERS_ONLY, QV_BOT_CHECK_VERIFY_URL: "ftp://x" }, "error"],
  ] as const)("%j", (env, expected) => {
    const load = () => loadSettings({ HOME: "/tmp", ...env }).botCheck;
    if (expected === "error") expect(load).toThrow(SettingsError);
    else expect(load()).toEqual(expected);
  });
});
