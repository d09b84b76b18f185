// The dive computer flows against the bridge fake's scripted computers, with
// the dive cache on fake-indexeddb (signed out: everything stays local).

import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { closeDiveDb, DIVE_DB_NAME, type NativeManifestEntry } from "../../kit/dives/dive-db";
import { useDiveStore } from "../../kit/dives/dive-store";
import { loadDiveProfile, refreshDiveSnapshot, registerComputer, saveComputerManifest, storeDownloadedDive } from "../../kit/dives/dive-sync";
import { connectAndList, downloadDive, importFitFile, openComputer, resetDiveScreens, scanForComputers, useDiveScreens } from "../../dives/dive-flows";
import { commands, type FakeShell, installFakeShell, removeFakeShell } from "./fake-shell";

const entry = (id: string): NativeManifestEntry => ({
  id,
  dive_number: Number(id.replace(/\D/g, "")) || 1,
  start_time: 1_765_000_000 + (Number(id.replace(/\D/g, "")) || 1) * 10_000,
  end_time: null,
  duration: 3000,
  max_depth: 30,
  avg_depth: null,
  record_address_start: [0, 0, 1, 0],
  record_address_end: [0, 0, 2, 0],
  depth_units: "meters",
  computer_mode: "OC Tec",
  manifest_version: 1,
});

const log = (n: number) => ({
  opening: { dive_number: n, dive_start: 1_765_000_000 + n * 10_000, depth_units: 0, log_sample_rate_ms: 2000 },
  samples: [{ depth: 0 }, { depth: 300 }, { depth: 0 }],
  closing: { dive_length: 3000, max_depth_x10: 300, cns: 12 },
  events: [],
});

const pair = (id: string, n: number) => ({ manifest: { ...entry(id), dive_number: n, start_time: 1_765_000_000 + n * 10_000 }, log: log(n) });

let fake: FakeShell;
const shell = (computer: Record<string, unknown>) => {
  fake = installFakeShell({ computer });
  return fake;
};

/** Waits until the background Garmin download has closed its sync. */
const loopDone = (address: string) => vi.waitFor(() => expect(useDiveScreens.getState().progress[address]).toBeNull(), { timeout: 20_000 });

