// The dive cache's operations and its sync with the account. Every dive and
// computer lands in the page's database first, under a "local:" id, and moves
// to the account's id once the account acknowledges it; nothing moves back,
// and a failure never loses a dive: what is not acknowledged stays with local
// ids and unset flags until a sweep uploads it.

import { type DiveProfile, type DiveRecord, diveEndpoints } from "@quorvane/contract";
import { ApiRequestError, callEndpoint, isNetworkFailure } from "../session/api";
import { useAuth } from "../session/auth-store";
import { useConnectivity } from "../session/connectivity";
import { readKey, removeKey, storageKeys, writeKey } from "../platform/storage";
import {
  type DeviceRecord,
  type DiveDb,
  type DiveLog,
  fromStoredDevice,
  fromStoredLog,
  fromStoredRow,
  isLocalId,
  localDeviceId,
  localDiveId,
  type ManifestRow,
  type NativeManifestEntry,
  openDiveDb,
  toStoredDevice,
  toStoredLog,
  toStoredRow,
} from "./dive-db";
import {
  addressesByLastSeen,
  depthUnitsOf,
  deviceFromAccount,
  diveFacts,
  mainAddress,
  metadataOf,
  nativeEntry,
  rowFromDive,
  rowFromRecord,
  toMetres,
} from "./dive-rows";
import { type SyncProgress, useDiveStore } from "./dive-store";

export const PROJECTION_CAP = 20_000;
export const UPLOAD_CHUNK = 90;
export const PAGE_LIMIT = 500;
export const MAX_PAGES = 200;

const TAG = "[dive sync] ";

// ---------------------------------------------------------------- context

interface Session {
  token: string;
  userId: string;
}

function session(): Session | null {
  const { token, user, status } = useAuth.getState();
  return status === "signedIn" && token && user ? { token, userId: String(user.id) } : null;
}

const online = () => useConnectivity.getState().online;

/** The user new records belong to, and whose records the screens see. */
function currentOwner(): string | null {
  return session()?.userId ?? readKey(storageKeys.diveCacheUserId);
}

function visible(record: { ownerId?: string | null }, owner: string | null = currentOwner()): boolean {
  return record.ownerId == null || owner === null || record.ownerId === owner;
}

function setProgress(progress: SyncProgress | null): void {
  useDiveStore.setState({ progress });
}

/** "Bad input (a; b)" for a back-end error with details, else the error's message. */
export function failureDetail(err: unknown): string {
  if (err instanceof ApiRequestError && err.details.length > 0) {
    return `${err.message.replace(/\.$/, "")} (${err.details.slice(0, 2).join("; ")})`;
  }
  return err instanceof Error && err.message ? err.message : "Unknown error.";
}

/** Logs a failure and shows it, except a network failure while the app is offline. */
export function reportFailure(message: string, err: unknown): void {
  console.warn(`${TAG}${message}`, err);
  if (!online() && isNetworkFailure(err)) return;
  useDiveStore.setState({ error: `${message}: ${failureDetail(err)}` });
}

// ---------------------------------------------------------------- reads

async function deviceOf(db: DiveDb, address: string): Promise<DeviceRecord | null> {
  const owner = currentOwner();
  const found = (await db.getAllFromIndex("devices", "byAddress", address)).map(fromStoredDevice).filter((d) => visible(d, owner));
  // An account record before a local one.
  return found.find((d) => !isLocalId(d.id)) ?? found[0] ?? null;
}

/** The device ids a dive of this address may be stored under. */
async function deviceIdsOf(db: DiveDb, address: string): Promise<string[]> {
  const device = await deviceOf(db, address);
  const local = localDeviceId(address);
  if (!device) return [local];
  return device.id === local ? [local] : [device.id, local];
}

async function rowFor(db: DiveDb, deviceIds: string[], manifestId: string): Promise<ManifestRow | null> {
  const owner = currentOwner();
  const rows: ManifestRow[] = [];
  for (const id of deviceIds) {
    rows.push(...(await db.getAllFromIndex("manifest", "byDeviceManifest", [id, manifestId])).map(fromStoredRow).filter((r) => visible(r, owner)));
  }
  return rows.find((r) => !isLocalId(r.id)) ?? rows[0] ?? null;
}

