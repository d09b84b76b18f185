// @vitest-environment node
// The dive screens' texts and figures: vendor rule, list items, summaries,
// row texts, the dive page's stats and the profile built from samples.

import { describe, expect, it } from "vitest";
import type { NativeManifestEntry } from "../../kit/dives/dive-db";
import type { CachedComputer } from "../../kit/dives/dive-store";
import {
  cnsTone,
  computerSummary,
  countText,
  dateLabel,
  depthText,
  diveListItems,
  diveStats,
  durationText,
  filterOptions,
  gasMixes,
  modeLabel,
  profileFromSamples,
  rowTexts,
  seenText,
  sortEntries,
  vendorOf,
} from "../../kit/dives/dive-model";

const NOW = new Date(2026, 11, 14, 12, 0, 0);
const at = (y: number, m: number, d: number, h = 10) => Math.floor(new Date(y, m, d, h, 0, 0).getTime() / 1000);

const entry = (id: string, extra: Partial<NativeManifestEntry> = {}): NativeManifestEntry => ({
  id,
  dive_number: Number(id) || 1,
  start_time: at(2026, 11, 4),
  end_time: null,
  duration: 3900,
  max_depth: 30,
  avg_depth: null,
  record_address_start: [0, 0, 1, 0],
  record_address_end: [0, 0, 2, 0],
  depth_units: "meters",
  computer_mode: "",
  manifest_version: 1,
  ...extra,
});

const computer = (address: string, name: string | null, extra: Partial<CachedComputer> = {}): CachedComputer => ({
  address,
  addresses: [address],
  name,
  lastConnected: null,
  ...extra,
});

const dive = (opening: Record<string, unknown>, samples: unknown[] = [], closing: Record<string, unknown> = {}) => ({ opening, samples, closing, events: [] });

describe("vendor of an address", () => {
  it.each([
    ["Descent Mk3i", new Map(), "garmin"],
    ["garmin Fenix", new Map(), "garmin"],
    ["Perdix 2", new Map(), "shearwater"],
    [null, new Map(), "shearwater"],
    // A scan's report holds until the next reload, whatever the name says.
    ["Descent Mk3i", new Map([["AA", "shearwater" as const]]), "shearwater"],
    ["Perdix 2", new Map([["AA", "garmin" as const]]), "garmin"],
  ])("%s with scan %o → %s", (name, scanned, vendor) => {
    expect(vendorOf("AA", name, scanned)).toBe(vendor);
  });
});

describe("texts", () => {
  it.each([
    [3900, "1h 5m"],
    [330, "5m 30s"],
    [45, "45s"],
    [3600, "1h 0m"],
  ])("duration %i s reads %s", (s, text) => expect(durationText(s)).toBe(text));

  it("converts feet to metres with one decimal and shows '-' without a depth", () => {
    expect(depthText(100, "feet")).toBe("30.5 m");
    expect(depthText(42.26, "meters")).toBe("42.3 m");
    expect(depthText(null, "meters")).toBe("-");
  });

  it.each([
    [" oc tec ", "Open circuit"],
    ["CC/BO", "CCR (bailout OC)"],
    ["ccr", "CCR"],
    ["SC/BO", "SCR (bailout OC)"],
    ["Gauge", "Gauge"],
    ["FREEDIVE", "Freedive"],
    ["Nitrox", "Nitrox"],
  ])("mode %j reads %s", (mode, label) => expect(modeLabel(mode)).toBe(label));

  it("dates carry the year only outside the current one", () => {
    expect(dateLabel(at(2026, 11, 4), NOW)).toBe("4 Dec");
    expect(dateLabel(at(2025, 5, 30), NOW)).toBe("30 Jun 2025");
  });

  it.each([
    [0, "today"],
    [1, "yesterday"],
    [6, "6d ago"],
    [7, "1w ago"],
    [34, "4w ago"],
    [35, "1mo ago"],
    [95, "3mo ago"],
  ])("last seen %i days back reads %s", (days, text) => {
    const then = new Date(NOW);
    then.setDate(then.getDate() - days);
    expect(seenText(then.getTime(), NOW.getTime())).toBe(text);
  });
});

