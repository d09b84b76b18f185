// Plan data against the account service: the plan store, the plan database
// and the sync as the frame runs them, driven through the probe in a page of
// the service's origin that does not run the app (so its modules are the
// only ones at work on that page's plan database).

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { frameReady, loadProbe, TEST_ACCOUNT, useHarness, withProbe } from "./harness";

// One service and one browser for the whole file.
const h = useHarness();

type Probe = Parameters<Parameters<typeof withProbe>[1]>[0];

async function run<T, A = null>(page: Page, fn: (p: Probe, arg: A) => Promise<T> | T, arg?: A): Promise<T> {
  const answer = await withProbe(page, fn, (arg ?? null) as A);
  if (answer.error !== undefined) throw new Error(answer.error);
  return answer.value as T;
}

/** A signed-in page with the probe's plan data running (the frame's sign-in steps done). */
async function plansPage(): Promise<Page> {
  const page = await h.newPage({ signedIn: true });
  await page.goto("/__probe/blank.html");
  await loadProbe(page);
  await startPlans(page);
  return page;
}

async function startPlans(page: Page): Promise<void> {
  await run(page, async (p) => {
    p.plans.start();
    await p.plans.ready();
  });
}

/** Waits inside the page until the plan store satisfies `test` (given as source). */
async function until(page: Page, test: string): Promise<void> {
  await page.waitForFunction(
    (source) => {
      const probe = (window as unknown as { __qvProbe: Probe }).__qvProbe;
      return new Function("s", `return (${source});`)(probe.plans.store.getState()) === true;
    },
    test,
    { polling: 25 },
  );
}

/** A new plan, created as the details form does, once the account has it. */
async function createSynced(page: Page, name: string): Promise<{ id: string; serverPlanId: string }> {
  const id = await run(page, (p, n) => p.plans.store.getState().createPlan({ name: n, date: "", time: "" }, { ccrMode: false }).id, name);
  await until(page, `s.plans.some((p) => p.id === ${JSON.stringify(id)} && p.serverPlanId) && s.pendingPlanIds.length === 0`);
  const serverPlanId = await run(page, (p, i) => p.plans.store.getState().plans.find((x) => x.id === i)!.serverPlanId!, id);
  // Every creation is followed by an update push (shared configuration, plan,
  // member settings): done once the settings after a PATCH of the plan are in.
  await expect
    .poll(async () => {
      const calls = (await h.journal()).map((c) => `${c.method} ${c.path}`);
      const patched = calls.indexOf(`PATCH /api/plans/${serverPlanId}`);
      return patched >= 0 && calls.indexOf(`PUT /api/plans/${serverPlanId}/members/me/settings`, patched) > patched;
    })
    .toBe(true);
  return { id, serverPlanId };
}

const readDb = (page: Page) =>
  run(page, (p) => p.plans.readDb()) as Promise<{
    plans: { id: string; pending: boolean; userId: string; payload: { plan: { serverPlanId?: string; levels: { depth: number }[] } } }[];
    tombstones: { serverPlanId: string }[];
  }>;

/** Records, in the page, when each call to a path leaves and when its answer arrives. */
async function timeCalls(page: Page, pathPart: string): Promise<void> {
  await page.evaluate((part) => {
    const w = window as unknown as { __calls: { sent: number; answered?: number }[]; fetch: typeof fetch };
    const original = w.fetch.bind(window);
    w.__calls = [];
    w.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
      const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
      if (!url.includes(part)) return original(input, init);
      const call: { sent: number; answered?: number } = { sent: performance.now() };
      w.__calls.push(call);
      return original(input, init).finally(() => {
        call.answered = performance.now();
      });
    };
  }, pathPart);
}

const calls = (page: Page) => page.evaluate(() => (window as unknown as { __calls: { sent: number; answered?: number }[] }).__calls);