export async function findComputerByAddress(address: string): Promise<DeviceRecord | null> {
  return deviceOf(await openDiveDb(), address);
}

/** The first row of any of the device ids, an account row before a local one. */
export async function findManifestEntry(deviceIds: string[], manifestId: string): Promise<ManifestRow | null> {
  return rowFor(await openDiveDb(), deviceIds, manifestId);
}

export async function findManifestEntryById(id: string): Promise<ManifestRow | null> {
  const row = await (await openDiveDb()).get("manifest", id);
  return row && visible(row) ? fromStoredRow(row) : null;
}

// ---------------------------------------------------------------- projection

export async function refreshDiveSnapshot(): Promise<void> {
  const db = await openDiveDb();
  const owner = currentOwner();
  const tx = db.transaction(["devices", "manifest", "diveLogs"], "readonly");
  const devices = (await tx.objectStore("devices").getAll()).map(fromStoredDevice).filter((d) => visible(d, owner));
  const rows: ManifestRow[] = [];
  try {
    let cursor = await tx.objectStore("manifest").index("byStartTime").openCursor(null, "prev");
    while (cursor && rows.length < PROJECTION_CAP) {
      const row = fromStoredRow(cursor.value);
      if (visible(row, owner)) rows.push(row);
      cursor = await cursor.continue();
    }
  } catch (err) {
    throw new Error("Manifest read failed.", { cause: err });
  }
  const rowCount = await tx.objectStore("manifest").count();
  const logKeys = new Set(await tx.objectStore("diveLogs").getAllKeys());
  const pendingLogs = (await tx.objectStore("diveLogs").index("byUploaded").getAll(0)).filter((l) => visible(l, owner)).length;
  const pendingRows = (await tx.objectStore("manifest").index("bySynced").getAll(0)).filter((r) => visible(r, owner)).length;
  await tx.done;

  const byId = new Map(devices.map((d) => [d.id, d]));
  const computers = devices
    .map((d) => ({ address: mainAddress(d), addresses: addressesByLastSeen(d), name: d.name, lastConnected: d.lastConnectedAt }))
    .sort((a, b) => (b.lastConnected ?? -Infinity) - (a.lastConnected ?? -Infinity));
  const manifests: Record<string, NativeManifestEntry[]> = {};
  const cachedIds: string[] = [];
  for (const row of rows) {
    const device = byId.get(row.deviceId);
    const address = device ? mainAddress(device) : row.deviceAddress;
    (manifests[address] ??= []).push(nativeEntry(row));
    if (logKeys.has(row.id) || row.hasProfile) cachedIds.push(`${address}/${row.manifestId}`);
  }
  if (rowCount > rows.length && rows.length >= PROJECTION_CAP) {
    console.info(`${TAG}manifest projection capped at ${rows.length} of ${rowCount} entries`);
  }
  useDiveStore.setState({
    computers,
    manifests,
    cachedIds,
    // Rows of another user that wait here for their owner are not counted.
    manifestTotal: rows.length < PROJECTION_CAP ? rows.length : rowCount,
    pendingUploads: pendingLogs,
    pendingManifestRows: pendingRows,
  });
}

// ---------------------------------------------------------------- computers

export interface ComputerInfo {
  serialNumber?: string | null;
  product?: string | null;
  firmwareVersion?: string | null;
}

export interface Registration {
  device: DeviceRecord;
  synced: boolean;
}

/** Names computers advertise in a scan, by address; the dive screens fill it. */
const advertisedNames = new Map<string, string>();
export function rememberAdvertisedName(address: string, name: string): void {
  if (name) advertisedNames.set(address, name);
}

/** Moves the unacknowledged rows and dive logs of a local device to its account id; the local record goes. */
async function moveLocalDevice(db: DiveDb, localId: string, accountId: string): Promise<void> {
  const tx = db.transaction(["devices", "manifest", "diveLogs"], "readwrite");
  for (const row of await tx.objectStore("manifest").index("byDeviceId").getAll(localId)) {
    if (!row.synced) await tx.objectStore("manifest").put({ ...row, deviceId: accountId });
  }
  for (const log of await tx.objectStore("diveLogs").index("byUploaded").getAll(0)) {
    if (log.deviceId === localId) await tx.objectStore("diveLogs").put({ ...log, deviceId: accountId });
  }
  await tx.objectStore("devices").delete(localId);
  await tx.done;
}

