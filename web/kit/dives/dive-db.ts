// The dive cache database of the page ("quorvane-dive-cache", IndexedDB): the
// user's dive computers, one manifest row per dive known to be on a computer,
// and the downloaded dive logs. Records the account has not acknowledged have
// ids that start with "local:".
//
// Each record also names the user it belongs to (`ownerId`). The database
// outlives a sign-out, and a dive that never reached its owner's account must
// not be lost when someone else signs in on this device: it waits, hidden,
// until its owner signs in again.

import type { DBSchema, IDBPDatabase } from "idb";
import type { DiveProfile, NativeManifestEntry } from "@quorvane/contract";
import { pageDatabase } from "../platform/indexed-db";

export const DIVE_DB_NAME = "quorvane-dive-cache";
export const DIVE_DB_VERSION = 1;

export type DepthUnits = "meters" | "feet" | "unknown";

export interface DeviceAddress {
  address: string;
  /** Epoch milliseconds, or null. */
  lastSeenAt: number | null;
}

export interface DeviceRecord {
  id: string;
  serialNumber: string | null;
  name: string | null;
  product: string | null;
  firmwareVersion: string | null;
  addresses: DeviceAddress[];
  lastConnectedAt: number | null;
  /** The record comes from the account. */
  synced: boolean;
  ownerId?: string | null;
}

/** One dive known to be on a computer. */
export interface ManifestRow {
  id: string;
  deviceId: string;
  deviceAddress: string;
  /** The computer's own id of the dive. */
  manifestId: string;
  diveNumber: number;
  /** Epoch seconds. */
  startTime: number;
  endTime: number | null;
  durationSec: number;
  maxDepthM: number;
  manifestAvgDepthM: number | null;
  depthUnits: DepthUnits;
  computerMode: string | null;
  recordAddressStart: number[];
  recordAddressEnd: number[];
  manifestVersion: number;
  cnsPercent: number | null;
  sampleCount: number | null;
  sampleRateSec: number | null;
  /** The account holds the dive's profile. */
  hasProfile: boolean;
  synced: boolean;
  ownerId?: string | null;
}

/** A manifest entry as the dive computer commands answer it. */
export type { NativeManifestEntry };

/** A downloaded dive. */
export interface DiveLog {
  diveId: string;
  deviceId: string;
  deviceAddress: string;
  deviceName: string;
  manifestId: string;
  manifestEntry: NativeManifestEntry;
  profile: DiveProfile;
  uploaded: boolean;
  uploadedAt: number | null;
  downloadedAt: number;
  ownerId?: string | null;
}

type StoredDevice = DeviceRecord & { addressList: string[] };
type StoredRow = ManifestRow & { syncedFlag: 0 | 1 };
type StoredLog = DiveLog & { uploadedFlag: 0 | 1 };

interface DiveDbSchema extends DBSchema {
  devices: { key: string; value: StoredDevice; indexes: { byAddress: string } };
  manifest: {
    key: string;
    value: StoredRow;
    indexes: { byDeviceId: string; byStartTime: number; bySynced: number; byDeviceManifest: [string, string] };
  };
  diveLogs: { key: string; value: StoredLog; indexes: { byUploaded: number; byDeviceManifest: [string, string] } };
}

export type DiveDb = IDBPDatabase<DiveDbSchema>;

export const LOCAL_PREFIX = "local:";
export const isLocalId = (id: string): boolean => id.startsWith(LOCAL_PREFIX);
export const localDeviceId = (address: string): string => `${LOCAL_PREFIX}${address}`;
export const localDiveId = (address: string, manifestId: string): string => `${LOCAL_PREFIX}${address}/${manifestId}`;

export const toStoredDevice = ({ addressList: _a, ...d }: DeviceRecord & { addressList?: string[] }): StoredDevice => ({
  ...d,
  addressList: d.addresses.map((a) => a.address),
});
export const toStoredRow = ({ syncedFlag: _s, ...r }: ManifestRow & { syncedFlag?: number }): StoredRow => ({ ...r, syncedFlag: r.synced ? 1 : 0 });
export const toStoredLog = ({ uploadedFlag: _u, ...l }: DiveLog & { uploadedFlag?: number }): StoredLog => ({ ...l, uploadedFlag: l.uploaded ? 1 : 0 });
export const fromStoredDevice = ({ addressList: _a, ...d }: StoredDevice): DeviceRecord => d;
export const fromStoredRow = ({ syncedFlag: _s, ...r }: StoredRow): ManifestRow => r;
export const fromStoredLog = ({ uploadedFlag: _u, ...l }: StoredLog): DiveLog => l;

const database = pageDatabase<DiveDbSchema>(DIVE_DB_NAME, DIVE_DB_VERSION, {
  upgrade(db, oldVersion) {
    if (oldVersion !== 0) throw new Error(`No upgrade path from dive-cache schema version ${oldVersion}.`);
    db.createObjectStore("devices", { keyPath: "id" }).createIndex("byAddress", "addressList", { multiEntry: true });
    const manifest = db.createObjectStore("manifest", { keyPath: "id" });
    manifest.createIndex("byDeviceId", "deviceId");
    manifest.createIndex("byStartTime", "startTime");
    manifest.createIndex("bySynced", "syncedFlag");
    manifest.createIndex("byDeviceManifest", ["deviceId", "manifestId"], { unique: false });
    const logs = db.createObjectStore("diveLogs", { keyPath: "diveId" });
    logs.createIndex("byUploaded", "uploadedFlag");
    logs.createIndex("byDeviceManifest", ["deviceId", "manifestId"], { unique: false });
  },
  blocked() {
    // Never reached with one version; kept so a future upgrade says why it waits.
    console.warn("[dive sync] The dive cache database is blocked by another open tab.");
  },
  failure(err) {
    if (err instanceof Error && err.message.startsWith("No upgrade path")) return err;
    if (err instanceof DOMException && err.name === "VersionError") return err;
    return new Error("Could not open the dive cache database.", { cause: err });
  },
});

/** Opens the database once and keeps it open; a failed open is retried on the next use. */
export function openDiveDb(): Promise<DiveDb> {
  if (typeof indexedDB === "undefined") return Promise.reject(new Error("IndexedDB is unavailable. Dives cannot be cached."));
  return database.open();
}

/** Closes the database (tests that delete it between cases). */
export function closeDiveDb(): Promise<void> {
  return database.close();
}
