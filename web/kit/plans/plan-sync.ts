// Plan sync: once per sign-in the plan list is restored from the plan
// database, then from the account (merged, pruned and mirrored back), and
// every plan still pending is pushed. From then on every change of a plan is
// written to the database as pending and, once written, pushed; a deletion
// leaves a tombstone until the account has it.
//
// Pushes are single-flight per plan: a change during a push marks the plan
// dirty and it is pushed again right after. A plan is marked sent only when
// the stored copy still equals what was pushed, and the pending mark in the
// store is lifted only when no change came after what was pushed, so a change
// that raced the push is never taken for sent.

import {
  IDEMPOTENCY_KEY_HEADER,
  idempotencyKeySchema,
  type Plan,
  type PlanRecord,
  type PlanSummaryEntry,
  planEndpoints,
  splitPlanForTeam,
  withMemberSettings,
  withoutControlCharacters,
} from "@quorvane/contract";
import { ApiRequestError, callEndpoint, isNetworkFailure } from "../session/api";
import { useConnectivity } from "../session/connectivity";
import { readKey, storageKeys, writeKey } from "../platform/storage";
import { plannedAtMs } from "../plan-model/chain";
import { readPlanPayload, samePlanContent, toPlanPayload, type PlanPayload } from "../plan-model/payload";
import { builtInSettings, defaultOverrunConfig } from "@quorvane/contract";
import {
  claimPlanDb,
  deletePlanRecord,
  markPushed,
  putPlans,
  putTombstone,
  readUserPlans,
  removePlans,
  removeTombstone,
} from "./plan-db";
import { setPlanStoreHooks, usePlanStore } from "./plan-store";

export const DELETE_NOT_SENT_NOTICE = "Plan delete didn't reach the server. It may reappear next sign-in.";
/** The most characters of a plan name the account keeps. */
const MAX_SERVER_NAME = 200;

export interface PlanSyncSession {
  userId: string;
  token: string | null;
}

export interface PlanSync {
  /** The restore and the first pushes have finished. */
  readonly ready: Promise<void>;
  /** Pushes every pending plan (single-flight). */
  pushPending(): Promise<void>;
  /** Loads the list of plans shared with the user. */
  reloadSharedPlans(): Promise<void>;
  /** Fetches and merges the account's plans again (e.g. a course dive made since the sign-in). */
  reloadServerPlans(): Promise<void>;
  stop(): void;
}

const store = () => usePlanStore.getState();

/**
 * The name the account lists a plan under. The account takes no control
 * characters in a name (a tab pasted into the name field, a line break from
 * an imported file), so each run of them is sent as a space.
 */
export function serverPlanName(plan: PlanRecord): string {
  const name = typeof plan.meta.name === "string" ? withoutControlCharacters(plan.meta.name).trim() : "";
  // By code points, so a name is never cut inside a character.
  return name === "" ? "Untitled Plan" : Array.from(name).slice(0, MAX_SERVER_NAME).join("").trim();
}

/**
 * What names a plan's creation on the account: the plan's own id, so that
 * when an answer is lost and the plan is pushed again, the account answers
 * the plan it made then instead of making a second one. An id from a file
 * may hold any character, and a header takes only visible ASCII: such an id
 * goes percent-encoded, and one too long for that goes without a key.
 */
export function creationKey(planId: string): string | null {
  const key = encodeURIComponent(planId);
  return idempotencyKeySchema.safeParse(key).success ? key : null;
}

/**
 * A plan the account lists becomes a plan of the list (or null when its
 * payload cannot be read). A member who is not the owner sees the owner's
 * plan with their own settings on it.
 */
export function fromServer(entry: PlanSummaryEntry, full: Pick<Plan, "payload" | "mySettings">): PlanRecord | null {
  const { payload } = full;
  const read = payload == null ? null : readPlanPayload(payload);
  if (payload != null && read === null) return null;
  const own = read && entry.role !== "owner" ? withMemberSettings(read, full.mySettings) : read;
  const plan: PlanRecord = own ?? {
    id: crypto.randomUUID(),
    meta: { name: entry.name, date: "", time: "", location: "", notes: "" },
    levels: [],
    gasMixes: [],
    config: { ...builtInSettings(), overrunConfig: defaultOverrunConfig() },
    variations: [],
    summary: null,
  };
  return {
    ...plan,
    serverPlanId: entry.id,
    serverRole: entry.role,
    status: entry.status === "completed" ? "finalized" : entry.status,
    courseId: entry.courseId,
    courseName: entry.courseName,
    courseSequence: entry.courseSequence,
  };
}

const addUnique = (list: string[], id: string) => (list.includes(id) ? list : [...list, id]);
const without = (list: string[], id: string) => list.filter((x) => x !== id);

