// The dive screens' work with the dive computers: scanning, connecting and
// listing a computer's dives, the Garmin background download, downloading one
// dive and importing a FIT file. Native calls go through the shell's bridge;
// everything they bring in is stored through the dive cache. The state the
// screens show lives in `useDiveScreens`.

import type { DiveProfile } from "@quorvane/contract";
import { create } from "zustand";
import { bytesToBase64 } from "../kit/platform/files";
import { callNative } from "../kit/platform/native";
import type { NativeManifestEntry } from "../kit/dives/dive-db";
import { useDiveStore } from "../kit/dives/dive-store";
import {
  findComputerByAddress,
  refreshDiveSnapshot,
  rememberAdvertisedName,
  registerComputer,
  removeManifestEntry,
  saveComputerManifest,
  storeDownloadedDive,
} from "../kit/dives/dive-sync";
import {
  advertisedName,
  cacheKey,
  type ComputerState,
  type GarminProgress,
  IMPORT_ADDRESS,
  IMPORT_NAME,
  type Vendor,
  vendorOf,
} from "../kit/dives/dive-model";

export interface FoundDevice {
  address: string;
  name: string | null;
  rssi: number | null;
  vendor: Vendor;
}

export interface ComputerView {
  state: ComputerState;
  error: string | null;
}

export interface DiveSelection {
  computer: string;
  entry: NativeManifestEntry;
  /** The computer was online when the dive was chosen. */
  online: boolean;
}

interface DiveScreensState {
  /** Vendors the scans of this page load reported, by address. */
  vendors: ReadonlyMap<string, Vendor>;
  found: FoundDevice[];
  scanning: boolean;
  scanError: string | null;
  views: Record<string, ComputerView>;
  /** The Garmin download in the background, by address. */
  progress: Record<string, GarminProgress | null>;
  selection: DiveSelection | null;
  /** Shown above the lists on `path`, after a dive path could not be resolved. */
  notice: { path: string; text: string } | null;
  importing: boolean;
  importError: string | null;
}

/** The screens' state as at the start and after a sign-out. */
const initialScreens = (): DiveScreensState => ({
  vendors: new Map(),
  found: [],
  scanning: false,
  scanError: null,
  views: {},
  progress: {},
  selection: null,
  notice: null,
  importing: false,
  importError: null,
});

export const useDiveScreens = create<DiveScreensState>(initialScreens);

/** A rejected native call's text, unchanged; anything else as its message. */
export function rejectionText(err: unknown, fallback = "Something went wrong."): string {
  if (typeof err === "string") return err;
  if (err instanceof Error && err.message) return err.message;
  return fallback;
}

const obj = (v: unknown): Record<string, unknown> => (v && typeof v === "object" ? (v as Record<string, unknown>) : {});
const text = (v: unknown): string | null => (typeof v === "string" ? v : null);

function setView(address: string, view: Partial<ComputerView>): void {
  useDiveScreens.setState((s) => ({
    views: { ...s.views, [address]: { ...(s.views[address] ?? { state: "offline", error: null }), ...view } },
  }));
}

function setProgress(address: string, progress: GarminProgress | null): void {
  useDiveScreens.setState((s) => ({ progress: { ...s.progress, [address]: progress } }));
}

export function vendorFor(address: string, storedName: string | null): Vendor {
  return vendorOf(address, storedName, useDiveScreens.getState().vendors);
}

// ---------------------------------------------------------------- scan

export async function scanForComputers(): Promise<void> {
  if (useDiveScreens.getState().scanning) return;
  useDiveScreens.setState({ scanning: true, scanError: null });
  try {
    const answer = await callNative("scan_all_computers", { timeoutMs: 5000 });
    const vendors = new Map(useDiveScreens.getState().vendors);
    const found: FoundDevice[] = [];
    for (const raw of Array.isArray(answer) ? answer : []) {
      const d = obj(raw);
      const address = text(d.address);
      if (!address) continue;
      const vendor: Vendor = d.vendor === "garmin" ? "garmin" : "shearwater";
      vendors.set(address, vendor);
      const name = advertisedName(address, text(d.name));
      if (name) rememberAdvertisedName(address, name);
      found.push({ address, name: text(d.name)?.trim() || null, rssi: typeof d.rssi === "number" ? d.rssi : null, vendor });
    }
    useDiveScreens.setState({ vendors, found, scanning: false });
  } catch (err) {
    useDiveScreens.setState({ scanning: false, scanError: rejectionText(err) });
  }
}

