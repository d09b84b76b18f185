// Courses. The instructor may change a course, its dives and its roster;
// a student sees a course they were invited to or enrolled in once it is
// published (an invitation shows it whatever its state), and may accept an
// invitation or leave. Anyone else is told the course does not exist.
//
// Every course dive has a plan of the instructor's, empty until they lay it
// out in the planner. Students who may see the course are divers on those
// plans, so the plans reach their planner and their reviews of them can be
// saved; a student who leaves, or a course back in draft, takes that away.

import { randomUUID } from "node:crypto";
import { type CourseDetail, courseDiveStates, courseEndpoints, type StudentRecord } from "@quorvane/contract";
import { emailKey } from "../auth/accounts";
import { iso } from "../clock";
import type { Services } from "../context";
import type { Db } from "../db/database";
import type { CoursesTable, PlansTable } from "../db/schema";
import { ApiError, type Caller, type makeRoute, notFound } from "../http";
import { planAccessEnded } from "../live/bus";
import { fullName, notify } from "../queries";

type Route = ReturnType<typeof makeRoute>;

const courseNotFound = () => notFound("That course");

/** Whether a stored plan payload has any levels: the instructor has laid the dive out. */
function laidOut(payload: string | null | undefined): boolean {
  if (!payload) return false;
  try {
    const levels = (JSON.parse(payload) as { plan?: { levels?: unknown } } | null)?.plan?.levels;
    return Array.isArray(levels) && levels.length > 0;
  } catch {
    return false;
  }
}

/**
 * A copied payload gets a planner id of its own: planners match plans by it,
 * and the copy would otherwise take the original's place in the owner's list.
 */
function payloadCopy(payload: string | null): string | null {
  if (payload === null) return null;
  try {
    const parsed = JSON.parse(payload) as { plan?: Record<string, unknown> };
    if (!parsed?.plan || typeof parsed.plan !== "object") return payload;
    return JSON.stringify({ ...parsed, plan: { ...parsed.plan, id: randomUUID(), serverPlanId: undefined } });
  } catch {
    return payload;
  }
}

/** A new plan of the instructor's for a course dive: empty, or a copy of `from`'s layout. */
async function newDivePlan(db: Db, ownerId: string, name: string, now: number, from?: PlansTable): Promise<string> {
  const id = randomUUID();
  await db
    .insertInto("plans")
    .values({
      id,
      owner_id: ownerId,
      name,
      status: "draft",
      planned_at: from?.planned_at ?? null,
      payload: payloadCopy(from?.payload ?? null),
      shared_config: from?.shared_config ?? JSON.stringify({ levels: [], config: {}, operation: null }),
      created_at: now,
      updated_at: now,
    })
    .execute();
  await db.insertInto("plan_members").values({ plan_id: id, user_id: ownerId, role: "owner", settings: null, ready: 0, ready_at: null, created_at: now }).execute();
  return id;
}

/**
 * Makes the course's enrolled students divers on its dives' plans while it is
 * published, and nobody else but the instructor. Answers the memberships it
 * ended, whose live sockets are to be closed once the change is committed.
 */
async function shareDivePlans(db: Db, courseId: string, now: number): Promise<Ended> {
  const course = await db.selectFrom("courses").select(["status", "instructor_id"]).where("id", "=", courseId).executeTakeFirst();
  if (!course) return [];
  const planIds = (await db.selectFrom("course_dives").select("plan_id").where("course_id", "=", courseId).execute())
    .map((d) => d.plan_id)
    .filter((id): id is string => id !== null);
  if (planIds.length === 0) return [];
  const students =
    course.status === "draft"
      ? []
      : (await db.selectFrom("course_members").select("user_id").where("course_id", "=", courseId).where("status", "in", ["enrolled", "completed"]).execute()).map((m) => m.user_id);
  let stale = db.deleteFrom("plan_members").where("plan_id", "in", planIds).where("user_id", "!=", course.instructor_id);
  if (students.length > 0) stale = stale.where("user_id", "not in", students);
  const ended = await stale.returning(["plan_id", "user_id"]).execute();
  const rows = planIds.flatMap((plan_id) => students.map((user_id) => ({ plan_id, user_id, role: "diver", settings: null, ready: 0, ready_at: null, created_at: now })));
  if (rows.length > 0) await db.insertInto("plan_members").values(rows).onConflict((oc) => oc.columns(["plan_id", "user_id"]).doNothing()).execute();
  return ended;
}