const registrations = new Map<string, Promise<unknown>>();

/** Makes sure a device record exists, on the account when possible. Calls for one address run one after another. */
export function registerComputer(address: string, name: string, info: ComputerInfo = {}): Promise<Registration> {
  const before = registrations.get(address) ?? Promise.resolve();
  const run = before.catch(() => {}).then(() => register(address, name, info));
  registrations.set(address, run);
  void run.finally(() => {
    if (registrations.get(address) === run) registrations.delete(address);
  }).catch(() => {});
  return run;
}

async function register(address: string, givenName: string, info: ComputerInfo): Promise<Registration> {
  const db = await openDiveDb();
  const existing = await deviceOf(db, address);
  const name =
    (givenName && givenName !== address ? givenName : null) ??
    (existing?.name && existing.name !== address ? existing.name : null) ??
    advertisedNames.get(address) ??
    info.product ??
    address;
  const now = Date.now();
  const s = session();
  if (s) {
    try {
      const answer = await callEndpoint(diveEndpoints.putDevice, {
        token: s.token,
        body: {
          address,
          name,
          serialNumber: info.serialNumber ?? undefined,
          product: info.product ?? undefined,
          firmwareVersion: info.firmwareVersion ?? undefined,
          lastConnectedAt: now,
        },
      });
      const device = deviceFromAccount(answer, s.userId);
      await db.put("devices", toStoredDevice(device));
      const local = localDeviceId(address);
      if (await db.get("devices", local)) await moveLocalDevice(db, local, device.id);
      return { device, synced: true };
    } catch (err) {
      if (!existing || isLocalId(existing.id)) reportFailure(`Could not register ${name}`, err);
      else console.warn(`${TAG}device refresh failed`, err);
    }
  }
  if (existing && existing.synced) return { device: existing, synced: true };
  const device: DeviceRecord = {
    id: existing?.id ?? localDeviceId(address),
    serialNumber: info.serialNumber ?? existing?.serialNumber ?? null,
    name,
    product: info.product ?? existing?.product ?? null,
    firmwareVersion: info.firmwareVersion ?? existing?.firmwareVersion ?? null,
    addresses: [{ address, lastSeenAt: now }],
    lastConnectedAt: now,
    synced: false,
    ownerId: currentOwner(),
  };
  await db.put("devices", toStoredDevice(device));
  return { device, synced: false };
}

/** Forgets a computer with its dives; a failure on the account goes to the caller and changes nothing here. */
export async function forgetComputer(deviceId: string, force = false): Promise<void> {
  const s = session();
  if (s && !isLocalId(deviceId)) {
    await callEndpoint(diveEndpoints.deleteDevice, { token: s.token, params: { id: deviceId }, query: force ? { force: "true" } : {} });
  }
  const db = await openDiveDb();
  const tx = db.transaction(["devices", "manifest", "diveLogs"], "readwrite");
  for (const key of await tx.objectStore("manifest").index("byDeviceId").getAllKeys(deviceId)) await tx.objectStore("manifest").delete(key);
  let cursor = await tx.objectStore("diveLogs").openCursor();
  while (cursor) {
    if (cursor.value.deviceId === deviceId) await cursor.delete();
    cursor = await cursor.continue();
  }
  await tx.objectStore("devices").delete(deviceId);
  await tx.done;
  await refreshDiveSnapshot();
}

// ---------------------------------------------------------------- manifests

/**
 * Uploads rows in chunks; each answered record replaces its row. A failing
 * chunk stops the upload and answers false.
 */
