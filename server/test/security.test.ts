import { readdirSync, readFileSync } from "node:fs";
import { request as httpRequest } from "node:http";
import path from "node:path";
import { describe, expect, it, vi } from "vitest";
import WebSocket from "ws";
import { connect, type Live, next, until, wsUrl } from "./live-client";
import { control, lastCode, PG_ADMIN_URL, request, type Running, signedIn, startService, useService } from "./service";

const service = useService({ engine: null });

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
    await request(s, "POST", "/api/auth/2fa/totp/confirm", { token, body: { code: totp, password } });
    await control(s, "clock", { advanceMs: 30_000 });
    const proof = { password, secondFactor: { method: "totp", code: (await control<{ code: string }>(s, `totp?email=${email}`)).code } };
    const { codes } = (await request<{ codes: string[] }>(s, "POST", "/api/auth/2fa/recovery/generate", { token, body: proof })).body!.data!;
    await request(s, "POST", "/api/auth/password-reset/request", { body: { email } });
    const resetCode = await lastCode(s, email);
    // A live socket, given the token in its first message.
    const live = await connect(wsUrl(s, "notifications"), token);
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
  it("checks the token and the channel, and never takes the token from the address", async () => {
    const s = service.it;
    const owner = await signedIn(s, { email: "owner@example.com" });
    const other = await signedIn(s, { email: "other@example.com" });
    const plan = (await request<{ id: string }>(s, "POST", "/api/plans", { token: owner.token, body: { name: "Wall" } })).body!.data!;
    const planUrl = wsUrl(s, `plans/${plan.id}`);
    const cases: Array<[string, Promise<Live>, Partial<Live>]> = [
      ["a wrong token", connect(wsUrl(s, "notifications"), "wrong"), { closedWith: 4401 }],
      ["a wrong token in the header", connect(wsUrl(s, "notifications"), "wrong", "header"), { refused: 401 }],
      ["a plan of someone else", connect(planUrl, other.token), { closedWith: 4404 }],
      ["a plan of someone else, header", connect(planUrl, other.token, "header"), { refused: 404 }],
      ["no such channel", connect(wsUrl(s, "somewhere"), owner.token), { refused: 404 }],
      ["the token in the address", connect(`${planUrl}?token=${owner.token}`, null), { refused: 400 }],
    ];
    for (const [name, live, expected] of cases) expect(await live, name).toMatchObject(expected);
    for (const how of ["message", "header"] as const) {
      const ok = await connect(planUrl, owner.token, how);
      expect(ok.socket, how).toBeDefined();
      ok.socket!.close();
    }
  });

  it("lets one client keep only 20 sockets waiting for their token at once", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const open = () =>
      new Promise<{ socket: WebSocket | null; status: number }>((resolve) => {
        const socket = new WebSocket(wsUrl(s, "notifications"));
        socket.on("open", () => resolve({ socket, status: 101 }));
        socket.on("unexpected-response", (_req, res) => resolve({ socket: null, status: res.statusCode ?? 0 }));
        socket.on("error", () => {});
      });
    const waiting = await Promise.all(Array.from({ length: 30 }, () => open()));
    expect(waiting.map((w) => w.status).sort()).toEqual([...Array(20).fill(101), ...Array(10).fill(429)]);
    // A socket that signs in with its upgrade does not wait for a token.
    const signedSocket = await connect(wsUrl(s, "notifications"), token, "header");
    expect(signedSocket.socket).toBeDefined();
    // One signs in: its place is free for the next.
    const first = waiting.find((w) => w.socket)!.socket!;
    const ready = new Promise((resolve) => first.once("message", resolve));
    first.send(JSON.stringify({ type: "auth", token }));
    await ready;
    expect((await open()).status).toBe(101);
    expect((await open()).status).toBe(429);
    // Closed ones free theirs too, once the service has seen them close (a refusal takes no place).
    for (const w of waiting.filter((w) => w.socket && w.socket !== first).slice(0, 5)) w.socket!.close();
    const after: Array<{ socket: WebSocket | null; status: number }> = [];
    // A busy machine took more than a second to see them close.
    const seen = { timeout: 10_000 };
    for (let i = 0; i < 5; i++) {
      await vi.waitFor(async () => {
        const next = await open();
        after.push(next);
        expect(next.status).toBe(101);
      }, seen);
    }
    expect((await open()).status).toBe(429);
    for (const w of [...waiting, ...after]) w.socket?.terminate();
    signedSocket.socket!.close();
    await vi.waitFor(async () => expect(await control(s, "live/drop", {})).toEqual({ dropped: 0 }), seen);
  });

  it("answers ping with pong, delivers a plan's changes and pushed events, and drops sockets on request", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const plan = (await request<{ id: string }>(s, "POST", "/api/plans", { token, body: { name: "Wall" } })).body!.data!;
    const planSocket = await connect(wsUrl(s, `plans/${plan.id}`), token);
    const inbox = await connect(wsUrl(s, "notifications"), token, "header");
    planSocket.socket!.send("ping");
    expect(await next(planSocket.messages, 1)).toEqual(["pong"]);
    await request(s, "PATCH", `/api/plans/${plan.id}`, { token, body: { name: "Wall 2" } });
    expect(JSON.parse((await next(planSocket.messages, 2))[1]!)).toEqual({ type: "planUpdated", planId: plan.id });
    await control(s, "live", { channel: "notifications", email: "rhea@example.com", event: { type: "planInvite", id: "n1" } });
    expect(JSON.parse((await next(inbox.messages, 1))[0]!)).toEqual({ type: "planInvite", id: "n1" });

    expect(await control(s, "live/drop", { channel: "notifications" })).toEqual({ dropped: 1 });
    expect(await inbox.closed).toBe(1006);
    planSocket.socket!.close();
  });

  it("closes a session's sockets when it is revoked, and a removed member's sockets on the plan", async () => {
    const s = service.it;
    const owner = await signedIn(s, { email: "owner@example.com" });
    const diver = await signedIn(s, { email: "diver@example.com" });
    const plan = (await request<{ id: string }>(s, "POST", "/api/plans", { token: owner.token, body: { name: "Wall" } })).body!.data!;
    await control(s, "member", { planId: plan.id, email: "diver@example.com", role: "diver" });
    const planUrl = wsUrl(s, `plans/${plan.id}`);

    // Sign-out: both of that session's sockets close; the owner's stays.
    const inbox = await connect(wsUrl(s, "notifications"), diver.token);
    const watching = await connect(planUrl, diver.token, "header");
    const owners = await connect(planUrl, owner.token);
    expect((await request(s, "POST", "/api/auth/logout", { token: diver.token })).status).toBe(204);
    expect([await inbox.closed, await watching.closed]).toEqual([4401, 4401]);

    // A new password signs the other devices out, their sockets too.
    const again = (await request<{ token: string }>(s, "POST", "/api/auth/login", { body: { email: "diver@example.com", password: "correct horse battery" } })).body!.data!.token;
    const elsewhere = (await request<{ token: string }>(s, "POST", "/api/auth/login", { body: { email: "diver@example.com", password: "correct horse battery" } })).body!.data!.token;
    const old = await connect(planUrl, elsewhere);
    const kept = await connect(planUrl, again);
    const changed = await request(s, "PUT", "/api/users/me/password", { token: again, body: { currentPassword: "correct horse battery", newPassword: "a new password" } });
    expect(changed.status).toBe(200);
    expect(await old.closed).toBe(4401);

    // Removed from the plan: the socket closes and hears none of the later changes.
    const removed = await request(s, "DELETE", `/api/plans/${plan.id}/members/${diver.user.id}`, { token: owner.token });
    expect(removed.status).toBe(204);
    expect(await kept.closed).toBe(4404);
    const heardBefore = kept.messages.length;
    await request(s, "PATCH", `/api/plans/${plan.id}`, { token: owner.token, body: { name: "Wall 2" } });
    await until(() => owners.messages.filter((m) => m.includes("planUpdated")).length >= 2);
    expect(kept.messages).toHaveLength(heardBefore);
    owners.socket!.close();
  });
});