describe("plan data against the account service", () => {
  it("plans once, 300 ms after the last of five quick edits, and drops an older answer that arrives late", async () => {
    const page = await plansPage();
    await run(page, (p) => void p.plans.store.getState().createPlan({ name: "Quick", date: "", time: "" }, { ccrMode: false }));
    await until(page, "s.planSummary !== null && !s.planLoading");
    await timeCalls(page, "/api/engine/plan_dive");

    const lastEdit = await run(page, async (p) => {
      let last = 0;
      for (const depth of [31, 32, 33, 34, 35]) {
        // Read before the edit: its delay starts inside the call, which on a
        // busy machine took longer than the test's slack.
        last = performance.now();
        p.plans.store.getState().updateLevel(1, { depth });
        await new Promise((r) => setTimeout(r, 50));
      }
      return last;
    });
    await until(page, "s.planSummary?.maxDepthM === 35 && !s.planLoading");
    const quick = await calls(page);
    expect(quick).toHaveLength(1);
    expect(quick[0]!.sent - lastEdit).toBeGreaterThanOrEqual(299);
    const runs = (await h.journal()).filter((c) => c.path === "/api/engine/plan_dive");
    expect(runs).toHaveLength(2);
    expect(runs[1]!.body).toMatchObject({ input: { levels: [{ depthM: 35 }] } });

    // The next run's request is slow to reach the engine; a newer run overtakes it.
    await h.control("fault", { path: "/api/engine/plan_dive", delayMs: 1500 });
    await run(page, (p) => p.plans.store.getState().updateLevel(1, { depth: 40 }));
    await page.waitForFunction(() => (window as unknown as { __calls: unknown[] }).__calls.length === 2);
    await run(page, (p) => p.plans.store.getState().updateLevel(1, { depth: 45 }));
    await until(page, "s.planSummary?.maxDepthM === 45 && !s.planLoading");
    await page.waitForFunction(() => (window as unknown as { __calls: { answered?: number }[] }).__calls.every((c) => c.answered));
    const [late, newer] = (await calls(page)).slice(1);
    expect(late!.answered!).toBeGreaterThan(newer!.answered!);
    const state = await run(page, (p) => {
      const s = p.plans.store.getState();
      return { depth: s.planSummary?.maxDepthM, stored: s.plans[0]!.summary?.maxDepthM, loading: s.planLoading };
    });
    expect(state).toEqual({ depth: 45, stored: 45, loading: false });
  });

  it("pushes a plan again right after a push that was under way when it changed", async () => {
    // Runs fail here, so the plan's summary never changes and every push comes from an edit.
    await h.control("engine", { command: "plan_dive", times: 50, error: { status: 422, code: "engine_error", message: "Not now." } });
    const page = await plansPage();
    const { id, serverPlanId } = await createSynced(page, "Held");
    const before = (await h.journal()).length;
    const { id: hold } = await h.control<{ id: number }>("hold", { path: `/api/plans/${serverPlanId}`, method: "PATCH" });

    await run(page, (p) => p.plans.store.getState().updateLevel(1, { depth: 38 }));
    await expect.poll(async () => (await h.control<{ waiting: number }[]>("holds"))[0]!.waiting).toBe(1);
    await run(page, (p) => p.plans.store.getState().updateLevel(1, { depth: 44 }));
    await h.control("release", { id: hold });
    await until(page, "s.pendingPlanIds.length === 0");

    const patches = (await h.journal()).slice(before).filter((c) => c.method === "PATCH" && c.path === `/api/plans/${serverPlanId}`);
    expect(patches.map((c) => (c.body as { payload: { plan: { levels: { depth: number }[] } } }).payload.plan.levels[0]!.depth)).toEqual([38, 44]);
    const onAccount = await run(page, (p, sid) => p.api("get", { params: { id: sid }, token: p.plans.auth.getState().token }), serverPlanId);
    expect(onAccount).toMatchObject({ payload: { plan: { id, levels: [{ depth: 44 }] } }, sharedConfig: { levels: [{ depthM: 44 }] } });
    const stored = (await readDb(page)).plans.find((r) => r.id === id)!;
    expect(stored).toMatchObject({ pending: false, payload: { plan: { serverPlanId, levels: [{ depth: 44 }] } } });
  });

  it("deletes a plan deleted offline at the next sign-in, and never lets the account's list bring it back in between", async () => {
    const page = await plansPage();
    const { id, serverPlanId } = await createSynced(page, "Gone");
    const session = await run(page, (p) => ({ token: p.plans.auth.getState().token!, user: p.plans.auth.getState().user! }));

    await page.context().setOffline(true);
    await run(page, (p, i) => p.plans.store.getState().deletePlan(i), id);
    await expect.poll(async () => (await readDb(page)).tombstones.map((t) => t.serverPlanId)).toEqual([serverPlanId]);
    expect((await readDb(page)).plans).toEqual([]);
    expect(await run(page, (p) => p.plans.store.getState().syncNotice)).toBeNull();
    await run(page, (p) => p.plans.auth.getState().logout());
    await page.context().setOffline(false);
    // Back online before the sign-in, so that coming online does not start
    // another replay of the deletion during it.
    await page.waitForFunction(() => (window as unknown as { __qvProbe: Probe }).__qvProbe.plans.connectivity.getState().online, null, { polling: 25 });

    // The next sign-in cannot get the deletion through yet (it tries before
    // the list and again before its pushes, twice each); the account still
    // lists the plan.
    await h.control("fault", { path: `/api/plans/${serverPlanId}`, method: "DELETE", status: 503, times: 4 });
    await run(page, async (p, s) => {
      p.plans.auth.getState().adoptSession(s);
      await p.plans.ready();
    }, session);
    expect(await run(page, (p, sid) => p.api("get", { params: { id: sid }, token: p.plans.auth.getState().token }), serverPlanId)).toMatchObject({ id: serverPlanId });
    expect(await run(page, (p) => p.plans.store.getState().plans.map((x) => x.serverPlanId))).toEqual([]);
    expect(await readDb(page)).toEqual({ plans: [], tombstones: [expect.objectContaining({ serverPlanId })] });

    await run(page, (p) => p.plans.pushPending());
    expect((await readDb(page)).tombstones).toEqual([]);
    expect(await run(page, (p, sid) => p.api("get", { params: { id: sid }, token: p.plans.auth.getState().token }), serverPlanId)).toMatchObject({
      failed: { status: 404 },
    });

    // Online, a deletion the account refuses is reported in the sync status line.
    const stubborn = await createSynced(page, "Stubborn");
    await h.control("fault", { path: `/api/plans/${stubborn.serverPlanId}`, method: "DELETE", status: 503, times: 2 });
    await run(page, (p, i) => p.plans.store.getState().deletePlan(i), stubborn.id);
    await until(page, `s.syncNotice === "Plan delete didn't reach the server. It may reappear next sign-in."`);
  });

  it("keeps every local plan when the account's plan list fails, and prunes only when it answers", async () => {
    const page = await plansPage();
    const kept = await createSynced(page, "Kept");
    const goneElsewhere = await createSynced(page, "Deleted on another device");
    // Its first run's summary is pushed too; a change still unsent when the
    // account loses the plan would rightly keep it here.
    await until(page, `s.plans.find((p) => p.id === ${JSON.stringify(goneElsewhere.id)})?.summary != null && s.pendingPlanIds.length === 0`);
    await run(page, (p, sid) => p.api("remove", { params: { id: sid }, token: p.plans.auth.getState().token }), goneElsewhere.serverPlanId);

    await h.control("fault", { path: "/api/plans", method: "GET", status: 500 });
    await page.reload();
    await loadProbe(page);
    await startPlans(page);
    const ids = () => run(page, (p) => p.plans.store.getState().plans.map((x) => x.id).sort());
    expect(await ids()).toEqual([kept.id, goneElsewhere.id].sort());
    expect((await readDb(page)).plans.map((r) => r.id).sort()).toEqual([kept.id, goneElsewhere.id].sort());

    await page.reload();
    await loadProbe(page);
    await startPlans(page);
    expect(await ids()).toEqual([kept.id]);
    expect((await readDb(page)).plans.map((r) => r.id)).toEqual([kept.id]);
  });

  it("keeps an unsent plan of one user from the next, and sends it at its owner's next sign-in", async () => {
    const page = await plansPage();
    const owner = await run(page, (p) => ({ token: p.plans.auth.getState().token!, user: p.plans.auth.getState().user! }));
    await page.context().setOffline(true);
    const id = await run(page, (p) => p.plans.store.getState().createPlan({ name: "Rhea's wreck", date: "", time: "" }, { ccrMode: false }).id);
    await expect.poll(async () => (await readDb(page)).plans.map((r) => [r.id, r.pending])).toEqual([[id, true]]);
    await run(page, (p) => p.plans.auth.getState().logout());
    await page.context().setOffline(false);
    // Back online before the sign-in, so that coming online does not start
    // another replay of the deletion during it.
    await page.waitForFunction(() => (window as unknown as { __qvProbe: Probe }).__qvProbe.plans.connectivity.getState().online, null, { polling: 25 });

    const other = await h.control<{ token: string; user: unknown }>("session", { email: "kai@example.com", firstName: "Kai" });
    await run(page, async (p, s) => {
      p.plans.auth.getState().adoptSession(s as never);
      await p.plans.ready();
    }, other);
    expect(await run(page, (p) => p.plans.store.getState().plans)).toEqual([]);
    expect((await h.journal()).filter((c) => c.method === "POST" && c.path === "/api/plans")).toEqual([]);
    expect((await readDb(page)).plans).toEqual([expect.objectContaining({ id, pending: true, userId: (owner.user as { id: string }).id })]);
    await run(page, (p) => p.plans.auth.getState().logout());

    await run(page, async (p, s) => {
      p.plans.auth.getState().adoptSession(s);
      await p.plans.ready();
    }, owner);
    await until(page, "s.pendingPlanIds.length === 0");
    const created = (await h.journal()).filter((c) => c.method === "POST" && c.path === "/api/plans");
    expect(created.map((c) => c.headers.authorization)).toEqual([`Bearer ${owner.token}`]);
    expect(await run(page, (p) => p.api("list", { token: p.plans.auth.getState().token }))).toEqual([
      expect.objectContaining({ name: "Rhea's wreck", role: "owner" }),
    ]);
  });

  it("sends a creation whose answer was lost again under the plan's id, and the account keeps one plan", async () => {
    const page = await plansPage();
    // The first creation reaches the account; its answer never reaches the page.
    await page.evaluate(() => {
      const w = window as unknown as { fetch: typeof fetch };
      const original = w.fetch.bind(window);
      let lost = false;
      w.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
        const answer = await original(input, init);
        const url = new URL(typeof input === "string" ? input : input instanceof URL ? input.href : input.url, location.href);
        if (!lost && init?.method === "POST" && url.pathname === "/api/plans") {
          lost = true;
          throw new TypeError("Failed to fetch");
        }
        return answer;
      };
    });
    const id = await run(page, (p) => p.plans.store.getState().createPlan({ name: "Twice sent", date: "", time: "" }, { ccrMode: false }).id);
    const creations = async () => (await h.journal()).filter((c) => c.method === "POST" && c.path === "/api/plans");
    await expect.poll(async () => (await creations()).length).toBe(1);
    await page.waitForFunction(() => (window as unknown as { __qvProbe: Probe }).__qvProbe.plans.connectivity.getState().online, null, { polling: 25 });
    await run(page, (p) => p.plans.pushPending());
    await until(page, `s.plans.some((p) => p.id === ${JSON.stringify(id)} && p.serverPlanId) && s.pendingPlanIds.length === 0`);

    expect((await creations()).map((c) => [c.status, c.headers["idempotency-key"]])).toEqual([
      [201, id],
      [201, id],
    ]);
    const listed = (await run(page, (p) => p.api("list", { token: p.plans.auth.getState().token }))) as Array<{ id: string; name: string }>;
    expect(listed.map((x) => x.name)).toEqual(["Twice sent"]);
    expect(await run(page, (p, i) => p.plans.store.getState().plans.find((x) => x.id === i)!.serverPlanId, id)).toBe(listed[0]!.id);
  });
});

