// Plans: every row is reached through the caller's membership, so a plan of
// someone else answers 404 exactly like one that does not exist. Only the
// owner changes or deletes the plan itself; every member keeps their own
// settings and readiness.

import { randomUUID } from "node:crypto";
import { IDEMPOTENCY_KEY_HEADER, idempotencyKeySchema, type MemberRole, type Plan, planEndpoints } from "@quorvane/contract";
import type { FastifyRequest } from "fastify";
import { emailKey } from "../auth/accounts";
import { iso } from "../clock";
import type { Services } from "../context";
import type { Db } from "../db/database";
import type { PlanInvitesTable, PlansTable } from "../db/schema";
import { ApiError, type Caller, invalidRequest, type makeRoute, notFound } from "../http";
import { planAccessEnded } from "../live/bus";
import { coursesOfPlans } from "../queries";
import { answerInvite, sendInvites, storeInvites, takeInviteAllowance } from "./invites";
import type { TeamPlanner } from "./team";

type Route = ReturnType<typeof makeRoute>;

const EMPTY_SHARED_CONFIG = { levels: [], config: {}, operation: null };

interface Membership {
  plan: PlansTable;
  role: MemberRole;
  /** The member's own settings as stored (JSON text), or null. */
  settings: string | null;
}

async function membership(db: Db, planId: string, userId: string): Promise<Membership> {
  const row = await db
    .selectFrom("plans")
    .innerJoin("plan_members", "plan_members.plan_id", "plans.id")
    .selectAll("plans")
    .select(["plan_members.role as member_role", "plan_members.settings as member_settings"])
    .where("plans.id", "=", planId)
    .where("plan_members.user_id", "=", userId)
    .executeTakeFirst();
  if (!row) throw notFound("That plan");
  const { member_role, member_settings, ...plan } = row;
  return { plan, role: member_role as MemberRole, settings: member_settings };
}

async function ownPlan(db: Db, planId: string, caller: Caller): Promise<PlansTable> {
  const m = await membership(db, planId, caller.user.id);
  if (m.role !== "owner") throw new ApiError(403, "forbidden", "Only the plan's owner can change it.");
  return m.plan;
}

type CourseFields = Pick<Plan, "courseId" | "courseName" | "courseSequence">;
const NO_COURSE: CourseFields = { courseId: null, courseName: null, courseSequence: null };

function planRecord(plan: PlansTable, role: MemberRole, course: CourseFields = NO_COURSE): Plan {
  return {
    id: plan.id,
    name: plan.name,
    role,
    status: plan.status as Plan["status"],
    plannedAt: plan.planned_at,
    ...course,
    updatedAt: iso(plan.updated_at),
    createdAt: iso(plan.created_at),
    payload: plan.payload === null ? null : (JSON.parse(plan.payload) as unknown),
    sharedConfig: JSON.parse(plan.shared_config) as Plan["sharedConfig"],
  };
}

/** The creation's idempotency key, when the request has one. */
function createKeyOf(request: FastifyRequest): string | null {
  const value = request.headers[IDEMPOTENCY_KEY_HEADER.toLowerCase()];
  if (value === undefined) return null;
  const parsed = idempotencyKeySchema.safeParse(value);
  if (!parsed.success) throw invalidRequest("header", parsed.error);
  return parsed.data;
}

/** Thrown inside a creation's transaction when its key turns out to be taken: nothing of it is kept. */
class KeyTaken extends Error {}

const inviteRecord = (row: PlanInvitesTable) => ({
  id: row.id,
  email: row.email,
  role: row.role as Exclude<MemberRole, "owner">,
  createdAt: iso(row.created_at),
});

