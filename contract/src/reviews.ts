// Post-dive reviews: the plans that may be reviewed, each with the recorded
// dives that may be its dive, and the diver's saved questionnaire answers.

import { z } from "zod";
import { endpoint, idParam, isoTime, lineText } from "./envelope";

/** A recorded dive that may be a plan's dive. */
export const suggestedDiveSchema = z.object({
  id: z.string(),
  diveNumber: z.number(),
  /** Epoch seconds. */
  startTime: z.number(),
  maxDepthM: z.number(),
  durationSec: z.number(),
  computerMode: z.string().nullable(),
  cnsPercent: z.number().nullable(),
  sampleRateSec: z.number().nullable(),
  hasProfile: z.boolean(),
});

/** A plan whose planned time has passed, with the user's dives around that time, closest first. */
export const reviewCandidateSchema = z.object({
  planId: z.string(),
  /** The plan's id in the planner that made it. */
  localPlanId: z.string().nullable(),
  name: z.string(),
  /** "YYYY-MM-DD" and "HH:MM" as planned, where the diver was; "" when not set. */
  date: z.string(),
  time: z.string(),
  maxDepthM: z.number().nullable(),
  runtimeMin: z.number().nullable(),
  ccr: z.boolean(),
  suggestions: z.array(z.object({ dive: suggestedDiveSchema })),
});
export type ReviewCandidate = z.infer<typeof reviewCandidateSchema>;

/** The dive a review is about, as the review screen names it. */
export const diveRefSchema = z.object({
  diveNumber: z.number().nullable().optional(),
  startTime: z.number().nullable().optional(),
  maxDepthM: z.number().nullable().optional(),
  durationMin: z.number().nullable().optional(),
  computerModel: lineText(120).nullable().optional(),
});

/** One question's answer. */
export const reviewAnswerSchema = z.object({
  value: z.union([z.number(), z.boolean(), z.string().max(2000), z.null()]),
  source: z.enum(["diver", "derived", "carried"]),
  confidence: z.number().min(0).max(1).optional(),
  basis: z.string().max(500).optional(),
  corrected: z.boolean().optional(),
  severity: z.string().max(40).optional(),
  note: z.string().max(2000).optional(),
});

export const saveReviewSchema = z.object({
  planId: idParam,
  diveId: idParam.nullable(),
  diveRef: diveRefSchema,
  questionnaireVersion: z.string().min(1).max(20),
  /** Answers by question id; a key the diver cleared is sent as null. */
  responses: z.record(z.string().max(64), reviewAnswerSchema.nullable()).refine((r) => Object.keys(r).length <= 200, "At most 200 answers."),
  conductScore: z.number().min(0).max(100).nullable(),
  conductBand: z.enum(["Conservative", "Moderate", "Provocative"]).nullable(),
  triageLevel: z.enum(["Urgent", "Monitor"]).nullable(),
});

export const savedReviewSchema = saveReviewSchema.extend({ id: z.string(), updatedAt: isoTime });
export type SavedReview = z.infer<typeof savedReviewSchema>;

export const reviewEndpoints = {
  candidates: endpoint({ method: "GET", path: "/api/plans/candidates", auth: true, answer: z.array(reviewCandidateSchema) }),
  list: endpoint({ method: "GET", path: "/api/post-dive-reviews", auth: true, answer: z.array(savedReviewSchema) }),
  /** One review per plan and dive: saving again replaces it. */
  save: endpoint({ method: "POST", path: "/api/post-dive-reviews", auth: true, body: saveReviewSchema, answer: savedReviewSchema }),
} as const;