describe("planner defaults and the account", () => {
  async function pageWith(local: unknown, account: unknown): Promise<{ page: Page; token: string }> {
    const session = await h.control<{ token: string; user: unknown }>("session", {
      ...TEST_ACCOUNT,
      preferences: account === undefined ? {} : { plannerDefaults: account },
    });
    const page = await h.newPage({
      storage: {
        "quorvane.auth.token": session.token,
        "quorvane.auth.user": JSON.stringify(session.user),
        ...(local === undefined ? {} : { "quorvane.plannerDefaults.v1": JSON.stringify(local) }),
      },
    });
    await page.goto("/__probe/blank.html");
    await loadProbe(page);
    await timeCalls(page, "/api/users/me/preferences");
    return { page, token: session.token };
  }

  it("sends a later local copy 1,500 ms after the last change", async () => {
    const local = { oc: { gfLow: 35 }, ccr: {}, updatedAt: 2_000 };
    const { page } = await pageWith(local, { oc: { gfLow: 50 }, ccr: {}, updatedAt: 1_000 });
    const started = await page.evaluate(() => performance.now());
    await startPlans(page);
    await page.waitForFunction(() => (window as unknown as { __calls: { answered?: number }[] }).__calls[0]?.answered);
    expect((await calls(page))[0]!.sent - started).toBeGreaterThanOrEqual(1_500);
    const sent = (await h.journal()).filter((c) => c.path === "/api/users/me/preferences");
    expect(sent.map((c) => [c.method, c.body])).toEqual([["PATCH", { plannerDefaults: local }]]);

    // Two quick settings changes of a plan: one save, 1,500 ms after the second.
    const lastChange = await run(page, async (p) => {
      const s = p.plans.store.getState();
      s.createPlan({ name: "Defaults", date: "", time: "" }, { ccrMode: false });
      s.updateConfig({ gfLow: 30 });
      await new Promise((r) => setTimeout(r, 200));
      s.updateConfig({ gfHigh: 85 });
      return performance.now();
    });
    await page.waitForFunction(() => (window as unknown as { __calls: { answered?: number }[] }).__calls[1]?.answered);
    expect((await calls(page))[1]!.sent - lastChange).toBeGreaterThanOrEqual(1_499);
    const saved = (await h.journal()).filter((c) => c.path === "/api/users/me/preferences");
    expect(saved).toHaveLength(2);
    expect(saved[1]!.body).toMatchObject({ plannerDefaults: { oc: { gfLow: 30, gfHigh: 85 } } });
    expect(await run(page, (p) => p.plans.auth.getState().user?.preferences.plannerDefaults)).toEqual(
      (saved[1]!.body as { plannerDefaults: unknown }).plannerDefaults,
    );
  });

  it("takes a later account copy in place of the local one, and sends nothing", async () => {
    const account = { oc: { gfLow: 50, gfHigh: 80 }, ccr: { ccrLoopVolumeL: 6 }, updatedAt: 5_000 };
    const { page } = await pageWith({ oc: { gfLow: 35 }, ccr: {}, updatedAt: 1_000 }, account);
    await startPlans(page);
    expect(await run(page, (p) => p.plans.readLocalDefaults())).toEqual(account);
    const plan = await run(page, (p) => p.plans.store.getState().createPlan({ name: "x", date: "", time: "" }, { ccrMode: false }).config);
    expect(plan).toMatchObject({ gfLow: 50, gfHigh: 80 });
    expect((await h.journal()).filter((c) => c.path === "/api/users/me/preferences")).toEqual([]);
  });
});

