// Courses. The instructor may change a course, its dives and its roster;
// a student sees a course they were invited to or enrolled in once it is
// published (an invitation shows it whatever its state), and may accept an
// invitation or leave. Anyone else is told the course does not exist.

import { randomUUID } from "node:crypto";
import { type CourseDetail, courseEndpoints } from "@quorvane/contract";
import { emailKey } from "../auth/accounts";
import { iso } from "../clock";
import type { Services } from "../context";
import type { CoursesTable } from "../db/schema";
import { ApiError, type Caller, type makeRoute, notFound } from "../http";
import { notify } from "../notifications/routes";

type Route = ReturnType<typeof makeRoute>;

const courseNotFound = () => notFound("That course");
const fullName = (u: { first_name: string; last_name: string }) => `${u.first_name} ${u.last_name}`.trim();

export function registerCourseRoutes(route: Route, s: Services): void {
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

  async function summary(course: CoursesTable, role: "instructor" | "student", viewerStatus: string) {
    const dives = await s.db.selectFrom("course_dives").select(["label", "sequence"]).where("course_id", "=", course.id).orderBy("sequence").execute();
    const students = await s.db
      .selectFrom("course_members")
      .innerJoin("users", "users.id", "course_members.user_id")
      .select(["users.first_name", "users.last_name", "course_members.status"])
      .where("course_members.course_id", "=", course.id)
      .where("course_members.status", "in", ["enrolled", "completed"])
      .execute();
    return {
      id: course.id,
      name: course.name,
      status: course.status as CourseDetail["course"]["status"],
      viewerRole: role,
      viewerStatus,
      diveCount: dives.length,
      divedCount: 0,
      studentCount: students.length,
      studentNames: role === "instructor" ? students.map(fullName) : [],
      certification: course.certification,
      agency: course.agency,
      description: course.description,
      startsOn: course.starts_on,
      nextLabel: dives[0]?.label ?? null,
      updatedAt: iso(course.updated_at),
    };
  }

  async function detail(courseId: string, caller: Caller, evenDraft = false): Promise<CourseDetail> {
    const { course, role, status } = await viewable(courseId, caller, evenDraft);
    const dives = await s.db.selectFrom("course_dives").selectAll().where("course_id", "=", course.id).orderBy("sequence").execute();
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
      course: await summary(course, role, status),
      dives: dives.map((d) => ({ id: d.id, sequence: d.sequence, label: d.label, planId: d.plan_id })),
      students: students.map((m) => ({ userId: m.id, name: fullName(m), email: m.email, status: m.status as "invited" })),
    };
  }

  const touch = (courseId: string) => s.db.updateTable("courses").set({ updated_at: s.clock.now() }).where("id", "=", courseId).execute();

  async function appendDive(courseId: string, label: string | null, planId: string | null = null) {
    const last = await s.db
      .selectFrom("course_dives")
      .select((eb) => eb.fn.max<number>("sequence").as("n"))
      .where("course_id", "=", courseId)
      .executeTakeFirst();
    const sequence = Number(last?.n ?? 0) + 1;
    if (sequence > 40) throw new ApiError(400, "invalid_request", "A course has at most 40 dives.");
    await s.db
      .insertInto("course_dives")
      .values({ id: randomUUID(), course_id: courseId, sequence, label: label ?? `Dive ${sequence}`, plan_id: planId, created_at: s.clock.now() })
      .execute();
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
      ...own.map((c) => summary(c, "instructor", "enrolled")),
      ...visible.map(({ member_status, ...c }) => summary(c, "student", member_status)),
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
      await trx
        .insertInto("course_dives")
        .values(Array.from({ length: body.diveCount }, (_, i) => ({ id: randomUUID(), course_id: id, sequence: i + 1, label: `Dive ${i + 1}`, plan_id: null, created_at: now })))
        .execute();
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
    await s.db.updateTable("courses").set(set).where("id", "=", params.id).execute();
    return detail(params.id, caller);
  });

  route(courseEndpoints.addDive, async ({ caller, params, body }) => {
    await taught(params.id, caller);
    await appendDive(params.id, body?.label ?? null);
    return detail(params.id, caller);
  });

  route(courseEndpoints.duplicateDive, async ({ caller, params }) => {
    await taught(params.id, caller);
    const dive = await s.db.selectFrom("course_dives").selectAll().where("id", "=", params.diveId).where("course_id", "=", params.id).executeTakeFirst();
    if (!dive) throw notFound("That course dive");
    await appendDive(params.id, `${dive.label} (copy)`.slice(0, 80));
    return detail(params.id, caller);
  });

  route(courseEndpoints.diveFromPlan, async ({ caller, params, body }) => {
    await taught(params.id, caller);
    const plan = await s.db.selectFrom("plans").selectAll().where("id", "=", body.planId).where("owner_id", "=", caller.user.id).executeTakeFirst();
    if (!plan) throw notFound("That plan");
    // The plan is copied: the instructor's own plan stays as it is.
    const now = s.clock.now();
    const copy = { ...plan, id: randomUUID(), status: "draft", created_at: now, updated_at: now };
    await s.db.transaction().execute(async (trx) => {
      await trx.insertInto("plans").values(copy).execute();
      await trx
        .insertInto("plan_members")
        .values({ plan_id: copy.id, user_id: caller.user.id, role: "owner", settings: null, ready: 0, ready_at: null, created_at: now })
        .execute();
    });
    await appendDive(params.id, plan.name.slice(0, 80) || null, copy.id);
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
    await touch(course.id);
    if (self) {
      await notify(s, s.db, course.instructor_id, "courseRemoved", { courseId: course.id, courseName: course.name, studentName: fullName(member), withdrewSelf: true });
    } else {
      await notify(s, s.db, member.id, "courseRemoved", { courseId: course.id, courseName: course.name, withdrewSelf: false });
    }
  });
}