describe("dive list", () => {
  const snapshot = {
    computers: [computer("AA", "Perdix", { addresses: ["AA", "AB"] }), computer("GG", null)],
    manifests: {
      AA: [entry("1", { max_depth: 100, depth_units: "feet", duration: 2970, computer_mode: "OC Tec" }), entry("2", { start_time: 0 })],
      GG: [entry("7", { start_time: at(2025, 0, 2), max_depth: null })],
    },
    cachedIds: ["AA/1"],
  };

  it("lists dives with a start time, newest first, with meta and availability", () => {
    const items = diveListItems(snapshot, true, NOW);
    expect(items.map((i) => i.key)).toEqual(["AA/1", "GG/7"]);
    expect(items[0]).toMatchObject({ title: "Dive #1", meta: "30.5 m · 50 min · OC Tec · Perdix", date: "4 Dec", unavailable: null });
    expect(items[1]).toMatchObject({ meta: "- · 65 min · Dive computer", date: "2 Jan 2025" });
    expect(items[1]!.unavailable?.label).toBe("Not downloaded");
    expect(diveListItems(snapshot, false, NOW)[1]!.unavailable?.label).toBe("No profile");
  });

  it("offers a filter from two computers on, sorted by name", () => {
    const items = diveListItems(snapshot, true, NOW);
    expect(filterOptions(items).map((o) => o.label)).toEqual(["All", "Dive computer", "Perdix"]);
    expect(filterOptions(items.slice(0, 1))).toEqual([]);
    expect(countText(1, 2, true)).toBe("1 of 2 dives");
    expect(countText(1, 1, false)).toBe("1 dive");
  });

  it("summarises a computer over all its addresses, counting entries without a start time", () => {
    const withMore = { ...snapshot, manifests: { ...snapshot.manifests, AB: [entry("9", { start_time: at(2026, 11, 10) })] } };
    expect(computerSummary(snapshot.computers[0]!, withMore, NOW)).toBe("3 dives · 1 with profiles · latest 10 Dec");
    expect(computerSummary(computer("ZZ", "New", { lastConnected: NOW.getTime() - 86_400_000 }), snapshot, NOW)).toBe("Seen yesterday");
    const allCached = { ...snapshot, cachedIds: ["GG/7"] };
    expect(computerSummary(snapshot.computers[1]!, allCached, NOW)).toBe("1 dive · latest 2 Jan 2025");
  });

  it("rows: newest first, then highest number; no start time reads Not downloaded", () => {
    const rows = sortEntries([entry("3", { start_time: 0 }), entry("4"), entry("5")]);
    expect(rows.map((r) => r.id)).toEqual(["5", "4", "3"]);
    expect(rowTexts(entry("12", { start_time: at(2026, 11, 4, 9), duration: 330, max_depth: 100, depth_units: "feet" }))).toEqual({
      title: "#12 · 4 Dec 2026",
      line: "09:00 · 5m 30s · 30.5 m",
    });
    expect(rowTexts(entry("3", { start_time: 0 })).line).toBe("Not downloaded");
  });
});

describe("dive page", () => {
  it("builds the profile from samples at the recorded rate", () => {
    const samples = Array.from({ length: 31 }, (_, i) => ({ depth: i * 10 }));
    const steps = profileFromSamples(dive({ log_sample_rate_ms: 2000 }, samples));
    expect(steps[30]!.time).toBeCloseTo(1.0, 9);
    expect(steps[30]!.depth).toBeCloseTo(30, 9);
    expect(profileFromSamples(dive({}, samples))[6]!.time).toBeCloseTo(1.0, 9);
    expect(profileFromSamples(dive({ log_sample_rate_ms: 0 }, samples))[6]!.time).toBeCloseTo(1.0, 9);
  });

  it("types each sample from its depth change and ceiling", () => {
    const samples = [
      { depth: 0 },
      { depth: 200 },
      { depth: 194, deco_ceiling: 3 },
      { depth: 188 },
      { depth: 186 },
      { depth: 186, deco_ceiling: 3 },
    ];
    expect(profileFromSamples(dive({}, samples)).map((s) => s.type)).toEqual(["level", "descent", "stop", "ascent", "level", "stop"]);
    expect(profileFromSamples(dive({}, [{ depth: 12 }]))[0]!.type).toBe("descent");
  });

  it("labels gases and the circuit of a closed-circuit dive", () => {
    const samples = [
      { depth: 10, o2_percent: 21, he_percent: 0 },
      { depth: 10, o2_percent: 0 },
      { depth: 10, o2_percent: 18, he_percent: 45, status_open_circuit: true },
      { depth: 10, o2_percent: 50 },
    ];
    const cc = profileFromSamples(dive({ computer_mode: "CC/BO" }, samples));
    expect(cc.map((s) => s.gas)).toEqual(["Air", "Air", "18/45", "50%"]);
    expect(cc.map((s) => s.mode)).toEqual(["CC", "CC", "OC", "CC"]);
    expect(profileFromSamples(dive({ computer_mode: "OC Tec" }, samples)).every((s) => s.mode === "OC")).toBe(true);
  });

  it("draws a feet dive in metres", () => {
    const [step] = profileFromSamples(dive({ depth_units: 1 }, [{ depth: 1000, deco_ceiling: 10 }]));
    expect(step!.depth).toBeCloseTo(30.48, 9);
    expect(step!.ceiling).toBeCloseTo(3.048, 9);
  });

  it("reads the stats from the closing values", () => {
    const stats = diveStats(dive({ depth_units: 1, gf_low: 30, gf_high: 70 }, [], { max_depth_x10: 1000, avg_depth_x10: 0, dive_length: 3900, cns: 80 }));
    expect(stats.maxDepthM).toBeCloseTo(30.48, 9);
    expect(stats).toMatchObject({ avgDepthM: null, durationSec: 3900, cns: 80, gf: "30/70" });
    expect(diveStats(dive({ gf_low: 0, gf_high: 70 })).gf).toBeNull();
    expect([cnsTone(79), cnsTone(80), cnsTone(100)]).toEqual(["ok", "warning", "danger"]);
  });

  it("lists the programmed mixes per circuit", () => {
    const opening = { computer_mode: "CC", gas_0_cc_o2: 10, gas_0_cc_he: 50, gas_1_cc_o2: 0, gas_1_cc_he: 0, gas_0_oc_o2: 21, gas_2_oc_o2: 50, gas_3_oc_o2: "x" };
    expect(gasMixes(dive(opening)).map((m) => m.title)).toEqual(["CC gas 1", "OC bailout 1", "OC bailout 2"]);
    expect(gasMixes(dive({ ...opening, computer_mode: "OC Rec" })).map((m) => m.title)).toEqual(["Gas 1", "Gas 2"]);
  });
});
