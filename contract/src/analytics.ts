// Usage analytics and session replay. The page sends events in batches and
// replay recordings in chunks; neither needs a sign-in (an anonymous visitor
// is counted too), and a signed-in page adds its bearer token so the service
// can tell whose events they are. Bodies above a kilobyte may arrive gzipped
// ("Content-Encoding: gzip"); beacons sent while the page hides arrive as
// text/plain, the only kind a beacon can send without asking first.

import { z } from "zod";
import { endpoint, isoTime, lineText } from "./envelope";

/** Largest number of events in one batch. */
export const ANALYTICS_BATCH_SIZE = 25;
/** A body longer than this is gzipped where the page can. */
export const ANALYTICS_GZIP_THRESHOLD = 1024;
/** Largest (decompressed) body of an event batch, bytes. */
export const ANALYTICS_EVENTS_BODY_LIMIT = 256 * 1024;
/** Largest (decompressed) body of a replay chunk, bytes. */
export const ANALYTICS_REPLAY_BODY_LIMIT = 1024 * 1024;

const id = lineText(64).min(1);
const size = z.object({ width: z.number().int().min(0).max(100_000), height: z.number().int().min(0).max(100_000) });

function jsonWithin(max: number) {
  return (value: unknown) => JSON.stringify(value ?? null).length <= max;
}

export const deviceClassSchema = z.enum(["mobile", "tablet", "desktop"]);
export type DeviceClass = z.infer<typeof deviceClassSchema>;

export const analyticsContextSchema = z.object({
  library: z.object({ name: z.string().max(64), version: z.string().max(32) }),
  app: z.object({ name: z.string().max(64), version: z.string().max(32) }),
  platform: z.string().max(32),
  device: deviceClassSchema,
  /** Rounded down to hundreds of pixels. */
  screen: size,
  viewport: size,
  timeZone: z.string().max(64),
  page: z.object({ path: z.string().max(2048), title: z.string().max(255) }),
  /** "utm_*" query values and "ref". */
  campaign: z.record(z.string().max(40), z.string().max(200)).refine((c) => Object.keys(c).length <= 10, "At most 10 campaign values."),
});
export type AnalyticsContext = z.infer<typeof analyticsContextSchema>;

export const analyticsEventTypeSchema = z.enum(["page", "click", "track", "identify"]);
export type AnalyticsEventType = z.infer<typeof analyticsEventTypeSchema>;

export const analyticsEventSchema = z.object({
  /** Unique per event: a batch sent twice is stored once. */
  id,
  type: analyticsEventTypeSchema,
  name: lineText(200).min(1),
  timestamp: isoTime,
  anonymousId: id,
  userId: id.nullable(),
  sessionId: id,
  /** Position of the event in its session. */
  seq: z.number().int().min(0),
  properties: z.record(z.string().max(64), z.unknown()).refine(jsonWithin(4096), "At most 4096 characters of properties."),
  context: analyticsContextSchema,
});
export type AnalyticsEvent = z.infer<typeof analyticsEventSchema>;

export const analyticsBatchSchema = z.object({
  sentAt: isoTime,
  events: z.array(analyticsEventSchema).min(1).max(ANALYTICS_BATCH_SIZE),
});
export type AnalyticsBatch = z.infer<typeof analyticsBatchSchema>;

export const replayChunkSchema = z.object({
  sessionId: id,
  anonymousId: id,
  userId: id.nullable(),
  /** Position of the chunk in its session's recording. */
  seq: z.number().int().min(0),
  sentAt: isoTime,
  /** The recorder's events, as it wrote them. */
  events: z.array(z.unknown()).min(1).max(10_000),
});
export type ReplayChunk = z.infer<typeof replayChunkSchema>;

export const analyticsEndpoints = {
  events: endpoint({ method: "POST", path: "/i/e", auth: false, body: analyticsBatchSchema, answer: null }),
  replay: endpoint({ method: "POST", path: "/i/r", auth: false, body: replayChunkSchema, answer: null }),
} as const;