beforeEach(() => {
  resetDiveScreens();
  useDiveStore.getState().clear();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(async () => {
  vi.restoreAllMocks();
  removeFakeShell();
  await closeDiveDb();
  await new Promise((resolve, reject) => {
    const r = indexedDB.deleteDatabase(DIVE_DB_NAME);
    r.onsuccess = resolve;
    r.onerror = reject;
  });
});

describe("vendor", () => {
  it("a never scanned Descent is a Garmin; a scan reporting it as Shearwater makes it one until reload", async () => {
    shell({ devices: [{ address: "GG", name: "Descent Mk3i", vendor: "shearwater", manifest: [entry("1")], remaining: 0 }] });
    await registerComputer("GG", "Descent Mk3i");
    await connectAndList("GG");
    expect(fake.calls.map((c) => c.cmd)).toEqual(["connect_garmin", "garmin_start_sync", "garmin_finish_sync"]);

    fake.calls.length = 0;
    await scanForComputers();
    await connectAndList("GG");
    expect(fake.calls.map((c) => c.cmd)).toEqual(["scan_all_computers", "connect_device", "get_manifest"]);
    expect(commands(fake, "scan_all_computers")).toEqual([{ timeoutMs: 5000 }]);
    expect(useDiveScreens.getState().views.GG).toEqual({ state: "online", error: null });
  });

  it("shows a scan's or a connection's rejection text unchanged", async () => {
    shell({ scanError: "Bluetooth is unavailable on this device", devices: [{ address: "AA", name: "Perdix", connectError: "Bluetooth is unavailable on this device" }] });
    await scanForComputers();
    expect(useDiveScreens.getState()).toMatchObject({ scanning: false, scanError: "Bluetooth is unavailable on this device" });
    await connectAndList("AA");
    expect(useDiveScreens.getState().views.AA).toEqual({ state: "offline", error: "Bluetooth is unavailable on this device" });
  });
});

describe("opening a computer page", () => {
  it("asks a computer with dives only whether it is connected, and never touches the imported dives", async () => {
    await saveComputerManifest("AA", [entry("1")]);
    await saveComputerManifest("garmin-import", [entry("2")]);
    shell({ devices: [{ address: "AA", name: "Perdix", manifest: [entry("1")] }] });
    await openComputer("AA", true);
    await openComputer("garmin-import", true);
    await openComputer("AA", true);
    expect(fake.calls).toEqual([{ cmd: "connection_status", args: { address: "AA" } }]);
    expect(useDiveScreens.getState().views).toEqual({ AA: { state: "offline", error: null }, "garmin-import": { state: "offline", error: null } });
    // Reconnect runs the connect-and-list flow.
    await connectAndList("AA");
    expect(fake.calls.map((c) => c.cmd).slice(1)).toEqual(["connect_device", "get_manifest"]);
    expect(useDiveScreens.getState().views.AA!.state).toBe("online");
  });

  it("in a browser stays offline without a native call", async () => {
    shell({});
    await openComputer("AA", false);
    expect(fake.calls).toEqual([]);
    expect(useDiveScreens.getState().views.AA).toEqual({ state: "offline", error: null });
  });
});

describe("Shearwater download", () => {
  it("a refused download leaves the dive stored before as it was", async () => {
    const refusals = ["Dive download corrupted: block 11 came where block 10 was asked for", "Dive download corrupted: sample 91 reads a depth of 1677.2 m, deeper than any dive computer measures"];
    shell({ devices: [{ address: "AA", name: "Perdix", vendor: "shearwater", manifest: [entry("1")], dives: { "0,0,1,0": log(2) }, downloadErrors: { "0,0,1,0": [...refusals] } }] });
    await registerComputer("AA", "Perdix");
    await saveComputerManifest("AA", [entry("1")]);
    await storeDownloadedDive("AA", "1", log(1));
    for (const refusal of refusals) {
      await expect(downloadDive("AA", entry("1"), "shearwater")).rejects.toBe(refusal);
      expect(await loadDiveProfile("AA", "1")).toEqual(log(1));
    }
    // A whole download replaces it.
    expect(await downloadDive("AA", entry("1"), "shearwater")).toEqual(log(2));
    expect(await loadDiveProfile("AA", "1")).toEqual(log(2));
  });
});

describe("Garmin sync", () => {
  it("skips exactly the cached dives and closes a sync with nothing left at once", async () => {
    const entries = Array.from({ length: 15 }, (_, i) => entry(`g${i + 1}`));
    await saveComputerManifest("GG", entries);
    await registerComputer("GG", "Descent Mk3i");
    for (let i = 1; i <= 12; i++) await storeDownloadedDive("GG", `g${i}`, log(i));
    await refreshDiveSnapshot();
    shell({ devices: [{ address: "GG", name: "Descent Mk3i", vendor: "garmin", manifest: entries, remaining: 0 }] });

    await connectAndList("GG");
    const [start] = commands(fake, "garmin_start_sync");
    expect(start!.address).toBe("GG");
    expect([...(start!.skipIds as string[])].sort()).toEqual(Array.from({ length: 12 }, (_, i) => `g${i + 1}`).sort());
    expect(commands(fake, "garmin_finish_sync")).toHaveLength(1);
    expect(commands(fake, "garmin_download_next")).toHaveLength(0);
  });

  it("downloads file by file: no pairs removes the entry, a failure is skipped, null ends, the sync always closes", async () => {
    const manifest = [entry("f1"), entry("f2"), entry("f3"), entry("f4")];
    shell({
      devices: [
        {
          address: "GG",
          name: "Descent Mk3i",
          vendor: "garmin",
          manifest,
          remaining: 6,
          files: [{ manifestId: "f1", pairs: [] }, { error: "CRC mismatch" }, { manifestId: "f3", pairs: [pair("f3", 3)] }, null, { manifestId: "f4", pairs: [pair("f4", 4)] }],
        },
      ],
    });
    await scanForComputers();
    await connectAndList("GG");
    await loopDone("GG");

    expect(commands(fake, "garmin_download_next")).toHaveLength(4);
    expect(commands(fake, "garmin_finish_sync")).toHaveLength(1);
    const { manifests, cachedIds } = useDiveStore.getState();
    expect(manifests.GG!.map((e) => e.id).sort()).toEqual(["f2", "f3", "f4"]);
    expect(cachedIds).toEqual(["GG/f3"]);
  });
});

describe("FIT import", () => {
  it("imports the same file twice as one entry per dive under Imported dives", async () => {
    const fit = [pair("x", 1), pair("y", 2)];
    shell({ fit });
    expect(await importFitFile(new Uint8Array([1, 2, 3]))).toBe(2);
    expect(await importFitFile(new Uint8Array([1, 2, 3]))).toBe(2);
    expect(commands(fake, "import_garmin_fit_data")[0]).toEqual({ dataBase64: "AQID" });

    const { computers, manifests, cachedIds } = useDiveStore.getState();
    expect(computers.map((c) => [c.address, c.name])).toEqual([["garmin-import", "Imported dives"]]);
    const ids = fit.map((p) => `imported-${p.manifest.start_time}-${p.manifest.duration}`);
    expect(manifests["garmin-import"]!.map((e) => e.id).sort()).toEqual([...ids].sort());
    expect([...cachedIds].sort()).toEqual(ids.map((id) => `garmin-import/${id}`).sort());
  });

  it("fails with the plain text when a file holds no dives", async () => {
    shell({ fit: [] });
    await expect(importFitFile(new Uint8Array([1]))).rejects.toBe("No dives found in that file.");
    expect(useDiveStore.getState().computers).toEqual([]);
  });
});
