// @vitest-environment node
// The back-end test double itself: other suites trust it, so its own rules
// (envelope, faults, journal, engine forwarding, loopback-only) are checked here.
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
// @ts-expect-error: plain JavaScript module without types
import { startDouble } from "../backend/server.mjs";

let double: { url: string; port: number; close(): Promise<void> };
const dist = mkdtempSync(path.join(tmpdir(), "qv-dist-"));
writeFileSync(path.join(dist, "index.html"), "<!doctype html><title>main</title>");
writeFileSync(path.join(dist, "logo.svg"), "<svg/>");

const post = (p: string, body: unknown, headers: Record<string, string> = {}) =>
  fetch(`${double.url}${p}`, { method: "POST", body: typeof body === "string" ? body : JSON.stringify(body), headers });

beforeAll(async () => {
  double = await startDouble({ distDir: dist, allowedOrigins: ["app://localhost"] });
});
afterAll(() => double.close());
beforeEach(async () => {
  await post("/_double/reset", {});
});

describe("back-end test double", () => {
  it("serves the front end with the shell's fallbacks", async () => {
    const logo = await fetch(`${double.url}/logo.svg`);
    expect([logo.status, logo.headers.get("content-type")]).toEqual([200, "image/svg+xml"]);
    for (const p of ["/", "/plans/abc", "/%2e%2e/%2e%2e/etc/passwd"]) {
      expect(await (await fetch(`${double.url}${p}`)).text()).toContain("<title>main</title>");
    }
  });

  it("answers seeded routes in the envelope and journals every /api request", async () => {
    await post("/_double/seed", {
      routes: [
        { method: "GET", path: "/api/plans", data: [{ id: "p1" }] },
        { method: "POST", path: "/api/plans", status: 409, error: { code: "conflict", message: "Taken." } },
      ],
    });
    const list = await fetch(`${double.url}/api/plans?x=1`, { headers: { Authorization: "Bearer t" } });
    expect(await list.json()).toEqual({ data: [{ id: "p1" }] });
    const create = await post("/api/plans", { name: "A" }, { "Content-Type": "application/json" });
    expect([create.status, await create.json()]).toEqual([409, { error: { code: "conflict", message: "Taken." } }]);
    const missing = await fetch(`${double.url}/api/nothing`);
    expect(missing.status).toBe(404);

    const journal = (await (await fetch(`${double.url}/_double/journal`)).json()).data;
    expect(journal.map((j: { method: string; path: string }) => `${j.method} ${j.path}`)).toEqual([
      "GET /api/plans",
      "POST /api/plans",
      "GET /api/nothing",
    ]);
    expect(journal[0].query).toEqual({ x: "1" });
    expect(journal[0].headers.authorization).toBe("Bearer t");
    expect(journal[1].body).toEqual({ name: "A" });
  });

  it("applies a fault to the next N matching calls only", async () => {
    await post("/_double/fault", { path: "/api/health", times: 2, status: 503 });
    const statuses = [];
    for (let i = 0; i < 3; i++) statuses.push((await fetch(`${double.url}/api/health`)).status);
    expect(statuses).toEqual([503, 503, 200]);

    await post("/_double/fault", { path: "/api/engine/*", network: true });
    await expect(post("/api/engine/plan_dive", {})).rejects.toThrow();
  });

  it("answers /api/auth/me for seeded sessions only", async () => {
    await post("/_double/seed", { users: [{ token: "good", user: { id: "u1" } }] });
    const ok = await fetch(`${double.url}/api/auth/me`, { headers: { Authorization: "Bearer good" } });
    expect(await ok.json()).toEqual({ data: { id: "u1" } });
    const refused = await fetch(`${double.url}/api/auth/me`, { headers: { Authorization: "Bearer bad" } });
    expect(refused.status).toBe(401);
  });

  it("forwards engine commands to qv-invoke and wraps its answer", async () => {
    expect(await (await post("/api/engine/set_status_bar_hidden", { hidden: true })).json()).toEqual({ data: null });
    const unknown = await post("/api/engine/nope", {});
    expect([unknown.status, await unknown.json()]).toEqual([
      422,
      { error: { code: "engine_error", message: "Command nope not found" } },
    ]);
    // Names that are no command never reach the engine's command line.
    const odd = await post("/api/engine/--help", {});
    expect([odd.status, (await odd.json()).error.message]).toEqual([404, "Command --help not found"]);
    for (const body of ["[1,2]", "{bad json"]) {
      expect((await post("/api/engine/plan_dive", body)).status).toBe(400);
    }
  });

  it("answers CORS only for the shell's origin", async () => {
    const pre = await fetch(`${double.url}/api/engine/plan_dive`, {
      method: "OPTIONS",
      headers: { Origin: "app://localhost", "Access-Control-Request-Method": "POST" },
    });
    expect(pre.status).toBe(204);
    expect(pre.headers.get("access-control-allow-origin")).toBe("app://localhost");
    expect(pre.headers.get("access-control-allow-headers")).toContain("Authorization");
    const foreign = await fetch(`${double.url}/api/health`, { headers: { Origin: "https://evil.example" } });
    expect(foreign.headers.get("access-control-allow-origin")).toBeNull();
  });

  it("refuses requests addressed to any other host name", async () => {
    const http = await import("node:http");
    const status = await new Promise<number>((resolve, reject) => {
      const req = http.request(
        { host: "127.0.0.1", port: double.port, path: "/_double/journal", headers: { Host: `evil.example:${double.port}` } },
        (res) => resolve(res.statusCode ?? 0),
      );
      req.on("error", reject);
      req.end();
    });
    expect(status).toBe(421);
  });

  it("refuses an oversized body", async () => {
    const big = "x".repeat(17 * 1024 * 1024);
    const res = await post("/api/plans", big);
    expect([res.status, (await res.json()).error.code]).toEqual([413, "payload_too_large"]);
  });
});