async function uploadRows(rows: ManifestRow[], deviceId: string): Promise<boolean> {
  const s = session();
  if (!s || rows.length === 0) return rows.length === 0;
  const db = await openDiveDb();
  const total = rows.length;
  const chunked = total > UPLOAD_CHUNK;
  let done = 0;
  try {
    for (let start = 0; start < total; start += UPLOAD_CHUNK) {
      if (chunked) setProgress({ label: "Syncing manifest", done, total });
      const chunk = rows.slice(start, start + UPLOAD_CHUNK);
      const records = await callEndpoint(diveEndpoints.putDives, { token: s.token, body: chunk.map((r) => metadataOf(r, deviceId)) });
      const byManifest = new Map(records.map((r) => [r.manifestId, r]));
      const tx = db.transaction("manifest", "readwrite");
      for (const row of chunk) {
        const record = byManifest.get(row.manifestId);
        if (!record) continue;
        await tx.store.put(toStoredRow({ ...rowFromRecord(record, row.deviceAddress, row.ownerId ?? s.userId), hasProfile: record.hasProfile || row.hasProfile }));
        if (row.id !== record.id && isLocalId(row.id)) await tx.store.delete(row.id);
      }
      await tx.done;
      done += chunk.length;
    }
    if (chunked) setProgress(null);
    return true;
  } catch (err) {
    setProgress(null);
    reportFailure(`Synced ${done} of ${total} dives from this computer; the rest are saved here only`, err);
    return false;
  }
}

/** Stores a computer's dive list and sends it to the account. */
export async function saveComputerManifest(address: string, entries: NativeManifestEntry[]): Promise<void> {
  if (entries.length === 0) return;
  try {
    const { device, synced } = await registerComputer(address, "");
    const ids = synced ? [device.id, localDeviceId(address)] : [device.id];
    const db = await openDiveDb();
    const owner = currentOwner();
    const rows: ManifestRow[] = [];
    for (const entry of entries) {
      const manifestId = String(entry.id);
      const existing = await rowFor(db, ids, manifestId);
      const units = depthUnitsOf(entry.depth_units);
      rows.push({
        id: existing?.id ?? localDiveId(address, manifestId),
        deviceId: device.id,
        deviceAddress: address,
        manifestId,
        diveNumber: entry.dive_number,
        startTime: entry.start_time,
        endTime: entry.end_time,
        durationSec: entry.duration,
        maxDepthM: toMetres(entry.max_depth ?? 0, units),
        manifestAvgDepthM: existing?.manifestAvgDepthM ?? null,
        depthUnits: units,
        computerMode: entry.computer_mode || null,
        recordAddressStart: entry.record_address_start,
        recordAddressEnd: entry.record_address_end,
        manifestVersion: entry.manifest_version,
        cnsPercent: existing?.cnsPercent ?? null,
        sampleCount: existing?.sampleCount ?? null,
        sampleRateSec: existing?.sampleRateSec ?? null,
        hasProfile: existing?.hasProfile ?? false,
        synced: false,
        ownerId: owner,
      });
    }
    const tx = db.transaction("manifest", "readwrite");
    for (const row of rows) await tx.store.put(toStoredRow(row));
    await tx.done;
    await refreshDiveSnapshot();
    if (synced) {
      useDiveStore.setState({ error: null });
      await uploadRows(rows, device.id);
      await refreshDiveSnapshot();
    }
  } catch (err) {
    reportFailure("Could not save this computer’s dive list", err);
    throw err;
  }
}

// ---------------------------------------------------------------- dives

interface UploadOutcome {
  accountId: string | null;
  deviceId: string;
  uploaded: boolean;
}

async function uploadDive(address: string, row: ManifestRow, dive: DiveProfile): Promise<UploadOutcome> {
  const s = session();
  if (!s) return { accountId: null, deviceId: localDeviceId(address), uploaded: false };
  const closing = dive.closing;
  const textOf = (v: unknown) => (v === undefined || v === null || v === "" ? null : String(v));
  const { device, synced } = await registerComputer(address, "", {
    serialNumber: textOf(closing.serial_number),
    product: textOf(closing.product),
    firmwareVersion: textOf(closing.firmware_version),
  });
  if (!synced) return { accountId: null, deviceId: device.id, uploaded: false };
  let accountId: string | null = null;
  try {
    const f = diveFacts(dive);
    const metadata = {
      ...metadataOf(row, device.id),
      avgDepthM: f.avgDepthM,
      cnsPercent: f.cnsPercent,
      sampleCount: f.sampleCount,
      sampleRateSec: f.sampleRateSec,
    };
    const records = await callEndpoint(diveEndpoints.putDives, { token: s.token, body: [metadata] });
    const record: DiveRecord | undefined = records.find((r) => r.manifestId === row.manifestId) ?? records[0];
    if (!record) throw new Error("The server accepted the dive but returned no record.");
    accountId = record.id;
    await callEndpoint(diveEndpoints.putProfile, { token: s.token, params: { id: record.id }, body: dive });
    return { accountId, deviceId: device.id, uploaded: true };
  } catch (err) {
    reportFailure(`Dive #${row.diveNumber} is saved on this device only`, err);
    return { accountId, deviceId: device.id, uploaded: false };
  }
}

