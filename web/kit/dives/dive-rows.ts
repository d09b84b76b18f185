// Conversions between the forms a dive takes: the dive computer's manifest
// entry, the cached manifest row, the account's dive metadata and record,
// and the downloaded dive document.

import type { Device, DiveMetadata, DiveProfile, DiveRecord } from "@quorvane/contract";
import type { DepthUnits, DeviceRecord, ManifestRow, NativeManifestEntry } from "./dive-db";
import { localDiveId } from "./dive-db";

export const METRES_PER_FOOT = 0.3048;

const num = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);

export function depthUnitsOf(text: string | null | undefined): DepthUnits {
  return text === "meters" || text === "feet" ? text : "unknown";
}

/** A depth in the dive's own units as metres. */
export function toMetres(depth: number, units: DepthUnits): number {
  return units === "feet" ? depth * METRES_PER_FOOT : depth;
}

/** The address a device is shown under: the one seen last (a later entry wins a tie), else its id. */
export function mainAddress(device: Pick<DeviceRecord, "id" | "addresses">): string {
  let best: { address: string; at: number } | null = null;
  for (const a of device.addresses) {
    const at = a.lastSeenAt ?? Number.NEGATIVE_INFINITY;
    if (best === null || at >= best.at) best = { address: a.address, at };
  }
  return best?.address ?? device.id;
}

/** The addresses newest first. */
export function addressesByLastSeen(device: Pick<DeviceRecord, "addresses">): string[] {
  return device.addresses
    .map((a, i) => ({ a, i }))
    .sort((x, y) => (y.a.lastSeenAt ?? Number.NEGATIVE_INFINITY) - (x.a.lastSeenAt ?? Number.NEGATIVE_INFINITY) || y.i - x.i)
    .map(({ a }) => a.address);
}

/** A row in the form the dive computer commands answer. */
export function nativeEntry(row: ManifestRow): NativeManifestEntry {
  return {
    id: row.manifestId,
    dive_number: row.diveNumber,
    start_time: row.startTime,
    end_time: row.endTime,
    duration: row.durationSec,
    max_depth: row.depthUnits === "feet" ? row.maxDepthM / METRES_PER_FOOT : row.maxDepthM,
    avg_depth: null,
    record_address_start: row.recordAddressStart,
    record_address_end: row.recordAddressEnd,
    depth_units: row.depthUnits,
    computer_mode: row.computerMode ?? "",
    manifest_version: row.manifestVersion,
  };
}

/** The dive values a row takes from a downloaded dive document. */
export function diveFacts(dive: DiveProfile) {
  const o = dive.opening;
  const c = dive.closing;
  const units: DepthUnits = o.depth_units === 0 ? "meters" : o.depth_units === 1 ? "feet" : "unknown";
  const avg = num(c.avg_depth_x10);
  const rateMs = num(o.log_sample_rate_ms);
  return {
    diveNumber: num(o.dive_number) ?? num(c.dive_number) ?? 0,
    startTime: num(o.dive_start) ?? 0,
    endTime: num(c.dive_end),
    durationSec: num(c.dive_length) ?? 0,
    depthUnits: units,
    maxDepthM: toMetres((num(c.max_depth_x10) ?? 0) / 10, units),
    avgDepthM: avg !== null && avg > 0 ? toMetres(avg / 10, units) : null,
    computerMode: o.computer_mode === undefined || o.computer_mode === null ? null : String(o.computer_mode),
    cnsPercent: num(c.cns),
    sampleCount: dive.samples.length,
    sampleRateSec: rateMs ? Math.max(1, Math.round(rateMs / 1000)) : 10,
  };
}

/** A row rebuilt from a downloaded dive when its manifest entry is missing. */
export function rowFromDive(address: string, deviceId: string, manifestId: string, dive: DiveProfile): ManifestRow {
  const f = diveFacts(dive);
  return {
    id: localDiveId(address, manifestId),
    deviceId,
    deviceAddress: address,
    manifestId,
    diveNumber: f.diveNumber,
    startTime: f.startTime,
    endTime: f.endTime,
    durationSec: f.durationSec,
    maxDepthM: f.maxDepthM,
    manifestAvgDepthM: f.avgDepthM,
    depthUnits: f.depthUnits,
    computerMode: f.computerMode,
    recordAddressStart: [],
    recordAddressEnd: [],
    manifestVersion: 0,
    cnsPercent: f.cnsPercent,
    sampleCount: f.sampleCount,
    sampleRateSec: f.sampleRateSec,
    hasProfile: true,
    synced: false,
  };
}

/** The row's metadata as the account takes it. */
export function metadataOf(row: ManifestRow, deviceId: string = row.deviceId): DiveMetadata {
  return {
    deviceId,
    manifestId: row.manifestId,
    diveNumber: row.diveNumber,
    startTime: row.startTime,
    endTime: row.endTime,
    durationSec: row.durationSec,
    maxDepthM: row.maxDepthM,
    avgDepthM: row.manifestAvgDepthM,
    depthUnits: row.depthUnits,
    computerMode: row.computerMode,
    recordAddressStart: row.recordAddressStart,
    recordAddressEnd: row.recordAddressEnd,
    manifestVersion: row.manifestVersion,
    ...(row.cnsPercent !== null ? { cnsPercent: row.cnsPercent } : {}),
    ...(row.sampleCount !== null ? { sampleCount: row.sampleCount } : {}),
    ...(row.sampleRateSec !== null ? { sampleRateSec: row.sampleRateSec } : {}),
  };
}

/** An account dive record as a synced row. */
export function rowFromRecord(record: DiveRecord, deviceAddress: string, ownerId: string | null): ManifestRow {
  return {
    id: record.id,
    deviceId: record.deviceId,
    deviceAddress,
    manifestId: record.manifestId,
    diveNumber: record.diveNumber,
    startTime: record.startTime,
    endTime: record.endTime,
    durationSec: record.durationSec,
    maxDepthM: record.maxDepthM,
    manifestAvgDepthM: record.avgDepthM,
    depthUnits: record.depthUnits,
    computerMode: record.computerMode,
    recordAddressStart: record.recordAddressStart,
    recordAddressEnd: record.recordAddressEnd,
    manifestVersion: record.manifestVersion,
    cnsPercent: record.cnsPercent,
    sampleCount: record.sampleCount,
    sampleRateSec: record.sampleRateSec,
    hasProfile: record.hasProfile,
    synced: true,
    ownerId,
  };
}

const timeOf = (text: string | null): number | null => {
  if (text === null) return null;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : null;
};

/** An account device as a synced record; unreadable times become null. */
export function deviceFromAccount(device: Device, ownerId: string | null): DeviceRecord {
  return {
    id: device.id,
    serialNumber: device.serialNumber,
    name: device.name,
    product: device.product,
    firmwareVersion: device.firmwareVersion,
    addresses: device.addresses.map((a) => ({ address: a.address, lastSeenAt: timeOf(a.lastSeenAt) })),
    lastConnectedAt: timeOf(device.lastConnectedAt),
    synced: true,
    ownerId,
  };
}