type Ended = Array<{ plan_id: string; user_id: string }>;

export function registerCourseRoutes(route: Route, s: Services): void {
  /** Closes the live sockets of those whose place on a plan ended. */
  const accessEnded = (ended: Ended) => {
    for (const m of ended) planAccessEnded(s.live, m.plan_id, m.user_id);
  };

  /** The course as the caller may see it, with their role; 404 for anyone else. */
  async function viewable(courseId: string, caller: Caller, evenDraft = false) {
    const course = await s.db.selectFrom("courses").selectAll().where("id", "=", courseId).executeTakeFirst();
    if (!course) throw courseNotFound();
    if (course.instructor_id === caller.user.id) return { course, role: "instructor" as const, status: "enrolled" };
    const member = await s.db
      .selectFrom("course_members")
      .select("status")
      .where("course_id", "=", courseId)
      .where("user_id", "=", caller.user.id)
      .executeTakeFirst();
    if (!member || member.status === "withdrawn" || (course.status === "draft" && member.status !== "invited" && !evenDraft)) throw courseNotFound();
    return { course, role: "student" as const, status: member.status };
  }

  async function taught(courseId: string, caller: Caller): Promise<CoursesTable> {
    const { course, role } = await viewable(courseId, caller);
    if (role !== "instructor") throw new ApiError(403, "forbidden", "Only the course's instructor can change it.");
    return course;
  }

  /** The course's dives in order, with what the viewer needs of their plans. */
  async function courseDives(courseId: string) {
    const rows = await s.db
      .selectFrom("course_dives")
      .leftJoin("plans", "plans.id", "course_dives.plan_id")
      .select(["course_dives.id", "course_dives.sequence", "course_dives.label", "course_dives.plan_id", "plans.payload", "plans.planned_at"])
      .where("course_dives.course_id", "=", courseId)
      .orderBy("course_dives.sequence")
      .execute();
    return rows.map((d) => ({ id: d.id, sequence: d.sequence, label: d.label, planId: d.plan_id, configured: laidOut(d.payload), plannedAt: d.planned_at ?? null }));
  }

  async function reviewedPlans(userId: string, planIds: string[]): Promise<Set<string>> {
    if (planIds.length === 0) return new Set();
    const rows = await s.db.selectFrom("post_dive_reviews").select("plan_id").where("user_id", "=", userId).where("plan_id", "in", planIds).execute();
    return new Set(rows.map((r) => r.plan_id));
  }

  async function summary(course: CoursesTable, role: "instructor" | "student", viewerStatus: string, viewerId: string) {
    const dives = await courseDives(course.id);
    const students = await s.db
      .selectFrom("course_members")
      .innerJoin("users", "users.id", "course_members.user_id")
      .select(["users.first_name", "users.last_name", "course_members.status"])
      .where("course_members.course_id", "=", course.id)
      .where("course_members.status", "in", ["enrolled", "completed"])
      .execute();
    let divedCount = 0;
    let nextLabel = dives[0]?.label ?? null;
    if (role === "student") {
      const planIds = dives.flatMap((d) => (d.planId ? [d.planId] : []));
      const states = courseDiveStates(dives, await reviewedPlans(viewerId, planIds), s.clock.now());
      divedCount = states.filter((st) => st === "reviewed" || st === "dived").length;
      nextLabel = dives[states.indexOf("next")]?.label ?? null;
    }
    return {
      id: course.id,
      name: course.name,
      status: course.status as CourseDetail["course"]["status"],
      viewerRole: role,
      viewerStatus,
      diveCount: dives.length,
      divedCount,
      studentCount: students.length,
      studentNames: role === "instructor" ? students.map(fullName) : [],
      certification: course.certification,
      agency: course.agency,
      description: course.description,
      startsOn: course.starts_on,
      nextLabel,
      updatedAt: iso(course.updated_at),
    };
  }

  async function detail(courseId: string, caller: Caller, evenDraft = false): Promise<CourseDetail> {
    const { course, role, status } = await viewable(courseId, caller, evenDraft);
    if (role === "instructor") await givePlansToDives(course);
    const students =
      role === "instructor"
        ? await s.db
            .selectFrom("course_members")
            .innerJoin("users", "users.id", "course_members.user_id")
            .select(["users.id", "users.first_name", "users.last_name", "users.email", "course_members.status"])
            .where("course_members.course_id", "=", course.id)
            .orderBy("course_members.created_at")
            .execute()
        : [];
    return {
      course: await summary(course, role, status, caller.user.id),
      dives: await courseDives(course.id),
      students: students.map((m) => ({ userId: m.id, name: fullName(m), email: m.email, status: m.status as "invited" })),
    };
  }

  /** A dive whose plan the instructor deleted from their plans list gets a new, empty one. */
  async function givePlansToDives(course: CoursesTable) {
    const bare = await s.db.selectFrom("course_dives").select(["id", "label"]).where("course_id", "=", course.id).where("plan_id", "is", null).execute();
    if (bare.length === 0) return;
    const now = s.clock.now();
    const ended = await s.db.transaction().execute(async (trx) => {
      for (const dive of bare) {
        const planId = await newDivePlan(trx, course.instructor_id, dive.label, now);
        await trx.updateTable("course_dives").set({ plan_id: planId }).where("id", "=", dive.id).execute();
      }
      return shareDivePlans(trx, course.id, now);
    });
    accessEnded(ended);
  }

  const touch = (courseId: string) => s.db.updateTable("courses").set({ updated_at: s.clock.now() }).where("id", "=", courseId).execute();

  /** Appends a dive with a plan of its own: empty, or laid out like `from`. */
  async function appendDive(course: CoursesTable, label: string | null, from?: PlansTable) {
    const courseId = course.id;
    const last = await s.db
      .selectFrom("course_dives")
      .select((eb) => eb.fn.max<number>("sequence").as("n"))
      .where("course_id", "=", courseId)
      .executeTakeFirst();
    const sequence = Number(last?.n ?? 0) + 1;
    if (sequence > 40) throw new ApiError(400, "invalid_request", "A course has at most 40 dives.");
    const now = s.clock.now();
    const name = label ?? `Dive ${sequence}`;
    const ended = await s.db.transaction().execute(async (trx) => {
      const planId = await newDivePlan(trx, course.instructor_id, name, now, from);
      await trx.insertInto("course_dives").values({ id: randomUUID(), course_id: courseId, sequence, label: name, plan_id: planId, created_at: now }).execute();
      return shareDivePlans(trx, courseId, now);
    });
    accessEnded(ended);
    await touch(courseId);
  }

  route(courseEndpoints.list, async ({ caller }) => {
    const own = await s.db.selectFrom("courses").selectAll().where("instructor_id", "=", caller.user.id).execute();
    const joined = await s.db
      .selectFrom("course_members")
      .innerJoin("courses", "courses.id", "course_members.course_id")
      .selectAll("courses")
      .select("course_members.status as member_status")
      .where("course_members.user_id", "=", caller.user.id)
      .where("course_members.status", "!=", "withdrawn")
      .execute();
    const visible = joined.filter((c) => c.status !== "draft" || c.member_status === "invited");
    return Promise.all([
      ...own.map((c) => summary(c, "instructor", "enrolled", caller.user.id)),
      ...visible.map(({ member_status, ...c }) => summary(c, "student", member_status, caller.user.id)),
    ]);
  });

  route(courseEndpoints.create, async ({ caller, body }) => {
    const now = s.clock.now();
    const id = randomUUID();
    await s.db.transaction().execute(async (trx) => {
      await trx
        .insertInto("courses")
        .values({
          id,
          instructor_id: caller.user.id,
          name: body.name,
          status: "draft",
          certification: body.certification || null,
          agency: body.agency || null,
          description: body.description || null,
          starts_on: body.startsOn ?? null,
          created_at: now,
          updated_at: now,
        })
        .execute();
      for (let sequence = 1; sequence <= body.diveCount; sequence++) {
        const label = `Dive ${sequence}`;
        const planId = await newDivePlan(trx, caller.user.id, label, now);
        await trx.insertInto("course_dives").values({ id: randomUUID(), course_id: id, sequence, label, plan_id: planId, created_at: now }).execute();
      }
    });
    return detail(id, caller);
  });

  route(courseEndpoints.get, async ({ caller, params }) => detail(params.id, caller));

  route(courseEndpoints.update, async ({ caller, params, body }) => {
    await taught(params.id, caller);
    const set: Partial<CoursesTable> = { updated_at: s.clock.now() };
    if (body.name !== undefined) set.name = body.name;
    if (body.status !== undefined) set.status = body.status;
    if (body.certification !== undefined) set.certification = body.certification || null;
    if (body.agency !== undefined) set.agency = body.agency || null;
    if (body.description !== undefined) set.description = body.description || null;
    if (body.startsOn !== undefined) set.starts_on = body.startsOn ?? null;
    const ended = await s.db.transaction().execute(async (trx) => {
      await trx.updateTable("courses").set(set).where("id", "=", params.id).execute();
      // Publishing shares the dives' plans with the students; back in draft they go.
      return shareDivePlans(trx, params.id, set.updated_at!);
    });
    accessEnded(ended);
    return detail(params.id, caller);
  });

  route(courseEndpoints.addDive, async ({ caller, params, body }) => {
    const course = await taught(params.id, caller);
    await appendDive(course, body?.label ?? null);
    return detail(params.id, caller);
  });

  route(courseEndpoints.duplicateDive, async ({ caller, params }) => {
    const course = await taught(params.id, caller);
    const dive = await s.db.selectFrom("course_dives").selectAll().where("id", "=", params.diveId).where("course_id", "=", params.id).executeTakeFirst();
    if (!dive) throw notFound("That course dive");
    const plan = dive.plan_id ? await s.db.selectFrom("plans").selectAll().where("id", "=", dive.plan_id).executeTakeFirst() : undefined;
    await appendDive(course, `${dive.label} (copy)`.slice(0, 80), plan);
    return detail(params.id, caller);
  });

  route(courseEndpoints.diveFromPlan, async ({ caller, params, body }) => {
    const course = await taught(params.id, caller);
    const plan = await s.db.selectFrom("plans").selectAll().where("id", "=", body.planId).where("owner_id", "=", caller.user.id).executeTakeFirst();
    if (!plan) throw notFound("That plan");
    // The plan is copied: the instructor's own plan stays as it is.
    await appendDive(course, plan.name.trim().slice(0, 80) || null, plan);
    return detail(params.id, caller);
  });

  route(courseEndpoints.removeDive, async ({ caller, params }) => {
    await taught(params.id, caller);
    const dive = await s.db.selectFrom("course_dives").selectAll().where("id", "=", params.diveId).where("course_id", "=", params.id).executeTakeFirst();
    if (!dive) throw notFound("That course dive");
    await s.db.transaction().execute(async (trx) => {
      await trx.deleteFrom("course_dives").where("id", "=", dive.id).execute();
      // Its plan goes for the instructor and every student.
      if (dive.plan_id) await trx.deleteFrom("plans").where("id", "=", dive.plan_id).execute();
    });
    if (dive.plan_id) planAccessEnded(s.live, dive.plan_id, null);
    await touch(params.id);
    return detail(params.id, caller);
  });

  route(courseEndpoints.addMember, async ({ caller, params, body }) => {
    const course = await taught(params.id, caller);
    const student = await s.db
      .selectFrom("users")
      .selectAll()
      .where("email_key", "=", emailKey(body.email))
      .where("email_verified", "=", 1)
      .executeTakeFirst();
    if (!student) throw new ApiError(404, "not_found", `No Quorvane account uses ${body.email}.`);
    if (student.id === caller.user.id) throw new ApiError(400, "invalid_request", "You teach this course.");
    const now = s.clock.now();
    await s.db
      .insertInto("course_members")
      .values({ course_id: course.id, user_id: student.id, status: "invited", created_at: now })
      .onConflict((oc) => oc.columns(["course_id", "user_id"]).doUpdateSet({ status: "invited", created_at: now }))
      .execute();
    const diveCount = (await s.db.selectFrom("course_dives").select("id").where("course_id", "=", course.id).execute()).length;
    await notify(s, s.db, student.id, "courseInvitation", {
      courseId: course.id,
      courseName: course.name,
      instructorName: fullName(caller.user),
      diveCount,
    });
    await touch(course.id);
    return detail(course.id, caller);
  });

  route(courseEndpoints.acceptMine, async ({ caller, params }) => {
    const result = await s.db
      .updateTable("course_members")
      .set({ status: "enrolled" })
      .where("course_id", "=", params.id)
      .where("user_id", "=", caller.user.id)
      .where("status", "=", "invited")
      .executeTakeFirst();
    if (Number(result.numUpdatedRows) === 0) throw courseNotFound();
    accessEnded(await shareDivePlans(s.db, params.id, s.clock.now()));
    await touch(params.id);
    // The answer to the student's own acceptance, even of a course still in draft.
    return detail(params.id, caller, true);
  });

  route(courseEndpoints.removeMember, async ({ caller, params }) => {
    const { course, role } = await viewable(params.id, caller);
    const self = params.userId === caller.user.id;
    if (role !== "instructor" && !self) throw new ApiError(403, "forbidden", "Only the course's instructor can remove a student.");
    if (role === "instructor" && self) throw new ApiError(400, "invalid_request", "You teach this course.");
    const member = await s.db.selectFrom("users").select(["id", "first_name", "last_name"]).where("id", "=", params.userId).executeTakeFirst();
    const result = await s.db
      .updateTable("course_members")
      .set({ status: "withdrawn" })
      .where("course_id", "=", course.id)
      .where("user_id", "=", params.userId)
      .where("status", "!=", "withdrawn")
      .executeTakeFirst();
    if (!member || Number(result.numUpdatedRows) === 0) throw notFound("That student");
    accessEnded(await shareDivePlans(s.db, course.id, s.clock.now()));
    await touch(course.id);
    if (self) {
      await notify(s, s.db, course.instructor_id, "courseRemoved", { courseId: course.id, courseName: course.name, studentName: fullName(member), withdrewSelf: true });
    } else {
      await notify(s, s.db, member.id, "courseRemoved", { courseId: course.id, courseName: course.name, withdrewSelf: false });
    }
  });

  route(courseEndpoints.studentRecord, async ({ caller, params }): Promise<StudentRecord> => {
    const { course, role } = await viewable(params.id, caller);
    // The instructor sees every student's record; a student only their own.
    if (role !== "instructor" && params.userId !== caller.user.id) throw notFound("That student");
    const student = await s.db
      .selectFrom("course_members")
      .innerJoin("users", "users.id", "course_members.user_id")
      .select(["users.id", "users.first_name", "users.last_name", "users.email", "course_members.status"])
      .where("course_members.course_id", "=", course.id)
      .where("course_members.user_id", "=", params.userId)
      .where("course_members.status", "!=", "withdrawn")
      .executeTakeFirst();
    if (!student) throw notFound("That student");
    // An invitation shares nothing: the record fills once the student accepted.
    const shares = student.status === "enrolled" || student.status === "completed";
    const dives = (await courseDives(course.id)).filter((d) => d.planId !== null);
    const reviews =
      shares && dives.length > 0
        ? await s.db
            .selectFrom("post_dive_reviews")
            .leftJoin("dives", (j) => j.onRef("dives.id", "=", "post_dive_reviews.dive_key").onRef("dives.user_id", "=", "post_dive_reviews.user_id"))
            .select([
              "post_dive_reviews.id",
              "post_dive_reviews.plan_id",
              "post_dive_reviews.body",
              "post_dive_reviews.updated_at",
              "dives.id as dive_id",
              "dives.dive_number",
              "dives.start_time",
              "dives.max_depth_m",
              "dives.duration_sec",
            ])
            .where("post_dive_reviews.user_id", "=", student.id)
            .where("post_dive_reviews.plan_id", "in", dives.map((d) => d.planId!))
            .orderBy("post_dive_reviews.updated_at")
            .execute()
        : [];
    const entries = dives.flatMap((d) =>
      reviews
        .filter((r) => r.plan_id === d.planId)
        .map((r) => {
          const body = JSON.parse(r.body) as { triageLevel?: "Urgent" | "Monitor" | null; conductBand?: string | null };
          return {
            courseDiveId: d.id,
            sequence: d.sequence,
            label: d.label,
            reviewId: r.id,
            reviewedAt: iso(r.updated_at),
            triageLevel: body.triageLevel ?? null,
            conductBand: body.conductBand ?? null,
            dive:
              r.dive_id == null
                ? null
                : { id: r.dive_id, diveNumber: r.dive_number!, startTime: r.start_time!, maxDepthM: r.max_depth_m!, durationSec: r.duration_sec! },
          };
        }),
    );
    return { student: { userId: student.id, name: fullName(student), email: student.email, status: student.status as "enrolled" }, entries };
  });
}
