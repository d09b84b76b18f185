import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { frameReady, loadProbe, repoRoot, useHarness, withProbe } from "./harness";

const TRIMIX = JSON.parse(readFileSync(path.join(repoRoot, "tests", "fixtures", "plan_trimix_two_deco.json"), "utf8"));

describe("engine calls in a browser", () => {
  const h = useHarness();

  it("posts plan_dive to /api/engine/plan_dive on the page's own origin with the bearer token", async () => {
    await h.control("engine", { command: "plan_dive", data: { schedule: [] } });
    const page = await h.newPage({ signedIn: true });
    await page.goto("/");
    await frameReady(page);
    await loadProbe(page);

    const answer = await withProbe(page, (p) => p.callEngine("plan_dive", { input: { levels: [] } }), null);
    expect(answer).toEqual({ value: { schedule: [] } });

    const calls = (await h.journal()).filter((c) => c.path === "/api/engine/plan_dive");
    expect(calls).toHaveLength(1);
    expect(calls[0].method).toBe("POST");
    expect(calls[0].headers.authorization).toBe(`Bearer ${h.token}`);
    expect(calls[0].headers["content-type"]).toBe("application/json");
    expect(calls[0].body).toEqual({ input: { levels: [] } });
  });

  it("sends no token when nobody is signed in, and the service asks for one", async () => {
    const page = await h.newPage();
    await page.goto("/");
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    await loadProbe(page);
    expect(await withProbe(page, (p) => p.callEngine("analyze_gas", { input: {} }), null)).toEqual({
      error: "Sign in to continue.",
    });
    const [call] = (await h.journal()).filter((c) => c.path === "/api/engine/analyze_gas");
    expect(call.headers.authorization).toBeNull();
  });

  it("fails with the back end's message, or with the status when there is none", async () => {
    const cases = [
      { fault: { status: 500 }, message: "Engine request failed (500)" },
      { fault: { status: 500, text: "upstream broke" }, message: "Engine request failed (500)" },
      { fault: { status: 502, body: { error: { code: "x" } } }, message: "Engine request failed (502)" },
      {
        fault: { status: 422, body: { error: { code: "engine_error", message: "Use at least one cylinder." } } },
        message: "Use at least one cylinder.",
      },
      { fault: { status: 200, body: { error: { code: "x", message: "Nope." } } }, message: "Nope." },
    ];
    const page = await h.newPage({ signedIn: true });
    await page.goto("/");
    await frameReady(page);
    await loadProbe(page);
    const seen = [];
    for (const c of cases) {
      await h.control("fault", { path: "/api/engine/plan_dive", ...c.fault });
      const answer = await withProbe(page, (p) => p.callEngine("plan_dive", { input: {} }), null);
      seen.push({ ...c, message: answer.error });
    }
    expect(seen).toEqual(cases);
  });

  it("runs engine commands on the service's engine pool", async () => {
    const page = await h.newPage({ signedIn: true });
    await page.goto("/");
    await frameReady(page);
    await loadProbe(page);
    const plan = await withProbe(page, (p, args) => p.callEngine("plan_dive", args), TRIMIX);
    expect(plan.value).toMatchObject({ summary: { maxDepthM: 60, totalRuntimeMin: 94 } });
    expect(await withProbe(page, (p) => p.callEngine("nope", {}), null)).toEqual({ error: "Command nope not found" });
  });

  it("inside the shell takes the native road with the same arguments", async () => {
    const page = await h.newPage({ signedIn: true, shell: {} });
    await page.goto("/");
    await frameReady(page);
    await loadProbe(page);
    expect(await withProbe(page, (p) => ({ shell: p.isShell, platform: p.platform }), null)).toEqual({
      value: { shell: true, platform: "linux" },
    });
    const plan = await withProbe(page, (p, args) => p.callEngine("plan_dive", args), TRIMIX);
    expect(plan.value).toMatchObject({ summary: { maxDepthM: 60, ttsMin: 66 } });
    expect(await withProbe(page, (p) => p.callEngine("nope", {}), null)).toEqual({ error: "Command nope not found" });
    const calls = await page.evaluate(() => (window as unknown as { __qvFake: { calls: unknown[] } }).__qvFake.calls);
    expect(calls).toContainEqual({ cmd: "plan_dive", args: TRIMIX });
  });
});
