// Plans kept on the account: the owner's stored plan record (the payload),
// the configuration shared with the dive team, and each member's own
// settings and readiness.

import { z } from "zod";
import { emailSchema, endpoint, idParam, idText, isoTime, lineText, nameText } from "./envelope";

export const planStatusSchema = z.enum(["draft", "finalized", "completed"]);
export const memberRoleSchema = z.enum(["owner", "diver", "surfaceSupport", "observer"]);
export type MemberRole = z.infer<typeof memberRoleSchema>;

/** Largest stored JSON text of one payload, shared configuration or member settings. */
export const MAX_PLAN_JSON_BYTES = 1 << 20;

function jsonSizeWithin(value: unknown): boolean {
  return new TextEncoder().encode(JSON.stringify(value ?? null)).length <= MAX_PLAN_JSON_BYTES;
}
const sizeMessage = `At most ${MAX_PLAN_JSON_BYTES} bytes of JSON.`;

/**
 * The planner's plan record as stored: `format` 1 and the plan without its
 * course fields. Only the members every reader relies on are checked; the
 * rest belongs to the planner and is kept as sent.
 */
export const readablePlanPayloadSchema = z.looseObject({
  format: z.literal(1),
  plan: z.looseObject({
    id: idText(200).min(1),
    meta: z.looseObject({}),
    levels: z.array(z.unknown()),
    gasMixes: z.array(z.unknown()),
    config: z.looseObject({}),
    variations: z.array(z.unknown()).optional(),
  }),
});
export const planPayloadSchema = readablePlanPayloadSchema.refine(jsonSizeWithin, sizeMessage);

const minutes = z.number().min(0).max(1440);
const depth = z.number().min(0).max(350);
const text = (max: number) => z.string().max(max);

export const sharedLevelSchema = z.looseObject({
  depthM: z.number().min(0.1).max(350),
  bottomTimeMin: z.number().int().min(1).max(1440),
});

export const operationSchema = z.strictObject({
  sites: z
    .array(z.strictObject({ id: idText(40), name: lineText(80), note: text(500).optional() }))
    .max(20),
  assignments: z.record(
    idText(64),
    z.strictObject({
      role: z.enum(["deep", "support", "safety", "surface"]),
      label: lineText(40).optional(),
      kit: z.strictObject({ circuit: z.enum(["ccr", "oc"]), unit: text(60) }),
      carries: z
        .array(
          z.strictObject({
            gas: text(24),
            cylinderL: z.number().min(0).max(50),
            purpose: z.enum(["own", "support", "stage"]),
          }),
        )
        .max(12),
      siteId: idText(40).nullable(),
      entryOffsetMin: minutes,
      levels: z.array(sharedLevelSchema).max(10).optional(),
      handoffs: z
        .array(z.strictObject({ withUserId: idText(64), atMin: minutes, depthM: depth, note: text(200) }))
        .max(20)
        .optional(),
    }),
  ),
  objectives: z
    .array(
      z.strictObject({
        id: idText(40),
        title: lineText(120),
        detail: text(500).optional(),
        depthM: depth.optional(),
        fromMin: minutes,
        toMin: minutes,
        assigneeIds: z.array(idText(64)).max(100),
        siteId: idText(40).nullable(),
      }),
    )
    .max(50),
});

/**
 * A level of the shared dive as the planner holds it. The planner accepts any
 * bottom time from 0 and any depth; its own checks and the engine judge them,
 * so a plan the planner can compute is never refused here (the operation's
 * own levels above keep the operation editor's limits).
 */
export const sharedDiveLevelSchema = z.looseObject({
  depthM: z.number().min(0),
  bottomTimeMin: z.number().min(0),
});

const sharedConfigObject = z.strictObject({
  levels: z.array(sharedDiveLevelSchema).max(100),
  config: z.looseObject({}),
  operation: operationSchema.nullable(),
});
export const sharedConfigSchema = sharedConfigObject.refine(jsonSizeWithin, sizeMessage);
/** The members of the shared configuration a request changes. */
export const sharedConfigChangeSchema = sharedConfigObject.partial().refine(jsonSizeWithin, sizeMessage);
export type SharedConfig = z.infer<typeof sharedConfigSchema>;