/** Stores a downloaded dive and sends it to the account. */
export async function storeDownloadedDive(address: string, manifestId: string, dive: DiveProfile): Promise<{ diveId: string; uploaded: boolean }> {
  const db = await openDiveDb();
  const ids = await deviceIdsOf(db, address);
  let row = await rowFor(db, ids, manifestId);
  if (!row) {
    reportFailure(
      "Downloaded dive was saved, but its manifest entry was missing and had to be rebuilt",
      new Error(`No cached manifest entry for ${manifestId}.`),
    );
    row = rowFromDive(address, ids[0]!, manifestId, dive);
    row.ownerId = currentOwner();
    await db.put("manifest", toStoredRow(row));
  } else if (!row.startTime) {
    const { id, deviceId, deviceAddress, manifestId: m, recordAddressStart, recordAddressEnd, manifestVersion, synced, ownerId } = row;
    row = { ...rowFromDive(address, deviceId, m, dive), id, deviceAddress, recordAddressStart, recordAddressEnd, manifestVersion, synced, ownerId };
    await db.put("manifest", toStoredRow(row));
  }

  const outcome = await uploadDive(address, row, dive);
  const now = Date.now();
  const local = localDiveId(address, manifestId);
  const diveId = outcome.accountId ?? (isLocalId(row.id) ? local : row.id);
  const device = await db.get("devices", outcome.deviceId);
  const f = diveFacts(dive);
  const log: DiveLog = {
    diveId,
    deviceId: outcome.deviceId,
    deviceAddress: address,
    deviceName: device?.name ?? address,
    manifestId,
    manifestEntry: nativeEntry(row),
    profile: dive,
    uploaded: outcome.uploaded,
    uploadedAt: outcome.uploaded ? now : null,
    downloadedAt: now,
    ownerId: row.ownerId ?? currentOwner(),
  };
  const updated: ManifestRow = {
    ...row,
    id: outcome.accountId ?? row.id,
    deviceId: outcome.deviceId,
    manifestAvgDepthM: f.avgDepthM,
    cnsPercent: f.cnsPercent,
    sampleCount: f.sampleCount,
    sampleRateSec: f.sampleRateSec,
    hasProfile: outcome.uploaded || (row.hasProfile && !isLocalId(row.id)),
    synced: outcome.uploaded,
  };
  const tx = db.transaction(["manifest", "diveLogs"], "readwrite");
  if (diveId !== local) await tx.objectStore("diveLogs").delete(local);
  await tx.objectStore("diveLogs").put(toStoredLog(log));
  await tx.objectStore("manifest").put(toStoredRow(updated));
  if (updated.id !== row.id && isLocalId(row.id)) await tx.objectStore("manifest").delete(row.id);
  await tx.done;
  await refreshDiveSnapshot();
  return { diveId, uploaded: outcome.uploaded };
}

/** Removes a dive (a file that is no dive) from the list, here and on the account. */
export async function removeManifestEntry(address: string, manifestId: string): Promise<void> {
  const db = await openDiveDb();
  const row = await rowFor(db, await deviceIdsOf(db, address), manifestId);
  if (!row) return;
  const s = session();
  if (!isLocalId(row.id) && s && online()) {
    try {
      await callEndpoint(diveEndpoints.deleteDive, { token: s.token, params: { id: row.id } });
    } catch (err) {
      reportFailure("Could not remove a non-dive file from the server", err);
    }
  }
  const tx = db.transaction(["manifest", "diveLogs"], "readwrite");
  await tx.objectStore("manifest").delete(row.id);
  await tx.objectStore("diveLogs").delete(row.id);
  await tx.done;
  await refreshDiveSnapshot();
}

