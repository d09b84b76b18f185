import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import WebSocket from "ws";
import { control, lastCode, PG_ADMIN_URL, request, type Running, signedIn, startService, useService } from "./service";

const service = useService({ engine: null });

function wsUrl(s: Running, channel: string, token: string) {
  return `${s.url.replace("http", "ws")}/api/live/${channel}?token=${encodeURIComponent(token)}`;
}

/** Opens a socket; resolves with it once open, or with the HTTP status that refused it. */
function connect(url: string): Promise<{ socket?: WebSocket; refused?: number; messages: string[] }> {
  return new Promise((resolve) => {
    const socket = new WebSocket(url);
    const messages: string[] = [];
    socket.on("message", (data) => messages.push(String(data)));
    socket.on("open", () => resolve({ socket, messages }));
    socket.on("unexpected-response", (_req, res) => resolve({ refused: res.statusCode, messages }));
  });
}

function next(messages: string[], count: number): Promise<string[]> {
  return new Promise((resolve) => {
    const check = () => (messages.length >= count ? resolve(messages.slice(0, count)) : setTimeout(check, 10));
    check();
  });
}

describe("secrets at rest and in logs", () => {
  it("keeps no password, token, code, authenticator secret or recovery code in the clear", async () => {
    const s = service.it;
    const email = "diver@example.com";
    const password = "a long and secret password";
    await request(s, "POST", "/api/auth/register", { body: { firstName: "D", lastName: "V", email, password } });
    const verifyCode = await lastCode(s, email);
    const { token } = (await request<{ token: string }>(s, "POST", "/api/auth/verify-email", { body: { email, code: verifyCode } })).body!.data!;
    const { secret } = (await request<{ secret: string }>(s, "POST", "/api/auth/2fa/totp/setup", { token })).body!.data!;
    const totp = (await control<{ code: string }>(s, `totp?email=${email}`)).code;
    await request(s, "POST", "/api/auth/2fa/totp/confirm", { token, body: { code: totp } });
    const { codes } = (await request<{ codes: string[] }>(s, "POST", "/api/auth/2fa/recovery/generate", { token, body: {} })).body!.data!;
    await request(s, "POST", "/api/auth/password-reset/request", { body: { email } });
    const resetCode = await lastCode(s, email);
    // A live socket: its URL carries the token.
    const live = await connect(wsUrl(s, "notifications", token));
    live.socket!.close();

    const secrets = [password, token, secret, ...codes, ...codes.map((c) => c.replace("-", ""))];
    const shortCodes = [verifyCode, resetCode, totp];
    let stored: string;
    if (s.opened.kind === "sqlite") {
      // The file itself (and its write-ahead log), as anyone who copies it would read it.
      stored = readdirSync(s.dataDir)
        .filter((f) => f.startsWith("account.sqlite"))
        .map((f) => readFileSync(path.join(s.dataDir, f)).toString("latin1"))
        .join("\n");
      expect(stored).toContain(email);
    } else {
      stored = JSON.stringify(await control(s, "db"));
    }
    for (const text of secrets) expect(stored.includes(text), `stored in the clear: ${text}`).toBe(false);
    for (const code of shortCodes) expect(new RegExp(`(?<![0-9])${code}(?![0-9])`).test(stored), `code ${code}`).toBe(false);

    const logs = s.logs.join("");
    expect(logs).toContain("/api/live/notifications");
    for (const text of [...secrets, ...shortCodes]) expect(logs.includes(text), `logged: ${text}`).toBe(false);
  });
});

describe("live updates", () => {
  it("checks the token and the channel before the socket opens", async () => {
    const s = service.it;
    const owner = await signedIn(s, { email: "owner@example.com" });
    const other = await signedIn(s, { email: "other@example.com" });
    const plan = (await request<{ id: string }>(s, "POST", "/api/plans", { token: owner.token, body: { name: "Wall" } })).body!.data!;
    expect((await connect(wsUrl(s, "notifications", "wrong"))).refused).toBe(401);
    expect((await connect(wsUrl(s, `plans/${plan.id}`, other.token))).refused).toBe(404);
    expect((await connect(wsUrl(s, "somewhere", owner.token))).refused).toBe(404);
    const ok = await connect(wsUrl(s, `plans/${plan.id}`, owner.token));
    expect(ok.socket).toBeDefined();
    ok.socket!.close();
  });

  it("answers ping with pong, delivers a plan's changes and pushed events, and drops sockets on request", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const plan = (await request<{ id: string }>(s, "POST", "/api/plans", { token, body: { name: "Wall" } })).body!.data!;
    const planSocket = await connect(wsUrl(s, `plans/${plan.id}`, token));
    const inbox = await connect(wsUrl(s, "notifications", token));
    planSocket.socket!.send("ping");
    expect(await next(planSocket.messages, 1)).toEqual(["pong"]);
    await request(s, "PATCH", `/api/plans/${plan.id}`, { token, body: { name: "Wall 2" } });
    expect(JSON.parse((await next(planSocket.messages, 2))[1]!)).toEqual({ type: "planUpdated", planId: plan.id });
    await control(s, "live", { channel: "notifications", email: "rhea@example.com", event: { type: "planInvite", id: "n1" } });
    expect(JSON.parse((await next(inbox.messages, 1))[0]!)).toEqual({ type: "planInvite", id: "n1" });

    const closed = new Promise<number>((resolve) => inbox.socket!.on("close", (code) => resolve(code)));
    expect(await control(s, "live/drop", { channel: "notifications" })).toEqual({ dropped: 1 });
    expect(await closed).toBe(1006);
    planSocket.socket!.close();
  });
});

describe.skipIf(!PG_ADMIN_URL)("two instances on one PostgreSQL database", () => {
  it("hands a change made on one instance to a socket on the other", async () => {
    const a = service.it;
    const b = await startService({ engine: null, sameDatabaseAs: a });
    try {
      const { token } = await signedIn(a);
      const plan = (await request<{ id: string }>(a, "POST", "/api/plans", { token, body: { name: "Wall" } })).body!.data!;
      const onB = await connect(wsUrl(b, `plans/${plan.id}`, token));
      onB.socket!.send("ping");
      await next(onB.messages, 1);
      await request(a, "PATCH", `/api/plans/${plan.id}`, { token, body: { name: "Wall 2" } });
      expect(JSON.parse((await next(onB.messages, 2))[1]!)).toEqual({ type: "planUpdated", planId: plan.id });
      onB.socket!.close();
    } finally {
      await b.close();
    }
  });
});

describe("cross-origin requests", () => {
  it.each([
    ["app://localhost", "app://localhost"],
    ["https://evil.example", undefined],
  ])("from %s get Access-Control-Allow-Origin %s", async (origin, allowed) => {
    const s = service.it;
    const res = await fetch(`${s.url}/api/auth/me`, {
      method: "OPTIONS",
      headers: { Origin: origin, "Access-Control-Request-Method": "GET", "Access-Control-Request-Headers": "authorization" },
    });
    expect(res.headers.get("access-control-allow-origin") ?? undefined).toBe(allowed);
  });
});