describe("the frame's sign-in steps", () => {
  it("keeps the plans others share with the user apart from the user's own, and lists them again when the plans section shows", async () => {
    const page = await plansPage();
    const ben = await h.control<{ token: string }>("session", { email: "ben@example.com", firstName: "Ben" });
    const plan = (await run(page, (p, token) => p.api("create", { token, body: { name: "Ben's reef" } }), ben.token)) as { id: string };
    await h.control("member", { planId: plan.id, email: TEST_ACCOUNT.email, role: "diver" });
    await run(page, (p) => p.plans.reloadSharedPlans());
    expect(await run(page, (p) => p.plans.store.getState().sharedPlans.map((e) => [e.id, e.name, e.role]))).toEqual([[plan.id, "Ben's reef", "diver"]]);
    // A shared plan is not the user's own: it never enters the plan database.
    expect((await readDb(page)).plans).toEqual([]);

    // The app's own page lists them again each time the plans section shows.
    const app = await h.newPage({ signedIn: true, viewport: { width: 1280, height: 800 } });
    let lists = 0;
    app.on("request", (r) => {
      if (r.method() === "GET" && new URL(r.url()).pathname === "/api/plans") lists += 1;
    });
    await app.goto("/");
    await frameReady(app);
    // The sign-in steps' restore.
    await expect.poll(() => lists).toBe(1);
    await app.getByRole("navigation", { name: "Main" }).getByRole("link", { name: "Plans" }).click();
    await app.waitForURL((url) => url.pathname === "/plans");
    await expect.poll(() => lists).toBe(2);
  });

  it("restores the account's plans into the plan database when a user signs in", async () => {
    const page = await h.newPage({ signedIn: true });
    await page.goto("/__probe/blank.html");
    await loadProbe(page);
    const plan = await run(page, (p) => {
      // A plan made on another device: created, and on the account.
      const s = p.plans.store.getState();
      const record = s.createPlan({ name: "From the laptop", date: "2025-06-14", time: "09:00" }, { ccrMode: false });
      return { ...record };
    });
    await run(page, (p, record) => p.api("create", { token: p.plans.auth.getState().token, body: { name: record.meta.name, payload: { format: 1, plan: record } } }), plan);

    await page.goto("/plans");
    await frameReady(page);
    await loadProbe(page);
    await expect.poll(async () => (await readDb(page)).plans.map((r) => [r.id, r.pending])).toEqual([[plan.id, false]]);
    const journal = (await h.journal()).map((c) => `${c.method} ${c.path}`);
    expect(journal).toContain("GET /api/plans");
    expect(journal.filter((c) => c.startsWith("GET /api/plans/"))).toHaveLength(1);
  });
});