/** A dive's profile: the downloaded one, else the account's (kept here from then on), else null. */
export async function loadDiveProfile(address: string, manifestId: string): Promise<DiveProfile | null> {
  const db = await openDiveDb();
  const ids = await deviceIdsOf(db, address);
  const owner = currentOwner();
  for (const id of ids) {
    const log = (await db.getAllFromIndex("diveLogs", "byDeviceManifest", [id, manifestId])).find((l) => visible(l, owner));
    if (log) return log.profile;
  }
  const row = await rowFor(db, ids, manifestId);
  const s = session();
  if (!row || !row.hasProfile || isLocalId(row.id) || !s) return null;
  try {
    const profile = await callEndpoint(diveEndpoints.getProfile, { token: s.token, params: { id: row.id } });
    const now = Date.now();
    const device = await db.get("devices", row.deviceId);
    await db.put(
      "diveLogs",
      toStoredLog({
        diveId: row.id,
        deviceId: row.deviceId,
        deviceAddress: row.deviceAddress,
        deviceName: device?.name ?? row.deviceAddress,
        manifestId,
        manifestEntry: nativeEntry(row),
        profile,
        uploaded: true,
        uploadedAt: now,
        downloadedAt: now,
        ownerId: s.userId,
      }),
    );
    await refreshDiveSnapshot();
    return profile;
  } catch (err) {
    reportFailure(`Could not fetch dive #${row.diveNumber} from the server`, err);
    return null;
  }
}

// ---------------------------------------------------------------- hydration

/**
 * The cache now serves `userId`. What the previous user's account already
 * holds goes; what never reached it (local devices, unsynced rows, dive logs
 * not uploaded) stays, owned by that user and hidden from this one.
 */
async function claimCache(db: DiveDb, userId: string): Promise<void> {
  const previous = readKey(storageKeys.diveCacheUserId);
  if (previous === userId) return;
  const ownerOf = (r: { ownerId?: string | null }) => r.ownerId ?? previous ?? userId;
  const tx = db.transaction(["devices", "manifest", "diveLogs"], "readwrite");
  for (const d of (await tx.objectStore("devices").getAll()).filter((d) => ownerOf(d) !== userId)) {
    if (d.synced) await tx.objectStore("devices").delete(d.id);
    else await tx.objectStore("devices").put({ ...d, ownerId: ownerOf(d) });
  }
  for (const r of (await tx.objectStore("manifest").getAll()).filter((r) => ownerOf(r) !== userId)) {
    if (r.synced) await tx.objectStore("manifest").delete(r.id);
    else await tx.objectStore("manifest").put({ ...r, ownerId: ownerOf(r) });
  }
  for (const l of (await tx.objectStore("diveLogs").getAll()).filter((l) => ownerOf(l) !== userId)) {
    if (l.uploaded) await tx.objectStore("diveLogs").delete(l.diveId);
    else await tx.objectStore("diveLogs").put({ ...l, ownerId: ownerOf(l) });
  }
  await tx.done;
  removeKey(storageKeys.diveCacheUpdatedSince);
  writeKey(storageKeys.diveCacheUserId, userId);
}

function watermark(): number | null {
  const value = Number(readKey(storageKeys.diveCacheUpdatedSince));
  return Number.isFinite(value) && value > 0 ? value : null;
}

let hydrating: Promise<void> | null = null;

/** Loads the account's computers and dives into the cache (single-flight). */
export function hydrateDiveCache(full = false): Promise<void> {
  hydrating ??= hydrate(full).finally(() => {
    hydrating = null;
  });
  return hydrating;
}