describe.skipIf(!PG_ADMIN_URL)("two instances on one PostgreSQL database", () => {
  it("hands a change made on one instance to a socket on the other", async () => {
    const a = service.it;
    const b = await startService({ engine: null, sameDatabaseAs: a });
    try {
      const { token } = await signedIn(a);
      const plan = (await request<{ id: string }>(a, "POST", "/api/plans", { token, body: { name: "Wall" } })).body!.data!;
      const onB = await connect(wsUrl(b, `plans/${plan.id}`), token);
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

describe("host names", () => {
  /** A request with a Host header of its own (fetch sends only the address's). */
  function withHost(s: Running, method: string, path: string, host: string, headers: Record<string, string> = {}, body?: string) {
    const url = new URL(s.url);
    return new Promise<{ status: number; text: string }>((resolve, reject) => {
      const req = httpRequest({ host: url.hostname, port: url.port, method, path, headers: { ...headers, host } }, (res) => {
        let text = "";
        res.on("data", (c: Buffer) => (text += c.toString()));
        res.on("end", () => resolve({ status: res.statusCode ?? 0, text }));
      });
      req.on("error", reject);
      req.end(body);
    });
  }
  const chunk = JSON.stringify({ sessionId: "sess-h", anonymousId: "anon-1", userId: null, seq: 0, sentAt: "2025-06-01T10:00:05.000Z", events: [{ type: 4 }] });

  it("answers only the names the service serves: a rebound foreign name gets nothing, not even a preflight", async () => {
    const s = await startService({ engine: null, settings: { publicUrl: "https://dive.example", trustProxy: true } });
    try {
      const port = new URL(s.url).port;
      const served = ["127.0.0.1", `127.0.0.1:${port}`, `localhost:${port}`, `[::1]:${port}`, "10.1.2.3:8787", "dive.example", "DIVE.example:443"];
      const foreign = ["rebound.example", `rebound.example:${port}`, "dive.example.rebound.example", "localhost.rebound.example", "a b", "x@dive.example"];
      const health = async (host: string) => (await withHost(s, "GET", "/api/health", host)).status;
      expect(await Promise.all(served.map(health))).toEqual(served.map(() => 200));
      expect(await Promise.all(foreign.map(health))).toEqual(foreign.map(() => 421));
      // Behind the proxy, a forwarded name must be the service's too.
      const forwarded = async (name: string) => (await withHost(s, "GET", "/api/health", "127.0.0.1", { "x-forwarded-host": name })).status;
      expect([await forwarded("dive.example"), await forwarded("rebound.example"), await forwarded("dive.example, rebound.example")]).toEqual([200, 421, 421]);

      // The page of a rebinding attack: its own name as Host and Origin.
      const rebound = { origin: "http://rebound.example", "content-type": "application/json" };
      expect((await withHost(s, "POST", "/i/r", "rebound.example", rebound, chunk)).status).toBe(421);
      const preflight = await withHost(s, "OPTIONS", "/api/plans", "rebound.example", { ...rebound, "access-control-request-method": "POST" });
      expect(preflight.status).toBe(421);
      expect((await control<Record<string, unknown[]>>(s, "db")).replay_chunks).toEqual([]);
      // The same chunk from the service's own page is taken.
      expect((await withHost(s, "POST", "/i/r", `127.0.0.1:${port}`, { origin: s.url, "content-type": "application/json" }, chunk)).status).toBe(204);
    } finally {
      await s.close();
    }
  });

  it("refuses a live socket's upgrade for a foreign name", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const refused = await new Promise<number>((resolve) => {
      const socket = new WebSocket(wsUrl(s, "notifications"), { headers: { host: "rebound.example", authorization: `Bearer ${token}` } });
      socket.on("unexpected-response", (_req, res) => resolve(res.statusCode ?? 0));
      socket.on("open", () => resolve(101));
      socket.on("error", () => {});
    });
    expect(refused).toBe(421);
  });
});

describe("a plan creation from the desktop shell's page", () => {
  it("may name itself with its key: the preflight allows the header", async () => {
    const s = service.it;
    const res = await fetch(`${s.url}/api/plans`, {
      method: "OPTIONS",
      headers: { Origin: "app://localhost", "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "authorization,content-type,idempotency-key" },
    });
    const allowed = (res.headers.get("access-control-allow-headers") ?? "").toLowerCase().split(/\s*,\s*/);
    expect(allowed).toEqual(expect.arrayContaining(["authorization", "content-type", "idempotency-key"]));
  });
});