/** A member's own settings against the shared dive: their gases. */
export const memberSettingsSchema = z
  .looseObject({ gases: z.array(z.looseObject({})).max(40) })
  .refine(jsonSizeWithin, sizeMessage);

const plannedAtSchema = z.number().int().min(-8.64e15).max(8.64e15).nullable();

export const planSummarySchema = z.object({
  id: z.string(),
  name: z.string(),
  role: memberRoleSchema,
  status: planStatusSchema,
  plannedAt: plannedAtSchema,
  courseId: z.string().nullable(),
  courseName: z.string().nullable(),
  courseSequence: z.number().nullable(),
  updatedAt: isoTime,
});

/** One entry of GET /api/plans. */
export type PlanSummaryEntry = z.infer<typeof planSummarySchema>;

export const planSchema = planSummarySchema.extend({
  payload: z.unknown().nullable(),
  sharedConfig: z.object({
    levels: z.array(z.unknown()),
    config: z.record(z.string(), z.unknown()),
    operation: z.unknown().nullable(),
  }),
  createdAt: isoTime,
  /** GET /api/plans/{id} only: the caller's own member settings, or null when they set none. */
  mySettings: z.record(z.string(), z.unknown()).nullable().optional(),
});
export type Plan = z.infer<typeof planSchema>;

export const planMemberSchema = z.object({
  userId: z.string(),
  firstName: z.string(),
  lastName: z.string(),
  email: z.string(),
  role: memberRoleSchema,
  hasSettings: z.boolean(),
  ready: z.boolean(),
  readyAt: isoTime.nullable(),
});

/** One row of a member's schedule in the team answer. */
export const teamStepSchema = z.object({
  timeMin: z.number(),
  depthM: z.number(),
  ceilingM: z.number(),
  gas: z.string(),
  ppo2: z.number().nullable(),
  mode: z.enum(["OC", "CC"]),
  stepType: z.enum(["Descent", "Level", "Stop", "Ascent", "GasSwitch", "SetpointSwitch"]),
});
export type TeamStep = z.infer<typeof teamStepSchema>;

export const teamMemberSchema = z.object({
  userId: z.string(),
  firstName: z.string(),
  lastName: z.string(),
  role: memberRoleSchema,
  hasSettings: z.boolean(),
  /** Why the member's plan could not be computed, else null. */
  error: z.string().nullable(),
  gases: z.array(z.object({ o2Percent: z.number(), hePercent: z.number() })),
  summary: z.object({ ttsMin: z.number(), totalRuntimeMin: z.number(), firstStopDepthM: z.number().nullable() }).nullable(),
  steps: z.array(teamStepSchema).nullable(),
  /** The member's place on the operation clock, when an operation exists. */
  operation: z.object({ surfaceMin: z.number().nullable() }).nullable(),
});
export type TeamMember = z.infer<typeof teamMemberSchema>;

/** GET /api/plans/{id}/team: every member's schedule as the service computed it. */
export const teamSchema = z.object({
  configured: z.boolean(),
  members: z.array(teamMemberSchema),
  conservativeUserId: z.string().nullable(),
  mergedStops: z.array(z.object({ depthM: z.number(), durationMin: z.number() })),
  operation: z.object({ operationEndMin: z.number().nullable(), lastOutUserId: z.string().nullable() }).nullable(),
});
export type Team = z.infer<typeof teamSchema>;

export const inviteRoleSchema = memberRoleSchema.exclude(["owner"]);

export const planInviteRecordSchema = z.object({
  id: z.string(),
  email: z.string(),
  role: inviteRoleSchema,
  createdAt: isoTime,
});
export type PlanInviteRecord = z.infer<typeof planInviteRecordSchema>;

const planName = nameText(200);

/**
 * The header of a plan creation that names it: sent again with the same key
 * (after an answer that never arrived), the creation answers the plan that
 * key made instead of making another. The app uses its own id of the plan.
 */