async function hydrate(full: boolean): Promise<void> {
  const s = session();
  if (!s) return;
  let loaded = false;
  try {
    const db = await openDiveDb();
    await claimCache(db, s.userId);
    const since = full ? null : watermark();

    const devices = (await callEndpoint(diveEndpoints.listDevices, { token: s.token })).map((d) => deviceFromAccount(d, s.userId));
    for (const device of devices) await db.put("devices", toStoredDevice(device));
    for (const device of devices) {
      for (const { address } of device.addresses) {
        const local = await db.get("devices", localDeviceId(address));
        if (local && visible(local, s.userId)) await moveLocalDevice(db, local.id, device.id);
      }
    }
    const addressOf = new Map<string, string>();
    for (const d of (await db.getAll("devices")).map(fromStoredDevice)) addressOf.set(d.id, mainAddress(d));

    let cursor: string | undefined;
    let mark = since ?? 0;
    let count = 0;
    let pages = 0;
    let complete = false;
    const seen = new Set<string>();
    while (pages < MAX_PAGES) {
      const page = await callEndpoint(diveEndpoints.listDives, {
        token: s.token,
        query: { limit: PAGE_LIMIT, cursor, updatedSince: since ?? undefined },
      });
      pages += 1;
      const tx = db.transaction("manifest", "readwrite");
      for (const record of page.dives) {
        seen.add(record.id);
        await tx.store.put(toStoredRow(rowFromRecord(record, addressOf.get(record.deviceId) ?? record.deviceId, s.userId)));
        const at = Date.parse(record.updatedAt);
        if (Number.isFinite(at) && at > mark) mark = at;
      }
      await tx.done;
      count += page.dives.length;
      if (page.nextCursor === null) {
        complete = true;
        break;
      }
      cursor = page.nextCursor;
      setProgress({ label: "Loading dives", done: count, total: null });
      await refreshDiveSnapshot();
    }

    // Only a walk that saw every page knows which dives the account no
    // longer has; a partial one would delete dives and their logs.
    if (since === null && complete) await pruneMissing(db, seen);
    await reconcile(db, s.userId);
    if (mark > 0) writeKey(storageKeys.diveCacheUpdatedSince, String(mark));
    loaded = true;
  } catch (err) {
    setProgress(null);
    reportFailure("Could not load your synced dives", err);
  }
  await refreshDiveSnapshot().catch((err: unknown) => console.warn(`${TAG}refresh failed`, err));
  // Hydrated means the lists in memory hold what was loaded: a review opened
  // from then on reads them as they stand, so the flag follows the refresh.
  if (loaded) useDiveStore.setState({ progress: null, hydrated: true, error: null });
  await backfill().catch((err: unknown) => console.warn(`${TAG}backfill failed`, err));
}

async function pruneMissing(db: DiveDb, seen: Set<string>): Promise<void> {
  try {
    const tx = db.transaction(["manifest", "diveLogs"], "readwrite");
    let cursor = await tx.objectStore("manifest").openCursor();
    while (cursor) {
      const id = cursor.value.id;
      if (!isLocalId(id) && !seen.has(id)) {
        await tx.objectStore("diveLogs").delete(id);
        await cursor.delete();
      }
      cursor = await cursor.continue();
    }
    await tx.done;
  } catch (err) {
    throw new Error("Manifest prune failed.", { cause: err });
  }
}

/** Local rows the account now has go; local dive logs whose account row has the profile take the account id. */
async function reconcile(db: DiveDb, userId: string): Promise<void> {
  const now = Date.now();
  const tx = db.transaction(["manifest", "diveLogs"], "readwrite");
  const manifest = tx.objectStore("manifest");
  const logs = tx.objectStore("diveLogs");
  const accountRow = async (deviceId: string, manifestId: string) =>
    (await manifest.index("byDeviceManifest").getAll([deviceId, manifestId])).find((r) => !isLocalId(r.id)) ?? null;
  for (const row of await manifest.getAll()) {
    if (!isLocalId(row.id) || !visible(row, userId)) continue;
    if (await accountRow(row.deviceId, row.manifestId)) await manifest.delete(row.id);
  }
  for (const log of await logs.getAll()) {
    if (!isLocalId(log.diveId) || !visible(log, userId)) continue;
    const account = await accountRow(log.deviceId, log.manifestId);
    if (!account?.hasProfile) continue;
    await logs.delete(log.diveId);
    await logs.put(toStoredLog({ ...fromStoredLog(log), diveId: account.id, uploaded: true, uploadedAt: now }));
  }
  await tx.done;
}

