// The plan database of the page ("quorvane-plans", IndexedDB): every plan of
// the user as its stored payload, whether it still has to reach the account,
// and the server ids of plans deleted here whose deletion has not reached the
// account yet (tombstones).
//
// Each record also names the user it belongs to. The database outlives a
// sign-out, and a plan or a deletion that never reached its owner's account
// must not be lost when someone else signs in on this device: it waits,
// hidden, until its owner signs in again.

import { type DBSchema, type IDBPDatabase, openDB } from "idb";
import { type PlanPayload, samePlanContent } from "../plan-model/payload";

export const PLAN_DB_NAME = "quorvane-plans";
export const PLAN_DB_VERSION = 1;

export interface StoredPlan {
  id: string;
  payload: unknown;
  pending: boolean;
  /** Epoch milliseconds of the last write. */
  updatedAt: number;
  /** The user the plan belongs to. */
  userId?: string;
}

export interface Tombstone {
  serverPlanId: string;
  /** Epoch milliseconds of the deletion. */
  deletedAt: number;
  userId?: string;
}

interface PlanDbSchema extends DBSchema {
  plans: { key: string; value: StoredPlan };
  tombstones: { key: string; value: Tombstone };
}

type Db = IDBPDatabase<PlanDbSchema>;

let opening: Promise<Db> | null = null;

export function openPlanDb(): Promise<Db> {
  opening ??= openDB<PlanDbSchema>(PLAN_DB_NAME, PLAN_DB_VERSION, {
    upgrade(db, oldVersion) {
      if (oldVersion !== 0) throw new Error(`No upgrade path from plan schema version ${oldVersion}.`);
      db.createObjectStore("plans", { keyPath: "id" });
      db.createObjectStore("tombstones", { keyPath: "serverPlanId" });
    },
    // Another page upgrading the database, or the browser closing it: open
    // it afresh next time.
    blocking() {
      void opening?.then((db) => db.close());
      opening = null;
    },
    terminated() {
      opening = null;
    },
  }).catch((err: unknown) => {
    opening = null;
    throw err;
  });
  return opening;
}

/** Closes the database (tests that delete it between cases). */
export async function closePlanDb(): Promise<void> {
  const db = await opening?.catch(() => null);
  opening = null;
  db?.close();
}

const ownedBy = (userId: string, owner: string | undefined, fallbackOwner: string | null) =>
  (owner ?? fallbackOwner ?? userId) === userId;

/**
 * The database now serves `userId`. Plans of other users that already reached
 * their account are removed; their unsent plans and deletions stay. Records
 * without an owner belong to `previousUserId` (the user the database served
 * before), or to nobody else when there was none.
 */
export async function claimPlanDb(userId: string, previousUserId: string | null): Promise<void> {
  const db = await openPlanDb();
  const tx = db.transaction(["plans", "tombstones"], "readwrite");
  const owner = (recordOwner: string | undefined) => recordOwner ?? previousUserId ?? userId;
  for (const record of await tx.objectStore("plans").getAll()) {
    const recordOwner = owner(record.userId);
    if (recordOwner !== userId && !record.pending) await tx.objectStore("plans").delete(record.id);
    else if (record.userId === undefined) await tx.objectStore("plans").put({ ...record, userId: recordOwner });
  }
  for (const t of await tx.objectStore("tombstones").getAll()) {
    if (t.userId === undefined) await tx.objectStore("tombstones").put({ ...t, userId: owner(t.userId) });
  }
  await tx.done;
}

/** The user's stored plans, newest first, and their tombstones. */
export async function readUserPlans(userId: string): Promise<{ plans: StoredPlan[]; tombstones: Tombstone[] }> {
  const db = await openPlanDb();
  const tx = db.transaction(["plans", "tombstones"], "readonly");
  const [plans, tombstones] = await Promise.all([tx.objectStore("plans").getAll(), tx.objectStore("tombstones").getAll()]);
  await tx.done;
  return {
    plans: plans.filter((p) => ownedBy(userId, p.userId, null)).sort((a, b) => b.updatedAt - a.updatedAt),
    tombstones: tombstones.filter((t) => ownedBy(userId, t.userId, null)),
  };
}

/**
 * Writes plans of the user. A plan id another user still has unsent changes
 * under is left alone (the same shared plan on one device for two users).
 */
export async function putPlans(userId: string, records: { payload: PlanPayload; pending: boolean }[], now: number = Date.now()): Promise<void> {
  if (records.length === 0) return;
  const db = await openPlanDb();
  const tx = db.transaction("plans", "readwrite");
  for (const { payload, pending } of records) {
    const existing = await tx.store.get(payload.plan.id);
    if (existing && existing.userId !== undefined && existing.userId !== userId && existing.pending) continue;
    await tx.store.put({ id: payload.plan.id, payload, pending, updatedAt: payload.plan.updatedAt ?? now, userId });
  }
  await tx.done;
}

/**
 * After a push: the stored copy takes the server id, and is no longer pending
 * if it still holds what was pushed (whatever server id either carries;
 * `pushed` null when the push did not finish). Answers whether the copy is
 * now up to date with the account.
 */
export async function markPushed(planId: string, pushed: PlanPayload | null, serverPlanId: string): Promise<boolean> {
  const db = await openPlanDb();
  const tx = db.transaction("plans", "readwrite");
  const record = await tx.store.get(planId);
  let current = false;
  if (record) {
    const payload = record.payload as PlanPayload;
    current = pushed !== null && samePlanContent(payload, pushed);
    await tx.store.put({
      ...record,
      payload: { ...payload, plan: { ...payload.plan, serverPlanId } },
      pending: record.pending && !current,
    });
  }
  await tx.done;
  return current;
}

/** Removes plans (already gone from the account) by id. */
export async function removePlans(ids: string[]): Promise<void> {
  if (ids.length === 0) return;
  const db = await openPlanDb();
  const tx = db.transaction("plans", "readwrite");
  for (const id of ids) await tx.store.delete(id);
  await tx.done;
}

/** Deletes a plan, and records its server id as a tombstone in the same transaction. */
export async function deletePlanRecord(userId: string, planId: string, serverPlanId: string | null, now: number = Date.now()): Promise<void> {
  const db = await openPlanDb();
  const tx = db.transaction(["plans", "tombstones"], "readwrite");
  await tx.objectStore("plans").delete(planId);
  if (serverPlanId) await tx.objectStore("tombstones").put({ serverPlanId, deletedAt: now, userId });
  await tx.done;
}

export async function putTombstone(userId: string, serverPlanId: string, now: number = Date.now()): Promise<void> {
  const db = await openPlanDb();
  await db.put("tombstones", { serverPlanId, deletedAt: now, userId });
}

export async function removeTombstone(serverPlanId: string): Promise<void> {
  const db = await openPlanDb();
  await db.delete("tombstones", serverPlanId);
}
