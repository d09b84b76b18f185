// Courses: a named sequence of dives with a roster. The instructor shapes it;
// enrolled students see it once it is published.

import { z } from "zod";
import { emailSchema, endpoint, idParam, isoTime, nameText, plainText } from "./envelope";

export const COURSE_LIMITS = { name: 120, diveLabel: 80, description: 2000, minDives: 1, maxDives: 40 } as const;

export const courseStatusSchema = z.enum(["draft", "active", "completed", "archived"]);
export const enrolmentStatusSchema = z.enum(["invited", "enrolled", "completed", "withdrawn"]);

export const courseSummarySchema = z.object({
  id: z.string(),
  name: z.string(),
  status: courseStatusSchema,
  viewerRole: z.enum(["instructor", "student"]),
  viewerStatus: z.string(),
  diveCount: z.number().int(),
  divedCount: z.number().int(),
  studentCount: z.number().int(),
  studentNames: z.array(z.string()),
  certification: z.string().nullable(),
  agency: z.string().nullable(),
  description: z.string().nullable(),
  startsOn: z.string().nullable(),
  nextLabel: z.string().nullable(),
  updatedAt: z.string(),
});
export type CourseSummaryRecord = z.infer<typeof courseSummarySchema>;

export const courseDiveSchema = z.object({
  id: z.string(),
  sequence: z.number().int(),
  label: z.string(),
  /** The course dive's plan: the instructor's, shared with the enrolled students once the course is published. */
  planId: z.string().nullable(),
  /** The instructor has laid the plan out (its payload is stored). */
  configured: z.boolean(),
  /** The plan's planned time (epoch ms), or null. */
  plannedAt: z.number().nullable(),
});
export type CourseDive = z.infer<typeof courseDiveSchema>;

/** How long after its planned time a course dive counts as dived. */
export const DIVED_AFTER_MS = 3_600_000;

export type CourseDiveState = "reviewed" | "dived" | "next" | "unconfigured" | null;

/**
 * A student's progress through the course's dives: "reviewed" when they saved
 * a post-dive review of its plan, "dived" when its planned time is more than
 * an hour past, "next" for the first configured dive after the last one done,
 * "unconfigured" while the instructor has not laid it out.
 */
export function courseDiveStates(dives: readonly Pick<CourseDive, "planId" | "configured" | "plannedAt">[], reviewedPlanIds: ReadonlySet<string>, now: number): CourseDiveState[] {
  const done = dives.map((d): CourseDiveState => {
    if (d.planId !== null && reviewedPlanIds.has(d.planId)) return "reviewed";
    if (d.configured && d.plannedAt !== null && d.plannedAt + DIVED_AFTER_MS < now) return "dived";
    return d.configured ? null : "unconfigured";
  });
  let lastDone = -1;
  done.forEach((s, i) => {
    if (s === "reviewed" || s === "dived") lastDone = i;
  });
  const next = dives.findIndex((d, i) => i > lastDone && d.configured && done[i] === null);
  if (next >= 0) done[next] = "next";
  return done;
}

export const courseStudentSchema = z.object({
  userId: z.string(),
  name: z.string(),
  email: z.string(),
  status: enrolmentStatusSchema,
});

export const courseDetailSchema = z.object({
  course: courseSummarySchema,
  dives: z.array(courseDiveSchema),
  /** The roster; empty for a student. */
  students: z.array(courseStudentSchema),
});
export type CourseDetail = z.infer<typeof courseDetailSchema>;

/** One of a student's post-dive reviews of a course dive's plan, with the recorded dive it is about. */
export const studentRecordEntrySchema = z.object({
  courseDiveId: z.string(),
  sequence: z.number().int(),
  label: z.string(),
  reviewId: z.string(),
  reviewedAt: isoTime,
  triageLevel: z.enum(["Urgent", "Monitor"]).nullable(),
  conductBand: z.string().nullable(),
  dive: z
    .object({ id: z.string(), diveNumber: z.number(), startTime: z.number(), maxDepthM: z.number(), durationSec: z.number() })
    .nullable(),
});

export const studentRecordSchema = z.object({
  student: courseStudentSchema,
  /** In course order; empty unless the student is enrolled. */
  entries: z.array(studentRecordEntrySchema),
});
export type StudentRecord = z.infer<typeof studentRecordSchema>;

const optionalText = (max: number) => plainText(max).nullish();
const startsOn = z.string().regex(/^\d{4}-\d{2}-\d{2}$/).nullish();
const courseParams = z.object({ id: idParam });
const diveParams = z.object({ id: idParam, diveId: idParam });

export const courseEndpoints = {
  list: endpoint({ method: "GET", path: "/api/courses", auth: true, answer: z.array(courseSummarySchema) }),
  create: endpoint({
    method: "POST",
    path: "/api/courses",
    auth: true,
    status: 201,
    body: z.strictObject({
      name: nameText(COURSE_LIMITS.name),
      certification: optionalText(120),
      agency: optionalText(120),
      startsOn,
      description: optionalText(COURSE_LIMITS.description),
      diveCount: z.number().int().min(COURSE_LIMITS.minDives).max(COURSE_LIMITS.maxDives),
    }),
    answer: courseDetailSchema,
  }),
  get: endpoint({ method: "GET", path: "/api/courses/:id", auth: true, params: courseParams, answer: courseDetailSchema }),
  update: endpoint({
    method: "PATCH",
    path: "/api/courses/:id",
    auth: true,
    params: courseParams,
    body: z.strictObject({
      name: nameText(COURSE_LIMITS.name).optional(),
      certification: optionalText(120),
      agency: optionalText(120),
      startsOn,
      description: optionalText(COURSE_LIMITS.description),
      status: courseStatusSchema.optional(),
    }),
    answer: courseDetailSchema,
  }),
  addDive: endpoint({
    method: "POST",
    path: "/api/courses/:id/dives",
    auth: true,
    params: courseParams,
    body: z.strictObject({ label: nameText(COURSE_LIMITS.diveLabel).optional() }).optional(),
    answer: courseDetailSchema,
  }),
  duplicateDive: endpoint({ method: "POST", path: "/api/courses/:id/dives/:diveId/duplicate", auth: true, params: diveParams, answer: courseDetailSchema }),
  diveFromPlan: endpoint({
    method: "POST",
    path: "/api/courses/:id/dives/from-plan",
    auth: true,
    params: courseParams,
    body: z.strictObject({ planId: idParam }),
    answer: courseDetailSchema,
  }),
  removeDive: endpoint({ method: "DELETE", path: "/api/courses/:id/dives/:diveId", auth: true, params: diveParams, answer: courseDetailSchema }),
  addMember: endpoint({
    method: "POST",
    path: "/api/courses/:id/members",
    auth: true,
    params: courseParams,
    body: z.strictObject({ email: emailSchema }),
    answer: courseDetailSchema,
  }),
  acceptMine: endpoint({ method: "POST", path: "/api/courses/:id/members/me/accept", auth: true, params: courseParams, answer: courseDetailSchema }),
  /** The instructor removes a student; a student removes themself (declines or leaves). */
  removeMember: endpoint({
    method: "DELETE",
    path: "/api/courses/:id/members/:userId",
    auth: true,
    params: z.object({ id: idParam, userId: idParam }),
    answer: null,
  }),
  /** A student's course-linked dives and reviews: for the instructor, or the student themself. */
  studentRecord: endpoint({
    method: "GET",
    path: "/api/courses/:id/students/:userId",
    auth: true,
    params: z.object({ id: idParam, userId: idParam }),
    answer: studentRecordSchema,
  }),
} as const;