/** Rows without a start time (a dive stored before its list) take their metadata from the dive. */
async function backfill(): Promise<void> {
  const db = await openDiveDb();
  const owner = currentOwner();
  const s = session();
  const filled: ManifestRow[] = [];
  const resend: ManifestRow[] = [];
  for (const log of (await db.getAll("diveLogs")).map(fromStoredLog).filter((l) => visible(l, owner))) {
    const stored = await db.get("manifest", log.diveId);
    if (!stored || stored.startTime) continue;
    const row = fromStoredRow(stored);
    const f = diveFacts(log.profile);
    const next: ManifestRow = { ...row, ...f, manifestAvgDepthM: f.avgDepthM };
    delete (next as Partial<typeof f>).avgDepthM;
    await db.put("manifest", toStoredRow(next));
    filled.push(next);
    if (!isLocalId(next.id) && log.uploaded) resend.push(next);
  }
  if (resend.length > 0 && s && online()) {
    try {
      for (let start = 0; start < resend.length; start += UPLOAD_CHUNK) {
        const chunk = resend.slice(start, start + UPLOAD_CHUNK);
        await callEndpoint(diveEndpoints.putDives, { token: s.token, body: chunk.map((r) => metadataOf(r)) });
      }
    } catch (err) {
      reportFailure("Could not update dive metadata on the server", err);
    }
  }
  if (filled.length > 0) {
    console.info(`${TAG}backfilled ${filled.length} downloaded dive(s) missing metadata`);
    await refreshDiveSnapshot();
  }
}

// ---------------------------------------------------------------- sweep

async function pendingCounts(db: DiveDb, owner: string | null): Promise<{ rows: ManifestRow[]; logs: DiveLog[] }> {
  const rows = (await db.getAllFromIndex("manifest", "bySynced", 0)).map(fromStoredRow).filter((r) => visible(r, owner));
  const logs = (await db.getAllFromIndex("diveLogs", "byUploaded", 0)).map(fromStoredLog).filter((l) => visible(l, owner));
  return { rows, logs };
}

let sweeping = false;

/** Sends whatever has not reached the account; false while one runs, signed out or offline, or when something is left. */
export async function runUploadSweep(reason: string): Promise<boolean> {
  if (sweeping || !session() || !online()) return false;
  sweeping = true;
  try {
    const db = await openDiveDb();
    const owner = currentOwner();
    const before = await pendingCounts(db, owner);
    if (before.rows.length === 0 && before.logs.length === 0) return true;
    console.info(`${TAG}sweep started (${reason}): ${before.rows.length} rows, ${before.logs.length} dives`);

    const devices = (await db.getAll("devices")).map(fromStoredDevice).filter((d) => visible(d, owner));
    for (const d of devices.filter((d) => !d.synced || isLocalId(d.id))) {
      await registerComputer(mainAddress(d), d.name ?? "", { serialNumber: d.serialNumber, product: d.product, firmwareVersion: d.firmwareVersion });
    }

    const byAddress = new Map<string, ManifestRow[]>();
    for (const row of (await pendingCounts(db, owner)).rows) {
      const list = byAddress.get(row.deviceAddress) ?? [];
      list.push(row);
      byAddress.set(row.deviceAddress, list);
    }
    for (const [address, rows] of byAddress) {
      const device = await deviceOf(db, address);
      if (device && !isLocalId(device.id)) await uploadRows(rows, device.id);
    }

    const logs = (await pendingCounts(db, owner)).logs.sort((a, b) => a.downloadedAt - b.downloadedAt);
    const total = logs.length;
    let done = 0;
    for (const log of logs) {
      if (total > 1) setProgress({ label: "Uploading dives", done, total });
      const current = await db.get("diveLogs", log.diveId);
      if (current && !current.uploaded) await storeDownloadedDive(current.deviceAddress, current.manifestId, current.profile);
      done += 1;
    }
    if (total > 1) setProgress(null);

    const after = await pendingCounts(db, owner);
    if (after.rows.length === 0 && after.logs.length === 0) {
      useDiveStore.setState({ error: null });
      return true;
    }
    return false;
  } finally {
    sweeping = false;
    await refreshDiveSnapshot().catch((err: unknown) => console.warn(`${TAG}refresh failed`, err));
  }
}

/** Downloaded dives of the signed-in user that have not reached the account (asked before signing out). */
export async function unsentDiveCount(): Promise<number> {
  try {
    return (await pendingCounts(await openDiveDb(), currentOwner())).logs.length;
  } catch {
    return 0;
  }
}
