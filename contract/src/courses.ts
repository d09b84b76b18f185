// Courses: a named sequence of dives with a roster. The instructor shapes it;
// enrolled students see it once it is published.

import { z } from "zod";
import { emailSchema, endpoint, idParam } from "./envelope";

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
  /** The course dive's plan, once the instructor configured one. */
  planId: z.string().nullable(),
});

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

const optionalText = (max: number) => z.string().trim().max(max).nullish();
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
      name: z.string().trim().min(1).max(COURSE_LIMITS.name),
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
      name: z.string().trim().min(1).max(COURSE_LIMITS.name).optional(),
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
    body: z.strictObject({ label: z.string().trim().min(1).max(COURSE_LIMITS.diveLabel).optional() }).optional(),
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
} as const;
