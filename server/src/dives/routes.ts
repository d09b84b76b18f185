// Dive computers and dives of the account. Every row is reached through its
// owner: another user's device or dive answers 404 exactly like one that does
// not exist. A dive is one per (device, the computer's own dive id), so an
// upload sent twice updates the same dive.

import { randomUUID } from "node:crypto";
import { type Device, type DiveMetadata, type DiveProfile, type DiveRecord, diveEndpoints, idParam, MAX_DIVE_PAGE } from "@quorvane/contract";
import { iso } from "../clock";
import type { Services } from "../context";
import type { Db } from "../db/database";
import type { DevicesTable, DivesTable } from "../db/schema";
import { ApiError, type makeRoute, notFound } from "../http";

type Route = ReturnType<typeof makeRoute>;

interface StoredAddress {
  address: string;
  lastSeenAt: number | null;
}

export interface DiveRouteOptions {
  /** A smaller page size than asked for (tests force small pages), or null. */
  pageSize?: () => number | null;
}

function addressesOf(row: DevicesTable): StoredAddress[] {
  return JSON.parse(row.addresses) as StoredAddress[];
}

function deviceRecord(row: DevicesTable): Device {
  return {
    id: row.id,
    serialNumber: row.serial_number,
    name: row.name,
    product: row.product,
    firmwareVersion: row.firmware_version,
    addresses: addressesOf(row).map((a) => ({ address: a.address, lastSeenAt: a.lastSeenAt === null ? null : iso(a.lastSeenAt) })),
    lastConnectedAt: row.last_connected_at === null ? null : iso(row.last_connected_at),
  };
}

function diveRecord(row: DivesTable): DiveRecord {
  return {
    id: row.id,
    deviceId: row.device_id,
    manifestId: row.manifest_id,
    diveNumber: row.dive_number,
    startTime: row.start_time,
    endTime: row.end_time,
    durationSec: row.duration_sec,
    maxDepthM: row.max_depth_m,
    avgDepthM: row.avg_depth_m,
    depthUnits: row.depth_units as DiveRecord["depthUnits"],
    computerMode: row.computer_mode,
    recordAddressStart: JSON.parse(row.record_address_start) as number[],
    recordAddressEnd: JSON.parse(row.record_address_end) as number[],
    manifestVersion: row.manifest_version,
    cnsPercent: row.cns_percent,
    sampleCount: row.sample_count,
    sampleRateSec: row.sample_rate_sec,
    hasProfile: row.profile !== null,
    updatedAt: iso(row.updated_at),
  };
}

/** The metadata columns of a dive; values the upload leaves out keep what is stored. */
function metadataColumns(m: DiveMetadata, existing: DivesTable | undefined) {
  const keep = <T>(value: T | undefined, old: T | null | undefined): T | null => (value === undefined ? (old ?? null) : value);
  return {
    dive_number: m.diveNumber,
    start_time: m.startTime,
    end_time: m.endTime,
    duration_sec: m.durationSec,
    max_depth_m: m.maxDepthM,
    avg_depth_m: m.avgDepthM,
    depth_units: m.depthUnits,
    computer_mode: m.computerMode,
    record_address_start: JSON.stringify(m.recordAddressStart),
    record_address_end: JSON.stringify(m.recordAddressEnd),
    manifest_version: m.manifestVersion,
    cns_percent: keep(m.cnsPercent, existing?.cns_percent),
    sample_count: keep(m.sampleCount, existing?.sample_count),
    sample_rate_sec: keep(m.sampleRateSec, existing?.sample_rate_sec),
  };
}

// A page position: the last dive's change time and id, in the order the
// pages run (change time, then id).
function encodeCursor(row: DivesTable): string {
  return Buffer.from(JSON.stringify([row.updated_at, row.id])).toString("base64url");
}

/** The change time and id a cursor names; only what `encodeCursor` could have made, as both databases compare it. */
function decodeCursor(cursor: string): [number, string] {
  try {
    const value = JSON.parse(Buffer.from(cursor, "base64url").toString("utf8")) as unknown;
    if (Array.isArray(value) && Number.isSafeInteger(value[0]) && idParam.safeParse(value[1]).success) return [value[0] as number, value[1] as string];
  } catch {
    // falls through to the error below
  }
  throw new ApiError(400, "invalid_request", "The request query is not valid: cursor: unknown cursor");
}

async function ownDevice(db: Db, id: string, userId: string): Promise<DevicesTable> {
  const row = await db.selectFrom("devices").selectAll().where("id", "=", id).where("user_id", "=", userId).executeTakeFirst();
  if (!row) throw notFound("That dive computer");
  return row;
}

async function ownDive(db: Db, id: string, userId: string): Promise<DivesTable> {
  const row = await db.selectFrom("dives").selectAll().where("id", "=", id).where("user_id", "=", userId).executeTakeFirst();
  if (!row) throw notFound("That dive");
  return row;
}

