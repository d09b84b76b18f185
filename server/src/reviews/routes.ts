// Post-dive reviews. The plans that may be reviewed are the caller's plans
// whose planned time has passed; each comes with the caller's recorded dives
// that started within a day of it, closest first (the page decides which one
// is the plan's dive). A review belongs to its author and names a plan the
// author is a member of and, when it has one, a dive of the author's.

import { randomUUID } from "node:crypto";
import { type ReviewCandidate, reviewEndpoints, type SavedReview } from "@quorvane/contract";
import { iso } from "../clock";
import type { Services } from "../context";
import type { PostDiveReviewsTable } from "../db/schema";
import { type makeRoute, notFound } from "../http";

type Route = ReturnType<typeof makeRoute>;

/** How far from the planned time a recorded dive may have started to be suggested. */
const SUGGESTION_WINDOW_SEC = 24 * 3600;
const MAX_SUGGESTIONS = 5;

const asRecord = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const finite = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** What a candidate row shows of the plan, read from its stored payload. */
function planFacts(payload: string | null) {
  let plan: Record<string, unknown> = {};
  try {
    plan = asRecord(asRecord(payload === null ? null : JSON.parse(payload)).plan);
  } catch {
    // an unreadable payload shows as a plan without facts
  }
  const meta = asRecord(plan.meta);
  const depths = (Array.isArray(plan.levels) ? plan.levels : []).map((l) => finite(asRecord(l).depth)).filter((d): d is number => d !== null);
  return {
    localPlanId: typeof plan.id === "string" ? plan.id : null,
    date: typeof meta.date === "string" ? meta.date : "",
    time: typeof meta.time === "string" ? meta.time : "",
    maxDepthM: depths.length > 0 ? Math.max(...depths) : null,
    runtimeMin: finite(asRecord(plan.summary).totalRuntimeMin),
    ccr: asRecord(plan.config).ccrMode === true,
  };
}

function savedReview(row: PostDiveReviewsTable): SavedReview {
  return { ...(JSON.parse(row.body) as Omit<SavedReview, "id" | "updatedAt">), id: row.id, updatedAt: iso(row.updated_at) };
}

export function registerReviewRoutes(route: Route, s: Services): void {
  route(reviewEndpoints.candidates, async ({ caller }) => {
    const now = s.clock.now();
    const plans = await s.db
      .selectFrom("plans")
      .innerJoin("plan_members", "plan_members.plan_id", "plans.id")
      .select(["plans.id", "plans.name", "plans.payload", "plans.planned_at"])
      .where("plan_members.user_id", "=", caller.user.id)
      .where("plans.planned_at", "is not", null)
      .where("plans.planned_at", "<=", now)
      .orderBy("plans.planned_at", "desc")
      .orderBy("plans.id")
      .execute();
    const rows: ReviewCandidate[] = [];
    for (const plan of plans) {
      const at = Math.floor(plan.planned_at! / 1000);
      const dives = await s.db
        .selectFrom("dives")
        .selectAll()
        .where("user_id", "=", caller.user.id)
        .where("start_time", ">=", at - SUGGESTION_WINDOW_SEC)
        .where("start_time", "<=", at + SUGGESTION_WINDOW_SEC)
        .execute();
      dives.sort((a, b) => Math.abs(a.start_time - at) - Math.abs(b.start_time - at) || a.id.localeCompare(b.id));
      rows.push({
        planId: plan.id,
        name: plan.name,
        ...planFacts(plan.payload),
        suggestions: dives.slice(0, MAX_SUGGESTIONS).map((d) => ({
          dive: {
            id: d.id,
            diveNumber: d.dive_number,
            startTime: d.start_time,
            maxDepthM: d.max_depth_m,
            durationSec: d.duration_sec,
            computerMode: d.computer_mode,
            cnsPercent: d.cns_percent,
            sampleRateSec: d.sample_rate_sec,
            hasProfile: d.profile !== null,
          },
        })),
      });
    }
    return rows;
  });

  route(reviewEndpoints.list, async ({ caller }) => {
    const rows = await s.db
      .selectFrom("post_dive_reviews")
      .selectAll()
      .where("user_id", "=", caller.user.id)
      .orderBy("updated_at", "desc")
      .orderBy("id")
      .execute();
    return rows.map(savedReview);
  });

  route(reviewEndpoints.save, async ({ caller, body }) => {
    const member = await s.db
      .selectFrom("plan_members")
      .select("plan_id")
      .where("plan_id", "=", body.planId)
      .where("user_id", "=", caller.user.id)
      .executeTakeFirst();
    if (!member) throw notFound("That plan");
    if (body.diveId !== null) {
      const dive = await s.db.selectFrom("dives").select("id").where("id", "=", body.diveId).where("user_id", "=", caller.user.id).executeTakeFirst();
      if (!dive) throw notFound("That dive");
    }
    const now = s.clock.now();
    const diveKey = body.diveId ?? "";
    return s.db.transaction().execute(async (trx) => {
      const existing = await trx
        .selectFrom("post_dive_reviews")
        .selectAll()
        .where("user_id", "=", caller.user.id)
        .where("plan_id", "=", body.planId)
        .where("dive_key", "=", diveKey)
        .executeTakeFirst();
      const row: PostDiveReviewsTable = {
        id: existing?.id ?? randomUUID(),
        user_id: caller.user.id,
        plan_id: body.planId,
        dive_key: diveKey,
        body: JSON.stringify(body),
        created_at: existing?.created_at ?? now,
        updated_at: now,
      };
      if (existing) await trx.updateTable("post_dive_reviews").set({ body: row.body, updated_at: now }).where("id", "=", row.id).execute();
      else await trx.insertInto("post_dive_reviews").values(row).execute();
      return savedReview(row);
    });
  });
}