// ---------------------------------------------------------------- computer page

async function storedName(address: string): Promise<string | null> {
  const known = useDiveStore.getState().computers.find((c) => c.address === address || c.addresses.includes(address));
  if (known) return known.name;
  return (await findComputerByAddress(address))?.name ?? null;
}

/**
 * A Garmin watch's listing opens a sync session; what is still to download
 * comes in the background once the list is saved, and the session is closed
 * in every case.
 */
async function listDives(address: string, vendor: Vendor): Promise<{ manifest: NativeManifestEntry[]; remaining: number }> {
  if (vendor === "shearwater") {
    const manifest = await callNative("get_manifest", { address });
    return { manifest: Array.isArray(manifest) ? manifest : [], remaining: 0 };
  }
  const cached = new Set(useDiveStore.getState().cachedIds);
  const skipIds = (useDiveStore.getState().manifests[address] ?? []).map((e) => e.id).filter((id) => cached.has(cacheKey(address, id)));
  const answer = obj(await callNative("garmin_start_sync", { address, skipIds }));
  const manifest = Array.isArray(answer.manifest) ? (answer.manifest as NativeManifestEntry[]) : [];
  const remaining = typeof answer.remaining === "number" && answer.remaining > 0 ? Math.floor(answer.remaining) : 0;
  if (remaining === 0) await callNative("garmin_finish_sync").catch(() => {});
  return { manifest, remaining };
}

const running = new Map<string, Promise<void>>();

/** Connects, registers the computer, lists its dives and saves the list. */
export function connectAndList(address: string): Promise<void> {
  const current = running.get(address);
  if (current) return current;
  const run = connectAndListOnce(address).finally(() => running.delete(address));
  running.set(address, run);
  return run;
}

async function connectAndListOnce(address: string): Promise<void> {
  setView(address, { state: "connecting", error: null });
  try {
    const name = await storedName(address);
    const vendor = vendorFor(address, name);
    await callNative(vendor === "garmin" ? "connect_garmin" : "connect_device", { address });
    await registerComputer(address, name ?? "");
    await refreshDiveSnapshot();
    setView(address, { state: "syncing" });
    const { manifest, remaining } = await listDives(address, vendor);
    if (manifest.length > 0) await saveComputerManifest(address, manifest).catch(() => {});
    setView(address, { state: "online" });
    if (remaining > 0) void garminDownloadLoop(address, remaining);
  } catch (err) {
    setView(address, { state: "offline", error: rejectionText(err) });
  }
}

/** Downloads the files a Garmin sync has left, one by one; a failing file is skipped. */
export async function garminDownloadLoop(address: string, count: number): Promise<void> {
  setProgress(address, { done: 0, total: count });
  try {
    for (let i = 0; i < count; i++) {
      try {
        const answer = await callNative("garmin_download_next");
        if (answer === null || answer === undefined) break;
        const file = obj(answer);
        const pairs = Array.isArray(file.pairs) ? file.pairs : [];
        if (pairs.length === 0) {
          // A file that holds no dive (a swim, a run) leaves the list.
          await removeManifestEntry(address, String(file.manifestId)).catch(() => {});
        }
        for (const pair of pairs) {
          const p = obj(pair);
          const id = obj(p.manifest).id;
          if (id === undefined || id === null) continue;
          await storeDownloadedDive(address, String(id), p.log as DiveProfile).catch(() => {});
        }
      } catch {
        // The next file may still come.
      }
      setProgress(address, { done: i + 1, total: count });
    }
  } finally {
    await callNative("garmin_finish_sync").catch(() => {});
    setProgress(address, null);
  }
}

