// The dive cache and its sync against the real account service (its test
// control plug-in steers faults and page sizes), on fake-indexeddb.

import "fake-indexeddb/auto";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { render, screen } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useAuth } from "../../kit/session/auth-store";
import { useConnectivity } from "../../kit/session/connectivity";
import { SyncStatusLine } from "../../app/SyncStatusLine";
import { closeDiveDb, DIVE_DB_NAME, type NativeManifestEntry, openDiveDb } from "../../kit/dives/dive-db";
import { diveFacts, nativeEntry, rowFromDive } from "../../kit/dives/dive-rows";
import { useDiveStore } from "../../kit/dives/dive-store";
import {
  forgetComputer,
  hydrateDiveCache,
  loadDiveProfile,
  registerComputer,
  runUploadSweep,
  saveComputerManifest,
  storeDownloadedDive,
} from "../../kit/dives/dive-sync";
import { type Service, startService } from "../browser/service";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
let service: Service;

beforeAll(async () => {
  service = await startService({ repoRoot, staticDir: path.join(repoRoot, "web", "dist") });
});
afterAll(async () => {
  await service?.close();
});

beforeEach(async () => {
  await service.control("reset", {});
  vi.stubEnv("VITE_QV_API_BASE", service.url);
  useConnectivity.setState({ online: true, reason: null });
  useDiveStore.getState().clear();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(async () => {
  vi.restoreAllMocks();
  vi.unstubAllEnvs();
  useAuth.setState({ status: "signedOut", token: null, user: null });
  await closeDiveDb();
  await new Promise((resolve, reject) => {
    const r = indexedDB.deleteDatabase(DIVE_DB_NAME);
    r.onsuccess = resolve;
    r.onerror = reject;
  });
});

type Session = { token: string; user: { id: string; email: string } };

function useSession(s: Session): Session {
  useAuth.setState({ status: "signedIn", token: s.token, user: s.user as never, hydrated: true });
  return s;
}
async function signIn(email = "rhea@example.com"): Promise<Session> {
  return useSession(await service.control<Session>("session", { email }));
}

/** Signed in, but the service cannot be reached. */
function goOffline(): void {
  vi.stubEnv("VITE_QV_API_BASE", "http://127.0.0.1:9");
  useConnectivity.setState({ online: false, reason: "device" });
}
function goOnline(): void {
  vi.stubEnv("VITE_QV_API_BASE", service.url);
  useConnectivity.setState({ online: true, reason: null });
}

async function api<T>(method: string, pathname: string, token: string, body?: unknown): Promise<T> {
  const res = await fetch(`${service.url}${pathname}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body !== undefined ? { "Content-Type": "application/json" } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return res.status === 204 ? (undefined as T) : ((await res.json()) as { data: T }).data;
}

const entry = (id: number): NativeManifestEntry => ({
  id: String(id),
  dive_number: id,
  start_time: 1_717_200_000 + id * 10_000,
  end_time: 1_717_203_000 + id * 10_000,
  duration: 3000,
  max_depth: 131.2,
  avg_depth: null,
  record_address_start: [0, 0, 1, id % 256],
  record_address_end: [0, 0, 2, id % 256],
  depth_units: "feet",
  computer_mode: "OC Tec",
  manifest_version: 1,
});

const dive = (extra: { opening?: Record<string, unknown>; closing?: Record<string, unknown> } = {}) => ({
  opening: { dive_number: 17, dive_start: 1_717_370_000, depth_units: 1, computer_mode: 2, log_sample_rate_ms: 2000, ...extra.opening },
  samples: [{ depth: 100 }, { depth: 1312 }, { depth: 0 }],
  closing: { dive_end: 1_717_373_000, dive_length: 3000, max_depth_x10: 1312, avg_depth_x10: 600, cns: 12, serial_number: "S1", product: "Perdix", firmware_version: "90", ...extra.closing },
  events: [],
});

async function stored() {
  const db = await openDiveDb();
  return { devices: await db.getAll("devices"), rows: await db.getAll("manifest"), logs: await db.getAll("diveLogs") };
}

describe("rows from a downloaded dive", () => {
  it("reads depths in the dive's units as metres and the sample interval in whole seconds", () => {
    const row = rowFromDive("AA", "local:AA", "17", dive());
    expect(row).toMatchObject({ id: "local:AA/17", diveNumber: 17, depthUnits: "feet", computerMode: "2", cnsPercent: 12, sampleCount: 3, hasProfile: true, synced: false });
    expect(row.maxDepthM).toBeCloseTo(39.99, 2);
    expect(nativeEntry(row).max_depth).toBeCloseTo(131.2, 9);
    expect(row.manifestAvgDepthM).toBeCloseTo(18.288, 6);
    const rates: Array<[number | undefined, number]> = [[undefined, 10], [0, 10], [2000, 2], [400, 1], [1600, 2]];
    for (const [ms, sec] of rates) expect(diveFacts(dive({ opening: { log_sample_rate_ms: ms } })).sampleRateSec).toBe(sec);
    expect(diveFacts(dive({ opening: { dive_number: undefined, depth_units: 0 }, closing: { dive_number: 4, avg_depth_x10: 0 } }))).toMatchObject({
      diveNumber: 4,
      depthUnits: "meters",
      maxDepthM: 131.2,
      avgDepthM: null,
    });
  });
});

describe("failures", () => {
  it("names the computer and the back end's first two details, and stays quiet about the network while offline", async () => {
    await signIn();
    await service.control("fault", { path: "/api/devices", method: "PUT", status: 400, body: { error: { code: "invalid_request", message: "Bad input.", details: ["a", "b", "c"] } } });
    const answer = await registerComputer("AA", "DC-1");
    expect(answer).toMatchObject({ synced: false, device: { id: "local:AA", name: "DC-1" } });
    expect(useDiveStore.getState().error).toBe("Could not register DC-1: Bad input (a; b)");

    useDiveStore.getState().clear();
    goOffline();
    expect((await registerComputer("BB", "DC-2")).device.id).toBe("local:BB");
    expect(useDiveStore.getState().error).toBeNull();
  });

  it("syncs a 200-dive list in chunks of 90 and says how far it got when the second chunk fails", async () => {
    await signIn();
    await service.control("fault", { path: "/api/dives", method: "PUT", nth: 2, status: 500, body: { error: { code: "internal_error", message: "Boom.", details: [] } } });
    await saveComputerManifest("AA", Array.from({ length: 200 }, (_, i) => entry(i + 1)));
    const { rows } = await stored();
    expect(rows.filter((r) => r.synced)).toHaveLength(90);
    expect(rows.filter((r) => !r.synced && r.id.startsWith("local:"))).toHaveLength(110);
    const state = useDiveStore.getState();
    expect(state.error).toBe("Synced 90 of 200 dives from this computer; the rest are saved here only: Boom.");
    expect(state.progress).toBeNull();
    expect(state).toMatchObject({ manifestTotal: 200, pendingManifestRows: 110 });
    render(<SyncStatusLine />);
    expect(screen.getByRole("status").textContent).toContain("Synced 90 of 200 dives");
    screen.getByRole("button", { name: "Dismiss sync message" }).click();
    expect(useDiveStore.getState().error).toBeNull();
  });
});

describe("offline first, then the sweep", () => {
  it("moves a computer and a dive stored offline to the account's ids at the next online sweep", async () => {
    const s = await signIn();
    goOffline();
    await saveComputerManifest("AA", [entry(17), entry(18)]);
    await storeDownloadedDive("AA", "17", dive());
    let cache = await stored();
    expect(cache.devices.map((d) => d.id)).toEqual(["local:AA"]);
    expect(cache.rows.map((r) => r.id).sort()).toEqual(["local:AA/17", "local:AA/18"]);
    expect(cache.logs.map((l) => [l.diveId, l.uploaded])).toEqual([["local:AA/17", false]]);
    expect(useDiveStore.getState()).toMatchObject({ pendingUploads: 1, pendingManifestRows: 2, cachedIds: ["AA/17"] });

    goOnline();
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const first = runUploadSweep("online");
    expect(await runUploadSweep("online")).toBe(false);
    expect(await first).toBe(true);
    expect(info).toHaveBeenCalledWith("[dive sync] sweep started (online): 2 rows, 1 dives");

    const [device] = await api<Array<{ id: string }>>("GET", "/api/devices", s.token);
    const { dives } = await api<{ dives: Array<{ id: string; manifestId: string; hasProfile: boolean }> }>("GET", "/api/dives", s.token);
    const d17 = dives.find((d) => d.manifestId === "17")!;
    expect(d17.hasProfile).toBe(true);
    expect(await api("GET", `/api/dives/${d17.id}/profile`, s.token)).toEqual(dive());
    cache = await stored();
    expect(cache.devices.map((d) => d.id)).toEqual([device!.id]);
    expect(cache.rows.every((r) => r.synced && r.deviceId === device!.id && !r.id.startsWith("local:"))).toBe(true);
    expect(cache.logs.map((l) => [l.diveId, l.deviceId, l.uploaded])).toEqual([[d17.id, device!.id, true]]);
    expect(useDiveStore.getState()).toMatchObject({ pendingUploads: 0, pendingManifestRows: 0, error: null });
    expect(await runUploadSweep("online")).toBe(true);
  });
});

describe("hydration", () => {
  async function accountWithDives(s: Session, count: number) {
    const device = await api<{ id: string }>("PUT", "/api/devices", s.token, { address: "AA", name: "Perdix", lastConnectedAt: 1_717_200_000_000 });
    const body = Array.from({ length: count }, (_, i) => ({
      deviceId: device.id,
      manifestId: String(i + 1),
      diveNumber: i + 1,
      startTime: 1_717_200_000 + i,
      endTime: null,
      durationSec: 600,
      maxDepthM: 30,
      avgDepthM: null,
      depthUnits: "meters",
      computerMode: null,
      recordAddressStart: [],
      recordAddressEnd: [],
      manifestVersion: 1,
    }));
    return { device, dives: await api<Array<{ id: string; manifestId: string }>>("PUT", "/api/dives", s.token, body) };
  }

  it("is hydrated only once the lists in memory show the dives it loaded", async () => {
    const s = await signIn();
    await accountWithDives(s, 3);
    // A review opened when the cache says it is hydrated reads the lists as
    // they stand, without loading them itself.
    let listedWhenHydrated: number | null = null;
    const stop = useDiveStore.subscribe((state) => {
      if (state.hydrated && listedWhenHydrated === null) listedWhenHydrated = (state.manifests["AA"] ?? []).length;
    });
    await hydrateDiveCache();
    stop();
    expect(listedWhenHydrated).toBe(3);
  });

  it("on a full load removes account rows the account no longer has, but never local rows, and only after a complete walk", async () => {
    const s = await signIn();
    const { dives } = await accountWithDives(s, 5);
    await service.control("dive-page-size", { size: 2 });
    await hydrateDiveCache();
    expect((await stored()).rows).toHaveLength(5);
    expect(useDiveStore.getState()).toMatchObject({ hydrated: true, manifestTotal: 5, progress: null });
    goOffline();
    await saveComputerManifest("BB", [entry(9)]);
    goOnline();
    await api("DELETE", `/api/dives/${dives[0]!.id}`, s.token);

    // A failing page: nothing is removed.
    await service.control("fault", { path: "/api/dives", method: "GET", nth: 2, status: 500 });
    await hydrateDiveCache(true);
    expect((await stored()).rows).toHaveLength(6);
    expect(useDiveStore.getState().error).toMatch(/^Could not load your synced dives: /);

    await hydrateDiveCache(true);
    const ids = (await stored()).rows.map((r) => r.id);
    expect(ids).toHaveLength(5);
    expect(ids).not.toContain(dives[0]!.id);
    expect(ids).toContain("local:BB/9");
  });

  it("stops after 200 pages and then removes nothing", async () => {
    const s = await signIn();
    const { dives } = await accountWithDives(s, 202);
    await hydrateDiveCache();
    await api("DELETE", `/api/dives/${dives[0]!.id}`, s.token);
    await service.control("dive-page-size", { size: 1 });
    await hydrateDiveCache(true);
    expect((await stored()).rows.map((r) => r.id)).toContain(dives[0]!.id);
  });

  it("on a user switch drops the last user's acknowledged dives before loading, and keeps an unsent one for its owner", async () => {
    const a = await signIn("a@example.com");
    await accountWithDives(a, 2);
    await hydrateDiveCache();
    goOffline();
    await storeDownloadedDive("CC", "17", dive());
    goOnline();
    expect((await stored()).rows).toHaveLength(3);

    const b = await signIn("b@example.com");
    await hydrateDiveCache();
    const cache = await stored();
    expect(cache.rows.map((r) => r.id)).toEqual(["local:CC/17"]);
    expect(useDiveStore.getState()).toMatchObject({ manifestTotal: 0, manifests: {}, pendingUploads: 0 });
    expect(await runUploadSweep("app-start")).toBe(true);
    expect((await api<{ dives: unknown[] }>("GET", "/api/dives", b.token)).dives).toEqual([]);

    useSession(a);
    await hydrateDiveCache();
    expect(await runUploadSweep("app-start")).toBe(true);
    const { dives } = await api<{ dives: Array<{ manifestId: string; hasProfile: boolean }> }>("GET", "/api/dives", a.token);
    expect(dives.find((d) => d.manifestId === "17")).toMatchObject({ hasProfile: true });
    expect(await loadDiveProfile("CC", "17")).toEqual(dive());
  });
});

describe("forgetting a computer", () => {
  it("passes the account's conflict on and changes nothing here; forced, the computer and its dives are gone", async () => {
    await signIn();
    await saveComputerManifest("AA", [entry(1)]);
    await storeDownloadedDive("AA", "1", dive({ opening: { dive_number: 1 } }));
    const [device] = (await stored()).devices;
    await expect(forgetComputer(device!.id)).rejects.toMatchObject({ code: "conflict", status: 409 });
    expect(await stored()).toMatchObject({ devices: [expect.anything()], rows: [expect.anything()], logs: [expect.anything()] });
    await forgetComputer(device!.id, true);
    expect(await stored()).toEqual({ devices: [], rows: [], logs: [] });
    expect(useDiveStore.getState().computers).toEqual([]);
  });
});
