import type { PlanRecord } from "@quorvane/contract";
import { afterEach, describe, expect, it, vi } from "vitest";

// The account answers every call at once; the plan database records a push
// only when the test lets it, so a change can be made while it does, and
// stores a plan only when the test lets it while `writes` holds it.
const records: { planId: string; release(sent: boolean): void }[] = [];
let writes: Promise<void> | null = null;
/** What the account was sent of each plan: the method and the plan's GF low. */
const pushed: string[] = [];
vi.mock("../../kit/plans/plan-db", () => ({
  claimPlanDb: async () => {},
  readUserPlans: async () => ({ plans: [], tombstones: [] }),
  putPlans: () => writes ?? Promise.resolve(),
  markPushed: (planId: string) => new Promise<boolean>((release) => records.push({ planId, release })),
  removePlans: async () => {},
  deletePlanRecord: async () => {},
  putTombstone: async () => {},
  removeTombstone: async () => {},
}));
vi.mock("../../kit/session/api", async (original) => ({
  ...(await original<typeof import("../../kit/session/api")>()),
  callEndpoint: async (endpoint: { method: string; path: string }, request: { body?: { payload?: { plan?: PlanRecord } } }) => {
    if (request.body?.payload?.plan) pushed.push(`${endpoint.method} gfLow ${request.body.payload.plan.config.gfLow}`);
    return endpoint.method === "GET" && endpoint.path === "/api/plans" ? [] : endpoint.method === "POST" ? { id: "srv-1" } : {};
  },
}));
vi.mock("../../kit/platform/engine", () => ({ callEngine: () => new Promise(() => {}) }));

const { newPlanRecord } = await import("../../kit/plan-model/new-plan");
const { creationKey, serverPlanName, startPlanSync } = await import("../../kit/plans/plan-sync");
const { resetPlanStore, usePlanStore } = await import("../../kit/plans/plan-store");

afterEach(() => {
  resetPlanStore();
  records.length = 0;
  pushed.length = 0;
  writes = null;
});

describe("what a plan is called on the account", () => {
  const named = (name: string): PlanRecord => {
    const plan = newPlanRecord({ name: "x", date: "", time: "" }, { ccrMode: false }, null, []);
    return { ...plan, meta: { ...plan.meta, name } };
  };

  it.each([
    ["a tab pasted into the name", "Reef\twall", "Reef wall"],
    ["line breaks and a NUL from a file", "\r\nReef\u0000\u0000wall\n", "Reef wall"],
    ["nothing but control characters", "\u0007\n", "Untitled Plan"],
  ])("%s", (_what, name, sent) => {
    expect(serverPlanName(named(name))).toBe(sent);
  });

  it.each([
    ["the app's own id", "0b8e3c1e-4d2a-4f6b-9c7d-2e1f0a9b8c7d", "0b8e3c1e-4d2a-4f6b-9c7d-2e1f0a9b8c7d"],
    ["an id from a file, with spaces and accents", "Plongée 1", "Plong%C3%A9e%201"],
    ["an id too long to name a creation", "é".repeat(40), null],
  ])("names the creation of a plan with %s", (_what, id, key) => {
    expect(creationKey(id)).toBe(key);
  });
});

describe("a change made while a push is being recorded", () => {
  it("keeps the plan pending until that change is sent, after its creation and after an update", async () => {
    const sync = startPlanSync({ userId: "u-1", token: "t-1" });
    await sync.ready;
    const store = () => usePlanStore.getState();
    let planId = "";
    /** `first` starts a push; `second` comes while the push is recorded as sent. */
    const changeWhileRecorded = async (first: () => void, second: () => void) => {
      first();
      await vi.waitFor(() => expect(records.length).toBe(1));
      second();
      records.shift()!.release(true);
      // The next push sends the second change: until it is recorded the plan is unsent.
      await vi.waitFor(() => expect(records.length).toBe(1));
      expect(store().pendingPlanIds).toEqual([planId]);
      records.shift()!.release(true);
      await vi.waitFor(() => expect(store().pendingPlanIds).toEqual([]));
    };

    await changeWhileRecorded(
      () => (planId = store().createPlan({ name: "Reef", date: "", time: "" }, { ccrMode: false }).id),
      () => store().updateConfig({ gfLow: 35 }),
    );
    await changeWhileRecorded(
      () => store().updateConfig({ gfHigh: 75 }),
      () => store().updateConfig({ gfHigh: 80 }),
    );
    sync.stop();
  });
});

describe("a change this device has not stored yet", () => {
  // A page left before its write landed comes back with the older copy: had
  // the account the newer one, an unsent older copy would be pushed over it.
  it("goes to the account only once it is stored here, when the plan is created and when it changes", async () => {
    const sync = startPlanSync({ userId: "u-1", token: "t-1" });
    await sync.ready;
    const store = () => usePlanStore.getState();
    let land = () => {};
    const hold = () => (writes = new Promise<void>((done) => (land = done)));
    const settle = () => new Promise((done) => setTimeout(done, 20));

    hold();
    store().createPlan({ name: "Reef", date: "", time: "" }, { ccrMode: false });
    store().updateConfig({ gfLow: 35 });
    await settle();
    expect(pushed).toEqual([]);
    land();
    await vi.waitFor(() => expect(pushed[0]).toMatch(/^POST /));
    records.shift()!.release(true);
    await vi.waitFor(() => expect(records.length).toBe(1));
    records.shift()!.release(true);

    pushed.length = 0;
    hold();
    store().updateConfig({ gfLow: 40 });
    await settle();
    expect(pushed).toEqual([]);
    land();
    await vi.waitFor(() => expect(pushed).toEqual(["PATCH gfLow 40"]));
    records.shift()!.release(true);
    sync.stop();
  });
});