export function startPlanSync(session: PlanSyncSession): PlanSync {
  const { userId, token } = session;
  let stopped = false;
  const pushing = new Map<string, Promise<void>>();
  const dirty = new Set<string>();
  const creating = new Map<string, Promise<void>>();
  /** How many changes each plan has had in this session: a push knows which it sent. */
  const changes = new Map<string, number>();
  let pendingPush: Promise<void> | null = null;

  // Every database step runs in order, so a write always lands before the
  // check that compares against it.
  let queue: Promise<unknown> = Promise.resolve();
  const db = <T>(step: () => Promise<T>): Promise<T> => {
    const run = queue.then(step, step);
    queue = run.catch(() => undefined);
    return run;
  };

  /**
   * Settles once every local write asked for so far has landed (or failed).
   * A push waits for it, so the account never gets a change this device has
   * not stored: a page left before its write landed would come back with the
   * older copy, and were that copy still unsent it would be pushed over the
   * newer one the account had.
   */
  const stored = () => db(async () => undefined);

  const current = (planId: string) => store().plans.find((p) => p.id === planId);
  const setPending = (planId: string, pending: boolean) => {
    if (stopped) return;
    const ids = store().pendingPlanIds;
    usePlanStore.setState({ pendingPlanIds: pending ? addUnique(ids, planId) : without(ids, planId) });
  };

  const writeLocal = (plan: PlanRecord) =>
    db(() => putPlans(userId, [{ payload: toPlanPayload(plan), pending: true }])).catch((err: unknown) =>
      console.warn("[plans] local write failed", err),
    );

  /** DELETE on the account, twice at most; a plan the account no longer has counts as deleted. */
  const deleteOnServer = async (serverPlanId: string): Promise<boolean> => {
    if (!token) return false;
    for (let attempt = 0; attempt < 2; attempt++) {
      try {
        await callEndpoint(planEndpoints.remove, { token, params: { id: serverPlanId } });
        return true;
      } catch (err) {
        if (err instanceof ApiRequestError && err.status === 404) return true;
        if (attempt === 1) console.warn("[planSync] delete failed", err);
      }
    }
    return false;
  };

  const replayDeletions = async () => {
    let tombstones: string[];
    try {
      tombstones = (await db(() => readUserPlans(userId))).tombstones.map((t) => t.serverPlanId);
    } catch (err) {
      console.warn("[planSync] delete replay failed", err);
      return;
    }
    for (const id of tombstones) {
      if (stopped) return;
      if (await deleteOnServer(id)) await db(() => removeTombstone(id)).catch(() => {});
    }
  };

  const memberSettingsOf = (plan: PlanRecord) => splitPlanForTeam(plan).memberSettings;
  const putMemberSettings = async (serverPlanId: string, plan: PlanRecord) => {
    const settings = memberSettingsOf(plan);
    if (settings.gases.length === 0) return;
    await callEndpoint(planEndpoints.putMySettings, { token, params: { id: serverPlanId }, body: settings });
  };

  /**
   * Records a finished push of the plan as it stood at change `seen`. A change
   * made while the answer was being recorded is stored after the record, so
   * the database rightly calls the push sent; that change still has to go out,
   * so the plan stays pending until its own push is recorded.
   */
  const recordPushed = async (planId: string, payload: PlanPayload | null, serverPlanId: string, seen: number) => {
    const sent = await db(() => markPushed(planId, payload, serverPlanId));
    if (sent && (changes.get(planId) ?? 0) === seen) setPending(planId, false);
  };

  const create = (planId: string): Promise<void> => {
    const running = creating.get(planId);
    if (running) return running;
    const run = (async () => {
      const plan = current(planId);
      if (!plan || !token) return;
      const seen = changes.get(planId) ?? 0;
      const payload = toPlanPayload(plan);
      let serverPlanId: string;
      await stored();
      try {
        const key = creationKey(plan.id);
        const created = await callEndpoint(planEndpoints.create, {
          token,
          headers: key === null ? undefined : { [IDEMPOTENCY_KEY_HEADER]: key },
          body: {
            name: serverPlanName(plan),
            payload,
            sharedConfig: splitPlanForTeam(plan).sharedConfig,
            invites: plan.meta.invites ?? [],
            status: plan.status ?? "draft",
            plannedAt: plannedAtMs(plan.meta),
          },
        });
        serverPlanId = created.id;
      } catch (err) {
        console.warn("[planSync] create failed", err);
        return;
      }
      let settingsSent = true;
      try {
        await putMemberSettings(serverPlanId, plan);
      } catch (err) {
        settingsSent = false;
        console.warn("[planSync] create failed", err);
      }
      if (!stopped && !current(planId)) {
        // Deleted while its creation ran: the account must not keep it.
        await db(() => putTombstone(userId, serverPlanId)).catch(() => {});
        if (await deleteOnServer(serverPlanId)) await db(() => removeTombstone(serverPlanId)).catch(() => {});
        return;
      }
      // The stored copy learns its server id even after a sign-out, so the
      // owner's next sign-in updates this plan instead of creating another.
      if (!stopped) usePlanStore.setState({ plans: store().plans.map((p) => (p.id === planId ? { ...p, serverPlanId } : p)) });
      await recordPushed(planId, settingsSent ? payload : null, serverPlanId, seen);
    })().finally(() => creating.delete(planId));
    creating.set(planId, run);
    return run.then(() => {
      if (current(planId)?.serverPlanId) return push(planId);
    });
  };

  const pushOnce = async (plan: PlanRecord, serverPlanId: string) => {
    const seen = changes.get(plan.id) ?? 0;
    const payload = toPlanPayload(plan);
    await stored();
    if (plan.serverRole == null || plan.serverRole === "owner") {
      await callEndpoint(planEndpoints.updateSharedConfig, {
        token,
        params: { id: serverPlanId },
        body: splitPlanForTeam(plan).sharedConfig,
      });
      await callEndpoint(planEndpoints.update, {
        token,
        params: { id: serverPlanId },
        body: { name: serverPlanName(plan), payload, status: plan.status ?? "draft", plannedAt: plannedAtMs(plan.meta) },
      });
    }
    await putMemberSettings(serverPlanId, plan);
    await recordPushed(plan.id, payload, serverPlanId, seen);
  };

  const push = (planId: string): Promise<void> => {
    if (stopped || !token) return Promise.resolve();
    const plan = current(planId);
    if (!plan) return Promise.resolve();
    if (!plan.serverPlanId) return create(planId);
    const running = pushing.get(planId);
    if (running) {
      dirty.add(planId);
      return running;
    }
    const run = (async () => {
      do {
        dirty.delete(planId);
        const p = current(planId);
        if (!p?.serverPlanId || stopped) return;
        try {
          await pushOnce(p, p.serverPlanId);
        } catch (err) {
          console.warn("[planSync] push failed", err);
          return;
        }
      } while (dirty.has(planId));
    })().finally(() => pushing.delete(planId));
    pushing.set(planId, run);
    return run;
  };

  const pushPending = (): Promise<void> => {
    if (pendingPush) return pendingPush;
    pendingPush = (async () => {
      if (!token || stopped) return;
      await replayDeletions();
      await Promise.all(store().pendingPlanIds.map((id) => push(id)));
    })().finally(() => {
      pendingPush = null;
    });
    return pendingPush;
  };

  const deleteEverywhere = async (plan: PlanRecord) => {
    setPending(plan.id, false);
    const serverPlanId = plan.serverPlanId ?? null;
    if (serverPlanId) usePlanStore.setState({ deletedServerIds: addUnique(store().deletedServerIds, serverPlanId) });
    try {
      await db(() => deletePlanRecord(userId, plan.id, serverPlanId));
    } catch (err) {
      console.warn("[plans] local write failed", err);
    }
    if (!serverPlanId || !token) return;
    if (await deleteOnServer(serverPlanId)) {
      await db(() => removeTombstone(serverPlanId)).catch(() => {});
    } else if (!stopped && useConnectivity.getState().online) {
      usePlanStore.setState({ syncNotice: DELETE_NOT_SENT_NOTICE });
    }
  };

  const removeHooks = setPlanStoreHooks({
    changed(plan) {
      changes.set(plan.id, (changes.get(plan.id) ?? 0) + 1);
      setPending(plan.id, true);
      void writeLocal(plan);
      void push(plan.id);
    },
    deleted(plan) {
      void deleteEverywhere(plan);
    },
  });

  /** The plans the account lists for the user (owned or in a course), or null when the list failed. */
  const fetchServerPlans = async (): Promise<{ listed: Set<string>; plans: PlanRecord[] } | null> => {
    let list: PlanSummaryEntry[];
    try {
      list = await callEndpoint(planEndpoints.list, { token });
    } catch (err) {
      console.warn("[planSync] hydrate failed", err);
      return null;
    }
    if (!stopped) usePlanStore.setState({ sharedPlans: sharedOf(list) });
    const kept = list.filter((e) => e.role === "owner" || e.courseId != null);
    const plans = await Promise.all(
      kept.map(async (entry) => {
        try {
          const full = await callEndpoint(planEndpoints.get, { token, params: { id: entry.id } });
          const plan = fromServer(entry, full);
          if (!plan) console.warn("[planSync] unreadable server plan skipped", entry.id);
          return plan;
        } catch (err) {
          console.warn("[planSync] plan fetch failed", entry.id, err);
          return null;
        }
      }),
    );
    return { listed: new Set(kept.map((e) => e.id)), plans: plans.filter((p): p is PlanRecord => p !== null) };
  };

  const merge = async (server: { listed: Set<string>; plans: PlanRecord[] }) => {
    const { activePlanId, pendingPlanIds, deletedServerIds } = store();
    const keep = (p: PlanRecord) => p.id === activePlanId || pendingPlanIds.includes(p.id);
    const plans = [...store().plans];
    for (const sp of server.plans) {
      if (deletedServerIds.includes(sp.serverPlanId!)) continue;
      const i = plans.findIndex((p) => (p.serverPlanId != null && p.serverPlanId === sp.serverPlanId) || p.id === sp.id);
      if (i < 0) plans.push(sp);
      else if (!keep(plans[i]!)) plans[i] = { ...sp, id: plans[i]!.id };
    }
    const gone = plans.filter((p) => p.serverPlanId != null && !server.listed.has(p.serverPlanId) && !keep(p));
    usePlanStore.setState({ plans: plans.filter((p) => !gone.includes(p)) });
    try {
      await db(() => removePlans(gone.map((p) => p.id)));
    } catch (err) {
      console.warn("[plans] local prune failed", err);
    }
  };

  const mirror = async () => {
    const { plans, pendingPlanIds } = store();
    try {
      await db(() => putPlans(userId, plans.filter((p) => !pendingPlanIds.includes(p.id)).map((p) => ({ payload: toPlanPayload(p), pending: false }))));
    } catch (err) {
      console.warn("[plans] local mirror failed", err);
    }
  };

  const restore = async () => {
    const previous = readKey(storageKeys.plansUserId);
    if (previous !== userId) {
      try {
        await db(() => claimPlanDb(userId, previous));
      } catch (err) {
        console.warn("[plans] local restore unavailable", err);
      }
      writeKey(storageKeys.plansUserId, userId);
    }

    try {
      const local = await db(() => readUserPlans(userId));
      if (stopped) return;
      const known = new Set(store().plans.map((p) => p.id));
      const restored: PlanRecord[] = [];
      const pending: string[] = [];
      const rewritten: { payload: PlanPayload; pending: boolean }[] = [];
      for (const record of local.plans) {
        const plan = readPlanPayload(record.payload);
        if (!plan) {
          console.warn("[planDb] unreadable stored plan skipped");
          continue;
        }
        // A copy in an older form is stored again in this version's, so a
        // push can tell it holds what was sent.
        const payload = toPlanPayload(plan);
        if (!samePlanContent(payload, record.payload as PlanPayload)) rewritten.push({ payload, pending: record.pending });
        if (record.pending) pending.push(plan.id);
        if (!known.has(plan.id)) restored.push(plan);
      }
      const s = store();
      usePlanStore.setState({
        plans: [...s.plans, ...restored],
        pendingPlanIds: [...new Set([...s.pendingPlanIds, ...pending])],
        deletedServerIds: [...new Set([...s.deletedServerIds, ...local.tombstones.map((t) => t.serverPlanId)])],
      });
      if (rewritten.length > 0) {
        await db(() => putPlans(userId, rewritten)).catch((err: unknown) => console.warn("[plans] local write failed", err));
      }
    } catch (err) {
      console.warn("[plans] local restore unavailable", err);
    }
    if (stopped) return;
    if (!token) {
      usePlanStore.setState({ plansRestored: true });
      return;
    }

    await replayDeletions();
    if (stopped) return;
    const server = await fetchServerPlans();
    if (stopped) return;
    // Without the account's list nothing is merged or pruned: every local
    // plan stays as it is.
    if (server) await merge(server);
    if (stopped) return;
    await mirror();
    if (stopped) return;
    usePlanStore.setState({ plansRestored: true });
    await pushPending();
  };

  // Pending plans go out whenever the app comes back online.
  const unsubscribeOnline = useConnectivity.subscribe((now, before) => {
    if (now.online && !before.online) void pushPending();
  });

  const ready = restore();

  return {
    ready,
    pushPending,
    async reloadSharedPlans() {
      if (!token || stopped) return;
      try {
        const list = await callEndpoint(planEndpoints.list, { token });
        if (!stopped) usePlanStore.setState({ sharedPlans: sharedOf(list) });
      } catch (err) {
        if (!isNetworkFailure(err)) console.warn("[planSync] shared plans failed", err);
      }
    },
    async reloadServerPlans() {
      await ready;
      if (!token || stopped) return;
      const server = await fetchServerPlans();
      if (!server || stopped) return;
      await merge(server);
      if (!stopped) await mirror();
    },
    stop() {
      stopped = true;
      removeHooks();
      unsubscribeOnline();
    },
  };
}

/** Plans other users share with the user, outside any course. */
function sharedOf(list: PlanSummaryEntry[]): PlanSummaryEntry[] {
  return list.filter((e) => e.role !== "owner" && e.courseId == null);
}