export const IDEMPOTENCY_KEY_HEADER = "Idempotency-Key";
export const idempotencyKeySchema = z
  .string()
  .regex(/^[\x21-\x7e]{1,200}$/, `${IDEMPOTENCY_KEY_HEADER} takes 1 to 200 visible ASCII characters.`);
const planParams = z.strictObject({ id: idParam });
const memberParams = z.strictObject({ id: idParam, userId: idParam });
const inviteParams = z.strictObject({ id: idParam, inviteId: idParam });

export const planEndpoints = {
  list: endpoint({ method: "GET", path: "/api/plans", auth: true, answer: z.array(planSummarySchema) }),
  create: endpoint({
    method: "POST",
    path: "/api/plans",
    auth: true,
    status: 201,
    body: z.strictObject({
      name: planName,
      payload: planPayloadSchema.nullish(),
      sharedConfig: sharedConfigChangeSchema.nullish(),
      invites: z
        .array(z.strictObject({ email: emailSchema, role: inviteRoleSchema }))
        .max(50)
        .optional(),
      status: planStatusSchema.optional(),
      plannedAt: plannedAtSchema.optional(),
    }),
    answer: planSchema,
  }),
  get: endpoint({ method: "GET", path: "/api/plans/:id", auth: true, params: planParams, answer: planSchema }),
  update: endpoint({
    method: "PATCH",
    path: "/api/plans/:id",
    auth: true,
    params: planParams,
    body: z.strictObject({
      name: planName.optional(),
      payload: planPayloadSchema.nullish(),
      status: planStatusSchema.optional(),
      plannedAt: plannedAtSchema.optional(),
    }),
    answer: planSchema,
  }),
  remove: endpoint({ method: "DELETE", path: "/api/plans/:id", auth: true, params: planParams, answer: null }),
  updateSharedConfig: endpoint({
    method: "PATCH",
    path: "/api/plans/:id/shared-config",
    auth: true,
    params: planParams,
    body: sharedConfigChangeSchema,
    answer: planSchema,
  }),
  putMySettings: endpoint({
    method: "PUT",
    path: "/api/plans/:id/members/me/settings",
    auth: true,
    params: planParams,
    body: memberSettingsSchema,
    answer: planMemberSchema,
  }),
  putMyReadiness: endpoint({
    method: "PUT",
    path: "/api/plans/:id/members/me/readiness",
    auth: true,
    params: planParams,
    body: z.strictObject({ ready: z.boolean() }),
    answer: planMemberSchema,
  }),
  members: endpoint({
    method: "GET",
    path: "/api/plans/:id/members",
    auth: true,
    params: planParams,
    answer: z.array(planMemberSchema),
  }),
  team: endpoint({ method: "GET", path: "/api/plans/:id/team", auth: true, params: planParams, answer: teamSchema }),
  invites: endpoint({
    method: "GET",
    path: "/api/plans/:id/invites",
    auth: true,
    params: planParams,
    answer: z.array(planInviteRecordSchema),
  }),
  invite: endpoint({
    method: "POST",
    path: "/api/plans/:id/invites",
    auth: true,
    status: 201,
    params: planParams,
    body: z.strictObject({ email: emailSchema, role: inviteRoleSchema }),
    answer: planInviteRecordSchema,
  }),
  revokeInvite: endpoint({ method: "DELETE", path: "/api/plans/:id/invites/:inviteId", auth: true, params: inviteParams, answer: null }),
  updateMember: endpoint({
    method: "PATCH",
    path: "/api/plans/:id/members/:userId",
    auth: true,
    params: memberParams,
    body: z.strictObject({ role: inviteRoleSchema }),
    answer: planMemberSchema,
  }),
  removeMember: endpoint({ method: "DELETE", path: "/api/plans/:id/members/:userId", auth: true, params: memberParams, answer: null }),
  acceptInvite: endpoint({
    method: "POST",
    path: "/api/invites/accept",
    auth: true,
    body: z.strictObject({ token: idText(200).min(1) }),
    answer: z.object({ planId: z.string() }),
  }),
} as const;
