// Dive computers and the dives downloaded from them, kept on the account so a
// dive downloaded on one installation shows on every other one. A dive's
// metadata and its profile (the downloaded dive document) travel apart: the
// logbook lists metadata and fetches a profile only when it is opened.

import { z } from "zod";
import { endpoint, idParam, idText, isoTime, lineText } from "./envelope";

const optionalText = (max: number) => lineText(max).nullable().optional();
/** A computer's Bluetooth address (or another stable name of it). */
const addressSchema = lineText(64).min(1);
/** Bytes of a record address in the computer's memory. */
const byteList = z.array(z.number().int().min(0).max(255)).max(16);
const count = z.number().int().min(0).max(Number.MAX_SAFE_INTEGER);

export const deviceAddressSchema = z.object({
  address: addressSchema,
  /** ISO time the address was last seen, or null. */
  lastSeenAt: isoTime.nullable(),
});

/** A dive computer of the account. Times are ISO texts. */
export const deviceSchema = z.object({
  id: z.string(),
  serialNumber: z.string().nullable(),
  name: z.string().nullable(),
  product: z.string().nullable(),
  firmwareVersion: z.string().nullable(),
  addresses: z.array(deviceAddressSchema),
  lastConnectedAt: isoTime.nullable(),
});
export type Device = z.infer<typeof deviceSchema>;

export const putDeviceSchema = z.object({
  address: addressSchema,
  name: lineText(120),
  serialNumber: optionalText(120),
  product: optionalText(120),
  firmwareVersion: optionalText(120),
  /** Epoch milliseconds of this connection. */
  lastConnectedAt: count,
});

export const depthUnitsSchema = z.enum(["meters", "feet", "unknown"]);

/** What a dive is, without its profile: one element of PUT /api/dives. */
export const diveMetadataSchema = z.object({
  deviceId: idParam,
  /** The computer's own id of the dive. */
  manifestId: lineText(64).min(1),
  diveNumber: count,
  /** Epoch seconds. */
  startTime: count,
  endTime: count.nullable(),
  durationSec: count,
  maxDepthM: z.number().min(0).max(10_000),
  avgDepthM: z.number().min(0).max(10_000).nullable(),
  depthUnits: depthUnitsSchema,
  computerMode: lineText(60).nullable(),
  recordAddressStart: byteList,
  recordAddressEnd: byteList,
  manifestVersion: count,
  cnsPercent: z.number().min(0).max(10_000).nullable().optional(),
  sampleCount: count.nullable().optional(),
  sampleRateSec: z.number().min(0).max(86_400).nullable().optional(),
});
export type DiveMetadata = z.infer<typeof diveMetadataSchema>;

/** Largest number of dives in one PUT /api/dives. */
export const MAX_DIVES_PER_PUT = 500;

export const diveRecordSchema = diveMetadataSchema.extend({
  id: z.string(),
  cnsPercent: z.number().nullable(),
  sampleCount: z.number().nullable(),
  sampleRateSec: z.number().nullable(),
  /** The account holds the dive's profile. */
  hasProfile: z.boolean(),
  updatedAt: isoTime,
});
export type DiveRecord = z.infer<typeof diveRecordSchema>;

/** Largest page of GET /api/dives. */
export const MAX_DIVE_PAGE = 500;

export const divePageQuerySchema = z.object({
  limit: z.coerce.number().int().min(1).max(MAX_DIVE_PAGE).optional(),
  cursor: idText(200).min(1).optional(),
  /** Epoch milliseconds: only dives changed at or after it. */
  updatedSince: z.coerce.number().int().min(0).optional(),
});

/** A downloaded dive document: header values, samples, end-of-dive values and events. */
export const diveProfileSchema = z.looseObject({
  opening: z.record(z.string(), z.unknown()),
  samples: z.array(z.unknown()),
  closing: z.record(z.string(), z.unknown()),
  events: z.array(z.unknown()),
});
export type DiveProfile = z.infer<typeof diveProfileSchema>;

export const diveEndpoints = {
  listDevices: endpoint({ method: "GET", path: "/api/devices", auth: true, answer: z.array(deviceSchema) }),
  putDevice: endpoint({ method: "PUT", path: "/api/devices", auth: true, body: putDeviceSchema, answer: deviceSchema }),
  /** "?force=true" also deletes the device's dives; without it a device with dives answers 409 "conflict". */
  deleteDevice: endpoint({
    method: "DELETE",
    path: "/api/devices/:id",
    auth: true,
    params: z.object({ id: idParam }),
    query: z.object({ force: z.enum(["true", "false"]).optional() }),
    answer: null,
  }),
  listDives: endpoint({
    method: "GET",
    path: "/api/dives",
    auth: true,
    query: divePageQuerySchema,
    answer: z.object({ dives: z.array(diveRecordSchema), nextCursor: z.string().nullable() }),
  }),
  putDives: endpoint({
    method: "PUT",
    path: "/api/dives",
    auth: true,
    body: z.array(diveMetadataSchema).max(MAX_DIVES_PER_PUT),
    answer: z.array(diveRecordSchema),
  }),
  getProfile: endpoint({
    method: "GET",
    path: "/api/dives/:id/profile",
    auth: true,
    params: z.object({ id: idParam }),
    answer: diveProfileSchema,
  }),
  putProfile: endpoint({
    method: "PUT",
    path: "/api/dives/:id/profile",
    auth: true,
    params: z.object({ id: idParam }),
    body: diveProfileSchema,
    answer: null,
  }),
  deleteDive: endpoint({
    method: "DELETE",
    path: "/api/dives/:id",
    auth: true,
    params: z.object({ id: idParam }),
    answer: null,
  }),
} as const;