const opened = new Set<string>();

/** What opening a computer's page does, once per address and page load. */
export async function openComputer(address: string, inShell: boolean): Promise<void> {
  if (opened.has(address)) return;
  opened.add(address);
  if (!inShell) {
    setView(address, { state: "offline" });
    return;
  }
  if (address === IMPORT_ADDRESS) {
    // The imported dives come from files, never from a device.
    setView(address, { state: "offline" });
    return;
  }
  await refreshDiveSnapshot().catch(() => {});
  const hasEntries = (useDiveStore.getState().manifests[address] ?? []).length > 0;
  if (!hasEntries) return connectAndList(address);
  setView(address, { state: "connecting" });
  try {
    const connected = await callNative("connection_status", { address });
    setView(address, { state: connected === true ? "online" : "offline" });
  } catch {
    setView(address, { state: "offline" });
  }
}

/** Forgets what was opened, so that the next page load starts afresh (tests). */
export function resetDiveScreens(): void {
  opened.clear();
  running.clear();
  useDiveScreens.setState(initialScreens());
}

// ---------------------------------------------------------------- dive

/**
 * Downloads one dive from its computer and stores it. A Shearwater download
 * that did not come whole (cut short, or noise in its data) is refused by the
 * command itself, so only a whole dive reaches the store; a refusal stores
 * nothing and leaves what was stored before as it was.
 */
export async function downloadDive(address: string, entry: NativeManifestEntry, vendor: Vendor): Promise<DiveProfile> {
  const args = { address, recordAddress: entry.record_address_start };
  let dive: DiveProfile;
  if (vendor === "garmin") {
    const answer = await callNative("download_garmin_dive", args);
    const first = Array.isArray(answer) ? obj(answer[0]) : {};
    if (!first.log) throw "No dive found in that Garmin file.";
    dive = first.log as DiveProfile;
  } else {
    dive = await callNative("download_dive", args);
  }
  // A failed upload is reported by the cache; the dive still shows.
  await storeDownloadedDive(address, entry.id, dive).catch(() => {});
  return dive;
}

// ---------------------------------------------------------------- FIT import

export const NO_DIVES_IN_FILE = "No dives found in that file.";

/** Imports a FIT file's dives under "Imported dives"; answers how many. */
export async function importFitFile(bytes: Uint8Array): Promise<number> {
  const answer = await callNative("import_garmin_fit_data", { dataBase64: bytesToBase64(bytes) });
  const pairs = (Array.isArray(answer) ? answer : []).map(obj).filter((p) => p.manifest && p.log);
  if (pairs.length === 0) throw NO_DIVES_IN_FILE;
  await registerComputer(IMPORT_ADDRESS, IMPORT_NAME);
  // The same dive imported again keeps its id, so it replaces its entry.
  const imported = pairs.map((p) => {
    const m = p.manifest as NativeManifestEntry;
    return { entry: { ...m, id: `imported-${m.start_time}-${m.duration}` }, log: p.log as DiveProfile };
  });
  const merged = new Map((useDiveStore.getState().manifests[IMPORT_ADDRESS] ?? []).map((e) => [e.id, e]));
  for (const { entry } of imported) merged.set(entry.id, entry);
  await saveComputerManifest(IMPORT_ADDRESS, [...merged.values()]);
  for (const { entry, log } of imported) await storeDownloadedDive(IMPORT_ADDRESS, entry.id, log);
  return imported.length;
}

/** The "Import dive file" button's work: the button reads "Importing…" meanwhile. */
export async function importDiveFile(file: Blob): Promise<void> {
  useDiveScreens.setState({ importing: true, importError: null });
  try {
    await importFitFile(new Uint8Array(await file.arrayBuffer()));
    useDiveScreens.setState({ importing: false });
  } catch (err) {
    useDiveScreens.setState({ importing: false, importError: rejectionText(err, "Import failed.") });
  }
}