export function registerPlanRoutes(route: Route, s: Services, planner: TeamPlanner): void {
  const publish = (planId: string, type: string) => s.live.publish(`plans/${planId}`, { type, planId });
  const planChanged = (planId: string) => publish(planId, "planUpdated");

  const team = async (planId: string) => {
    const plan = await s.db.selectFrom("plans").select("shared_config").where("id", "=", planId).executeTakeFirstOrThrow();
    const rows = await memberRows(planId).orderBy("plan_members.created_at").orderBy("plan_members.user_id").execute();
    return planner.team(plan.shared_config, rows);
  };

  /**
   * A change of what the team's schedules depend on: the members hear of it
   * at once, and again when the schedules are planned afresh.
   */
  const teamChanged = (planId: string) => {
    planChanged(planId);
    team(planId).then(
      () => publish(planId, "teamUpdated"),
      () => {}, // the plan went away meanwhile
    );
  };

  // The members of a plan with the names the dive team sees.
  const memberRows = (planId: string) =>
    s.db
      .selectFrom("plan_members")
      .innerJoin("users", "users.id", "plan_members.user_id")
      .select([
        "plan_members.user_id",
        "plan_members.role",
        "plan_members.settings",
        "plan_members.ready",
        "plan_members.ready_at",
        "users.first_name",
        "users.last_name",
        "users.email",
      ])
      .where("plan_members.plan_id", "=", planId);

  const memberRecord = async (planId: string, userId: string) =>
    toMember(await memberRows(planId).where("plan_members.user_id", "=", userId).executeTakeFirstOrThrow());

  route(planEndpoints.list, async ({ caller }) => {
    const rows = await s.db
      .selectFrom("plans")
      .innerJoin("plan_members", "plan_members.plan_id", "plans.id")
      .selectAll("plans")
      .select("plan_members.role as member_role")
      .where("plan_members.user_id", "=", caller.user.id)
      .orderBy("plans.updated_at", "desc")
      .orderBy("plans.id")
      .execute();
    const courses = await coursesOfPlans(s.db, rows.map((r) => r.id));
    return rows.map(({ member_role, ...plan }) => {
      const { payload: _p, sharedConfig: _c, createdAt: _t, ...summary } = planRecord(plan, member_role as MemberRole, courses.get(plan.id));
      return summary;
    });
  });

  /** The plan the caller already created with `key`, as they may still see it. */
  const createdWith = async (caller: Caller, key: string): Promise<Plan | null> => {
    const row = await s.db
      .selectFrom("plan_create_keys")
      .select("plan_id")
      .where("owner_id", "=", caller.user.id)
      .where("key", "=", key)
      .executeTakeFirst();
    if (!row) return null;
    const m = await membership(s.db, row.plan_id, caller.user.id);
    return planRecord(m.plan, m.role, (await coursesOfPlans(s.db, [m.plan.id])).get(m.plan.id));
  };

  route(planEndpoints.create, async ({ caller, body, request }) => {
    const key = createKeyOf(request);
    if (key) {
      const earlier = await createdWith(caller, key);
      if (earlier) return earlier;
    }
    const allowance = body.invites?.length ? await takeInviteAllowance(s, caller.user.id, body.invites.length) : null;
    const now = s.clock.now();
    const plan: PlansTable = {
      id: randomUUID(),
      owner_id: caller.user.id,
      name: body.name,
      status: body.status ?? "draft",
      planned_at: body.plannedAt ?? null,
      payload: body.payload ? JSON.stringify(body.payload) : null,
      shared_config: JSON.stringify({ ...EMPTY_SHARED_CONFIG, ...(body.sharedConfig ?? {}) }),
      created_at: now,
      updated_at: now,
    };
    let invites;
    try {
      invites = await s.db.transaction().execute(async (trx) => {
        await trx.insertInto("plans").values(plan).execute();
        await trx
          .insertInto("plan_members")
          .values({ plan_id: plan.id, user_id: caller.user.id, role: "owner", settings: null, ready: 0, ready_at: null, created_at: now })
          .execute();
        if (key) {
          // A twin of this request that got here first holds the key: it
          // made the plan, and this one makes nothing.
          const claimed = await trx
            .insertInto("plan_create_keys")
            .values({ owner_id: caller.user.id, key, plan_id: plan.id, created_at: now })
            .onConflict((oc) => oc.columns(["owner_id", "key"]).doNothing())
            .executeTakeFirst();
          if (Number(claimed.numInsertedOrUpdatedRows ?? 0) === 0) throw new KeyTaken();
        }
        return storeInvites(s, trx, plan.id, body.invites ?? []);
      });
    } catch (err) {
      // Nothing was made, so nothing was spent: a replayed key, above all,
      // costs none of the hour's invitations.
      if (allowance) await s.limiter.release(allowance);
      const earlier = err instanceof KeyTaken && key ? await createdWith(caller, key) : null;
      if (earlier) return earlier;
      throw err;
    }
    await sendInvites(s, plan, caller.user, invites);
    return planRecord(plan, "owner");
  });

  route(planEndpoints.get, async ({ caller, params }) => {
    const m = await membership(s.db, params.id, caller.user.id);
    // The caller's own settings come back with the plan, so a member's
    // gases survive their next sign-in on any device.
    const course = (await coursesOfPlans(s.db, [m.plan.id])).get(m.plan.id);
    return { ...planRecord(m.plan, m.role, course), mySettings: m.settings === null ? null : (JSON.parse(m.settings) as Record<string, unknown>) };
  });

  route(planEndpoints.update, async ({ caller, params, body }) => {
    const plan = await ownPlan(s.db, params.id, caller);
    const change: Partial<PlansTable> = { updated_at: s.clock.now() };
    if (body.name !== undefined) change.name = body.name;
    if (body.status !== undefined) change.status = body.status;
    if (body.plannedAt !== undefined) change.planned_at = body.plannedAt;
    if (body.payload !== undefined) change.payload = body.payload === null ? null : JSON.stringify(body.payload);
    await s.db.updateTable("plans").set(change).where("id", "=", plan.id).execute();
    planChanged(plan.id);
    return planRecord({ ...plan, ...change }, "owner");
  });

  route(planEndpoints.remove, async ({ caller, params }) => {
    const plan = await ownPlan(s.db, params.id, caller);
    await s.db.deleteFrom("plans").where("id", "=", plan.id).execute();
    planChanged(plan.id);
    planAccessEnded(s.live, plan.id, null);
  });

  route(planEndpoints.updateSharedConfig, async ({ caller, params, body }) => {
    const plan = await ownPlan(s.db, params.id, caller);
    const now = s.clock.now();
    const merged = { ...(JSON.parse(plan.shared_config) as object), ...body };
    const change = { shared_config: JSON.stringify(merged), updated_at: now };
    await s.db.transaction().execute(async (trx) => {
      await trx.updateTable("plans").set(change).where("id", "=", plan.id).execute();
      // Any change of the shared dive clears everyone's ready mark.
      await trx.updateTable("plan_members").set({ ready: 0, ready_at: null }).where("plan_id", "=", plan.id).execute();
    });
    teamChanged(plan.id);
    return planRecord({ ...plan, ...change }, "owner");
  });

  route(planEndpoints.putMySettings, async ({ caller, params, body }) => {
    const m = await membership(s.db, params.id, caller.user.id);
    await s.db
      .updateTable("plan_members")
      .set({ settings: JSON.stringify(body) })
      .where("plan_id", "=", m.plan.id)
      .where("user_id", "=", caller.user.id)
      .execute();
    teamChanged(m.plan.id);
    return memberRecord(m.plan.id, caller.user.id);
  });

  route(planEndpoints.putMyReadiness, async ({ caller, params, body }) => {
    const m = await membership(s.db, params.id, caller.user.id);
    await s.db
      .updateTable("plan_members")
      .set({ ready: body.ready ? 1 : 0, ready_at: body.ready ? s.clock.now() : null })
      .where("plan_id", "=", m.plan.id)
      .where("user_id", "=", caller.user.id)
      .execute();
    planChanged(m.plan.id);
    return memberRecord(m.plan.id, caller.user.id);
  });

  route(planEndpoints.members, async ({ caller, params }) => {
    const m = await membership(s.db, params.id, caller.user.id);
    const rows = await memberRows(m.plan.id)
      .orderBy("plan_members.created_at")
      .orderBy("plan_members.user_id")
      .execute();
    return rows.map(toMember);
  });

  route(planEndpoints.team, async ({ caller, params }) => {
    const m = await membership(s.db, params.id, caller.user.id);
    return team(m.plan.id);
  });

  route(planEndpoints.invites, async ({ caller, params }) => {
    const m = await membership(s.db, params.id, caller.user.id);
    const rows = await s.db.selectFrom("plan_invites").selectAll().where("plan_id", "=", m.plan.id).orderBy("created_at").orderBy("id").execute();
    return rows.map(inviteRecord);
  });

  route(planEndpoints.invite, async ({ caller, params, body }) => {
    const plan = await ownPlan(s.db, params.id, caller);
    const key = emailKey(body.email);
    const member = await s.db
      .selectFrom("plan_members")
      .innerJoin("users", "users.id", "plan_members.user_id")
      .select("users.id")
      .where("plan_members.plan_id", "=", plan.id)
      .where("users.email_key", "=", key)
      .executeTakeFirst();
    if (member) throw new ApiError(409, "conflict", `${body.email} is already on this plan.`);
    await takeInviteAllowance(s, caller.user.id, 1);
    const stored = await s.db.transaction().execute(async (trx) => {
      // A second invitation to one address replaces the first (and its link).
      const earlier = await trx.selectFrom("plan_invites").select(["id", "email"]).where("plan_id", "=", plan.id).execute();
      const stale = earlier.filter((i) => emailKey(i.email) === key).map((i) => i.id);
      if (stale.length > 0) await trx.deleteFrom("plan_invites").where("id", "in", stale).execute();
      return storeInvites(s, trx, plan.id, [body]);
    });
    await sendInvites(s, plan, caller.user, stored);
    planChanged(plan.id);
    return inviteRecord(stored.rows[0]!);
  });

  route(planEndpoints.revokeInvite, async ({ caller, params }) => {
    const plan = await ownPlan(s.db, params.id, caller);
    const result = await s.db.deleteFrom("plan_invites").where("id", "=", params.inviteId).where("plan_id", "=", plan.id).executeTakeFirst();
    if (Number(result.numDeletedRows) === 0) throw notFound("That invitation");
    planChanged(plan.id);
  });

  route(planEndpoints.updateMember, async ({ caller, params, body }) => {
    const plan = await ownPlan(s.db, params.id, caller);
    const target = await membership(s.db, plan.id, params.userId).catch(() => {
      throw notFound("That member");
    });
    if (target.role === "owner") throw new ApiError(400, "invalid_request", "The owner's role is fixed.");
    await s.db.updateTable("plan_members").set({ role: body.role }).where("plan_id", "=", plan.id).where("user_id", "=", params.userId).execute();
    teamChanged(plan.id);
    return memberRecord(plan.id, params.userId);
  });

  // The owner removes a member; any other member may remove themselves (leave).
  route(planEndpoints.removeMember, async ({ caller, params }) => {
    const mine = await membership(s.db, params.id, caller.user.id);
    const self = params.userId === caller.user.id;
    if (self && mine.role === "owner") throw new ApiError(400, "invalid_request", "The owner can't leave their own plan. Delete it instead.");
    if (!self && mine.role !== "owner") throw new ApiError(403, "forbidden", "Only the plan's owner can remove members.");
    const result = await s.db.deleteFrom("plan_members").where("plan_id", "=", mine.plan.id).where("user_id", "=", params.userId).executeTakeFirst();
    if (Number(result.numDeletedRows) === 0) throw notFound("That member");
    teamChanged(mine.plan.id);
    planAccessEnded(s.live, mine.plan.id, params.userId);
  });

  route(planEndpoints.acceptInvite, async ({ caller, body }) => {
    const { planId } = await answerInvite(s, caller.user, { token: body.token }, true);
    return { planId };
  });
}

function toMember(row: {
  user_id: string;
  role: string;
  settings: string | null;
  ready: number;
  ready_at: number | null;
  first_name: string;
  last_name: string;
  email: string;
}) {
  return {
    userId: row.user_id,
    firstName: row.first_name,
    lastName: row.last_name,
    email: row.email,
    role: row.role as MemberRole,
    hasSettings: row.settings !== null,
    ready: row.ready === 1,
    readyAt: row.ready_at === null ? null : iso(row.ready_at),
  };
}