export function registerDiveRoutes(route: Route, s: Services, options: DiveRouteOptions = {}): void {
  route(diveEndpoints.listDevices, async ({ caller }) => {
    const rows = await s.db.selectFrom("devices").selectAll().where("user_id", "=", caller.user.id).orderBy("created_at").orderBy("id").execute();
    return rows.map(deviceRecord);
  });

  // The same computer seen again (by address, else by serial number) updates
  // its record; another one gets a new record.
  route(diveEndpoints.putDevice, async ({ caller, body }) => {
    const now = s.clock.now();
    const rows = await s.db.selectFrom("devices").selectAll().where("user_id", "=", caller.user.id).execute();
    const existing =
      rows.find((r) => addressesOf(r).some((a) => a.address === body.address)) ??
      (body.serialNumber ? rows.find((r) => r.serial_number === body.serialNumber) : undefined);
    const given = (value: string | null | undefined, old: string | null) => (value ? value : old);
    if (existing) {
      const addresses = addressesOf(existing).filter((a) => a.address !== body.address);
      addresses.push({ address: body.address, lastSeenAt: body.lastConnectedAt });
      const changes = {
        name: given(body.name, existing.name),
        serial_number: given(body.serialNumber, existing.serial_number),
        product: given(body.product, existing.product),
        firmware_version: given(body.firmwareVersion, existing.firmware_version),
        addresses: JSON.stringify(addresses),
        last_connected_at: body.lastConnectedAt,
        updated_at: now,
      };
      await s.db.updateTable("devices").set(changes).where("id", "=", existing.id).execute();
      return deviceRecord({ ...existing, ...changes });
    }
    const row: DevicesTable = {
      id: randomUUID(),
      user_id: caller.user.id,
      serial_number: body.serialNumber || null,
      name: body.name || null,
      product: body.product || null,
      firmware_version: body.firmwareVersion || null,
      addresses: JSON.stringify([{ address: body.address, lastSeenAt: body.lastConnectedAt }]),
      last_connected_at: body.lastConnectedAt,
      created_at: now,
      updated_at: now,
    };
    await s.db.insertInto("devices").values(row).execute();
    return deviceRecord(row);
  });

  route(diveEndpoints.deleteDevice, async ({ caller, params, query }) => {
    const device = await ownDevice(s.db, params.id, caller.user.id);
    await s.db.transaction().execute(async (trx) => {
      const dives = await trx.selectFrom("dives").select("id").where("device_id", "=", device.id).limit(1).execute();
      if (dives.length > 0 && query.force !== "true") {
        throw new ApiError(409, "conflict", "This dive computer still has dives on your account.");
      }
      await trx.deleteFrom("dives").where("device_id", "=", device.id).execute();
      await trx.deleteFrom("devices").where("id", "=", device.id).execute();
    });
  });

  route(diveEndpoints.listDives, async ({ caller, query }) => {
    const forced = options.pageSize?.() ?? null;
    const size = Math.min(query.limit ?? MAX_DIVE_PAGE, forced ?? MAX_DIVE_PAGE);
    let q = s.db.selectFrom("dives").selectAll().where("user_id", "=", caller.user.id);
    if (query.updatedSince !== undefined) q = q.where("updated_at", ">=", query.updatedSince);
    if (query.cursor !== undefined) {
      const [at, id] = decodeCursor(query.cursor);
      q = q.where((eb) => eb.or([eb("updated_at", ">", at), eb.and([eb("updated_at", "=", at), eb("id", ">", id)])]));
    }
    const rows = await q.orderBy("updated_at").orderBy("id").limit(size + 1).execute();
    const page = rows.slice(0, size);
    return { dives: page.map(diveRecord), nextCursor: rows.length > size ? encodeCursor(page[page.length - 1]!) : null };
  });

  route(diveEndpoints.putDives, async ({ caller, body }) => {
    const now = s.clock.now();
    return s.db.transaction().execute(async (trx) => {
      const answered: DiveRecord[] = [];
      const devices = new Set<string>();
      for (const m of body) {
        if (!devices.has(m.deviceId)) {
          await ownDevice(trx, m.deviceId, caller.user.id);
          devices.add(m.deviceId);
        }
        const existing = await trx
          .selectFrom("dives")
          .selectAll()
          .where("device_id", "=", m.deviceId)
          .where("manifest_id", "=", m.manifestId)
          .executeTakeFirst();
        if (existing) {
          const changes = { ...metadataColumns(m, existing), updated_at: now };
          await trx.updateTable("dives").set(changes).where("id", "=", existing.id).execute();
          answered.push(diveRecord({ ...existing, ...changes }));
        } else {
          const row: DivesTable = {
            id: randomUUID(),
            user_id: caller.user.id,
            device_id: m.deviceId,
            manifest_id: m.manifestId,
            ...metadataColumns(m, undefined),
            profile: null,
            created_at: now,
            updated_at: now,
          };
          await trx.insertInto("dives").values(row).execute();
          answered.push(diveRecord(row));
        }
      }
      return answered;
    });
  });

  route(diveEndpoints.getProfile, async ({ caller, params }) => {
    const dive = await ownDive(s.db, params.id, caller.user.id);
    if (dive.profile === null) throw notFound("That dive's profile");
    return JSON.parse(dive.profile) as DiveProfile;
  });

  route(diveEndpoints.putProfile, async ({ caller, params, body }) => {
    const dive = await ownDive(s.db, params.id, caller.user.id);
    await s.db.updateTable("dives").set({ profile: JSON.stringify(body), updated_at: s.clock.now() }).where("id", "=", dive.id).execute();
  });

  route(diveEndpoints.deleteDive, async ({ caller, params }) => {
    const dive = await ownDive(s.db, params.id, caller.user.id);
    await s.db.deleteFrom("dives").where("id", "=", dive.id).execute();
  });
}
