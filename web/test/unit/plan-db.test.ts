// @vitest-environment node
import "fake-indexeddb/auto";
import { afterEach, describe, expect, it } from "vitest";
import { newPlanRecord } from "../../kit/plan-model/new-plan";
import { toPlanPayload } from "../../kit/plan-model/payload";
import {
  claimPlanDb,
  closePlanDb,
  deletePlanRecord,
  markPushed,
  PLAN_DB_NAME,
  putPlans,
  putTombstone,
  readUserPlans,
} from "../../kit/plans/plan-db";

afterEach(async () => {
  await closePlanDb();
  await new Promise((resolve, reject) => {
    const r = indexedDB.deleteDatabase(PLAN_DB_NAME);
    r.onsuccess = resolve;
    r.onerror = reject;
  });
});

const payload = (name: string, updatedAt = 1) => toPlanPayload({ ...newPlanRecord({ name }, { ccrMode: false }, null, []), updatedAt });

describe("the plan database", () => {
  it("keeps another user's unsent plans and deletions hidden from the next user, and drops the rest of theirs", async () => {
    const sent = payload("sent");
    const unsent = payload("unsent");
    await putPlans("rhea", [
      { payload: sent, pending: false },
      { payload: unsent, pending: true },
    ]);
    await putTombstone("rhea", "server-9");

    await claimPlanDb("kai", "rhea");
    expect(await readUserPlans("kai")).toEqual({ plans: [], tombstones: [] });
    await claimPlanDb("rhea", "kai");
    const rhea = await readUserPlans("rhea");
    expect(rhea.plans.map((p) => [p.id, p.pending])).toEqual([[unsent.plan.id, true]]);
    expect(rhea.tombstones.map((t) => t.serverPlanId)).toEqual(["server-9"]);
  });

  it("gives records without an owner to the user the database served before", async () => {
    const old = payload("old");
    await putPlans("rhea", [{ payload: old, pending: true }]);
    const db = await new Promise<IDBDatabase>((resolve) => {
      const r = indexedDB.open(PLAN_DB_NAME);
      r.onsuccess = () => resolve(r.result);
    });
    // A record as an older version wrote it.
    await new Promise((resolve) => {
      const tx = db.transaction("plans", "readwrite");
      tx.objectStore("plans").put({ id: old.plan.id, payload: old, pending: true, updatedAt: 1 });
      tx.oncomplete = resolve;
    });
    db.close();
    await claimPlanDb("kai", "rhea");
    expect((await readUserPlans("kai")).plans).toEqual([]);
    expect((await readUserPlans("rhea")).plans.map((p) => p.userId)).toEqual(["rhea"]);
  });

  it("reads the user's plans newest first", async () => {
    await putPlans("rhea", [
      { payload: payload("a", 5), pending: false },
      { payload: payload("b", 9), pending: false },
      { payload: payload("c", 7), pending: false },
    ]);
    expect((await readUserPlans("rhea")).plans.map((p) => p.updatedAt)).toEqual([9, 7, 5]);
  });

  it("marks a pushed plan sent only while the stored copy still holds what was pushed", async () => {
    const pushed = payload("pushed");
    await putPlans("rhea", [{ payload: pushed, pending: true }]);
    expect(await markPushed(pushed.plan.id, pushed, "s1")).toBe(true);
    const stored = (await readUserPlans("rhea")).plans[0]!;
    expect(stored).toMatchObject({ pending: false, payload: { plan: { serverPlanId: "s1" } } });

    const changed = { ...pushed, plan: { ...pushed.plan, meta: { ...pushed.plan.meta, name: "changed" } } };
    await putPlans("rhea", [{ payload: changed, pending: true }]);
    expect(await markPushed(pushed.plan.id, pushed, "s1")).toBe(false);
    expect((await readUserPlans("rhea")).plans[0]).toMatchObject({ pending: true, payload: { plan: { meta: { name: "changed" } } } });
    // A push that did not finish only links the server id.
    expect(await markPushed(pushed.plan.id, null, "s2")).toBe(false);
    expect((await readUserPlans("rhea")).plans[0]).toMatchObject({ pending: true, payload: { plan: { serverPlanId: "s2" } } });
  });

  it("deletes a plan and records its tombstone together, and never overwrites another user's unsent plan", async () => {
    const plan = payload("shared");
    await putPlans("rhea", [{ payload: plan, pending: true }]);
    await putPlans("kai", [{ payload: { ...plan, plan: { ...plan.plan, meta: { ...plan.plan.meta, name: "kai's" } } }, pending: false }]);
    expect((await readUserPlans("rhea")).plans[0]!.payload).toEqual(plan);
    await deletePlanRecord("rhea", plan.plan.id, "s7");
    expect(await readUserPlans("rhea")).toEqual({ plans: [], tombstones: [expect.objectContaining({ serverPlanId: "s7", userId: "rhea" })] });
  });
});
