// What the dive screens show, computed from the dive store's snapshot and the
// downloaded dive documents: list items, computer summaries, row texts, the
// dive page's figures and the chart's profile. Pure functions only, so the
// screens and the tests share one set of rules.

import type { DiveProfile } from "@quorvane/contract";
import type { NativeManifestEntry } from "./dive-db";
import { METRES_PER_FOOT } from "./dive-rows";
import type { CachedComputer } from "./dive-store";
import type { DisplayStep } from "../results/display-steps";

export type Vendor = "shearwater" | "garmin";

/** The pseudo computer that holds every dive imported from a file. */
export const IMPORT_ADDRESS = "garmin-import";
export const IMPORT_NAME = "Imported dives";

export const PAGE_SIZE = 100;

/**
 * The vendor of an address: the one the last scan of this page load reported,
 * else guessed from the stored name (Garmin names its computers "Descent …").
 */
export function vendorOf(address: string, storedName: string | null | undefined, scanned: ReadonlyMap<string, Vendor>): Vendor {
  const reported = scanned.get(address);
  if (reported) return reported;
  const name = (storedName ?? "").toLowerCase();
  return name.startsWith("descent") || name.startsWith("garmin") ? "garmin" : "shearwater";
}

/** The name a scan advertised, when it is worth remembering. */
export function advertisedName(address: string, name: string | null | undefined): string | null {
  const trimmed = (name ?? "").trim();
  return trimmed && trimmed !== address ? trimmed : null;
}

export const cacheKey = (address: string, manifestId: string) => `${address}/${manifestId}`;

// ---------------------------------------------------------------- texts

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** A depth in metres with one decimal and " m"; "-" without one. */
export function depthText(depth: number | null | undefined, units: string): string {
  const d = num(depth);
  if (d === null) return "-";
  return `${(units === "feet" ? d * METRES_PER_FOOT : d).toFixed(1)} m`;
}

/** 3900 s → "1h 5m", 330 s → "5m 30s", 45 s → "45s". */
export function durationText(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  if (s >= 3600) return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
  if (s >= 60) return `${Math.floor(s / 60)}m ${s % 60}s`;
  return `${s}s`;
}

const dayMonth = new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "short" });
const dayMonthYear = new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "short", year: "numeric" });
const clock = new Intl.DateTimeFormat("en-GB", { hour: "2-digit", minute: "2-digit", hourCycle: "h23" });

/** Day and short month, with the year only when it is not the current one. */
export function dateLabel(epochSec: number, now: Date = new Date()): string {
  const d = new Date(epochSec * 1000);
  return (d.getFullYear() === now.getFullYear() ? dayMonth : dayMonthYear).format(d);
}

export const fullDate = (epochSec: number) => dayMonthYear.format(new Date(epochSec * 1000));
export const clockTime = (epochSec: number) => clock.format(new Date(epochSec * 1000));

const MODE_LABELS: Record<string, string> = {
  "CC/BO": "CCR (bailout OC)",
  CC: "CCR",
  CCR: "CCR",
  OC: "Open circuit",
  "OC TEC": "Open circuit",
  "OC REC": "Open circuit",
  "SC/BO": "SCR (bailout OC)",
  GAUGE: "Gauge",
  FREEDIVE: "Freedive",
};

/** " oc tec " → "Open circuit"; an unknown mode reads as written. */
export function modeLabel(mode: string): string {
  return MODE_LABELS[mode.trim().toUpperCase()] ?? mode;
}

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

// ---------------------------------------------------------------- dive list

export type Unavailability = { label: string; reason: string };

export const UNAVAILABLE_IN_SHELL: Unavailability = {
  label: "Not downloaded",
  reason: "Open Computers and connect this computer to download the dive.",
};
export const NO_PROFILE: Unavailability = {
  label: "No profile",
  reason: "This dive has no profile on your account yet. Download it in the desktop or mobile app.",
};

export interface DiveListItem {
  key: string;
  /** The computer's main address. */
  computer: string;
  computerName: string;
  manifestId: string;
  startTime: number;
  title: string;
  meta: string;
  date: string;
  unavailable: Unavailability | null;
}

interface Snapshot {
  computers: readonly CachedComputer[];
  manifests: Readonly<Record<string, readonly NativeManifestEntry[]>>;
  cachedIds: readonly string[];
}

const computerName = (c: CachedComputer) => c.name?.trim() || "Dive computer";

export function diveListItems(snapshot: Snapshot, inShell: boolean, now: Date = new Date()): DiveListItem[] {
  const owners = new Map<string, CachedComputer>();
  for (const c of snapshot.computers) for (const a of [c.address, ...c.addresses]) if (!owners.has(a)) owners.set(a, c);
  const cached = new Set(snapshot.cachedIds);
  const items: DiveListItem[] = [];
  for (const [address, entries] of Object.entries(snapshot.manifests)) {
    const owner = owners.get(address);
    const computer = owner?.address ?? address;
    const name = owner ? computerName(owner) : "Dive computer";
    for (const e of entries) {
      if (!(e.start_time > 0)) continue;
      const key = cacheKey(address, e.id);
      const meta = [depthText(e.max_depth, e.depth_units), `${Math.round(e.duration / 60)} min`];
      if (e.computer_mode) meta.push(e.computer_mode);
      meta.push(name);
      items.push({
        key,
        computer,
        computerName: name,
        manifestId: e.id,
        startTime: e.start_time,
        title: `Dive #${e.dive_number}`,
        meta: meta.join(" · "),
        date: dateLabel(e.start_time, now),
        unavailable: cached.has(key) ? null : inShell ? UNAVAILABLE_IN_SHELL : NO_PROFILE,
      });
    }
  }
  return items.sort((a, b) => b.startTime - a.startTime);
}

export const ALL = "All";

/** The filter's options: "All" and every computer with dives, by name; none with fewer than two. */
export function filterOptions(items: readonly DiveListItem[]): { value: string; label: string }[] {
  const byComputer = new Map<string, string>();
  for (const i of items) byComputer.set(i.computer, i.computerName);
  if (byComputer.size < 2) return [];
  const computers = [...byComputer].map(([value, label]) => ({ value, label })).sort((a, b) => a.label.localeCompare(b.label));
  return [{ value: ALL, label: ALL }, ...computers];
}

export function countText(shown: number, total: number, filtered: boolean): string {
  return filtered ? `${shown} of ${plural(total, "dive")}` : plural(shown, "dive");
}

export const showMoreText = (shown: number, total: number) => `Show more · ${shown} of ${total}`;

// ---------------------------------------------------------------- computers list

/** "today", "yesterday", "3d ago", "2w ago", "4mo ago". */
export function seenText(at: number, now: number = Date.now()): string {
  const startOf = (t: number) => {
    const d = new Date(t);
    d.setHours(0, 0, 0, 0);
    return d.getTime();
  };
  const days = Math.max(0, Math.round((startOf(now) - startOf(at)) / 86_400_000));
  if (days === 0) return "today";
  if (days === 1) return "yesterday";
  if (days < 7) return `${days}d ago`;
  if (days < 35) return `${Math.floor(days / 7)}w ago`;
  return `${Math.floor(days / 30)}mo ago`;
}

/** "12 dives · 3 with profiles · latest 4 Dec", or "Seen yesterday" without dives. */
export function computerSummary(computer: CachedComputer, snapshot: Snapshot, now: Date = new Date()): string {
  const cached = new Set(snapshot.cachedIds);
  let count = 0;
  let withProfile = 0;
  let latest = 0;
  for (const address of new Set([computer.address, ...computer.addresses])) {
    for (const e of snapshot.manifests[address] ?? []) {
      count += 1;
      if (cached.has(cacheKey(address, e.id))) withProfile += 1;
      if (e.start_time > latest) latest = e.start_time;
    }
  }
  if (count === 0) return computer.lastConnected === null ? "" : `Seen ${seenText(computer.lastConnected, now.getTime())}`;
  const parts = [plural(count, "dive")];
  if (withProfile > 0 && withProfile < count) parts.push(`${withProfile} with profiles`);
  if (latest > 0) parts.push(`latest ${dateLabel(latest, now)}`);
  return parts.join(" · ");
}

// ---------------------------------------------------------------- computer page

export function sortEntries(entries: readonly NativeManifestEntry[]): NativeManifestEntry[] {
  return [...entries].sort((a, b) => b.start_time - a.start_time || b.dive_number - a.dive_number);
}

/** A computer page row: "#12 · 4 Dec 2026" and "09:30 · 1h 5m · 30.5 m". */
export function rowTexts(e: NativeManifestEntry): { title: string; line: string } {
  if (!(e.start_time > 0)) return { title: `#${e.dive_number}`, line: "Not downloaded" };
  return {
    title: `#${e.dive_number} · ${fullDate(e.start_time)}`,
    line: [clockTime(e.start_time), durationText(e.duration), depthText(e.max_depth, e.depth_units)].join(" · "),
  };
}

export type ComputerState = "connecting" | "syncing" | "online" | "offline";

export interface GarminProgress {
  done: number;
  total: number;
}

/** The status bar while busy with rows on screen: the Garmin download first, else the state's own text. */
export function statusText(state: ComputerState, progress: GarminProgress | null): string | null {
  if (progress) return `Downloading ${progress.done} of ${progress.total} dives…`;
  if (state === "connecting") return "Reconnecting…";
  if (state === "syncing") return "Syncing…";
  return null;
}

// ---------------------------------------------------------------- dive page

export function diveUnits(dive: DiveProfile): "meters" | "feet" {
  return dive.opening.depth_units === 1 ? "feet" : "meters";
}

/** A value in tenths of the dive's depth unit as metres. */
function tenthsToMetres(v: unknown, units: "meters" | "feet"): number | null {
  const n = num(v);
  if (n === null) return null;
  return units === "feet" ? (n / 10) * METRES_PER_FOOT : n / 10;
}

export type Tone = "ok" | "warning" | "danger";
export const cnsTone = (cns: number): Tone => (cns >= 100 ? "danger" : cns >= 80 ? "warning" : "ok");

export interface DiveStats {
  maxDepthM: number | null;
  avgDepthM: number | null;
  durationSec: number | null;
  cns: number | null;
  gf: string | null;
}

export function diveStats(dive: DiveProfile): DiveStats {
  const c = dive.closing;
  const o = dive.opening;
  const units = diveUnits(dive);
  const avg = tenthsToMetres(c.avg_depth_x10, units);
  const gfLow = num(o.gf_low);
  const gfHigh = num(o.gf_high);
  return {
    maxDepthM: tenthsToMetres(c.max_depth_x10, units),
    avgDepthM: avg !== null && avg > 0 ? avg : null,
    durationSec: num(c.dive_length),
    cns: num(c.cns),
    gf: gfLow !== null && gfHigh !== null && gfLow > 0 && gfHigh > 0 ? `${gfLow}/${gfHigh}` : null,
  };
}

export const metresText = (m: number | null) => (m === null ? "-" : `${m.toFixed(1)} m`);

/** The sample interval in seconds: the recorded rate, else 10 s. */
export function sampleIntervalSec(dive: DiveProfile): number {
  const ms = num(dive.opening.log_sample_rate_ms);
  const sec = ms ? Math.round(ms / 1000) : 0;
  return sec > 0 ? sec : 10;
}

function gasOf(o2: number | null, he: number | null): string {
  const o = o2 ?? 0;
  const h = he ?? 0;
  if (h > 0) return `${o}/${h}`;
  if (o === 0 || o === 21) return "Air";
  return `${o}%`;
}

/** The recorded samples as chart steps (time in minutes, depth in metres). */
export function profileFromSamples(dive: DiveProfile): DisplayStep[] {
  const interval = sampleIntervalSec(dive);
  const units = diveUnits(dive);
  const closedCircuit = String(dive.opening.computer_mode ?? "").trim().toUpperCase().startsWith("CC");
  const steps: DisplayStep[] = [];
  dive.samples.forEach((raw, i) => {
    const s = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
    // Depths are recorded in tenths of the dive's unit; the chart draws metres.
    const depth = tenthsToMetres(s.depth, units) ?? 0;
    const ceilingRaw = num(s.deco_ceiling) ?? 0;
    const ceiling = units === "feet" ? ceilingRaw * METRES_PER_FOOT : ceilingRaw;
    const previous = steps[i - 1];
    let type: DisplayStep["type"];
    if (!previous) type = depth > 0 ? "descent" : "level";
    else if (depth - previous.depth > 0.5) type = "descent";
    else if (previous.depth - depth > 0.5) type = ceiling > 0 ? "stop" : "ascent";
    else type = ceiling > 0 ? "stop" : "level";
    steps.push({
      time: (i * interval) / 60,
      depth,
      ceiling,
      gas: gasOf(num(s.o2_percent), num(s.he_percent)),
      cnsPercent: null,
      otu: null,
      mode: closedCircuit && s.status_open_circuit !== true ? "CC" : "OC",
      type,
    });
  });
  return steps;
}

export interface GasMix {
  title: string;
  o2: number;
  he: number;
}

/** The programmed mixes: closed circuit first ("CC gas", "OC bailout"), else "Gas". */
export function gasMixes(dive: DiveProfile): GasMix[] {
  const o = dive.opening;
  const closed = String(o.computer_mode ?? "").trim().toUpperCase().startsWith("CC");
  const circuits: [string, string][] = closed ? [["cc", "CC gas"], ["oc", "OC bailout"]] : [["oc", "Gas"]];
  const mixes: GasMix[] = [];
  for (const [circuit, title] of circuits) {
    let n = 0;
    for (let slot = 0; slot <= 4; slot++) {
      const o2 = num(o[`gas_${slot}_${circuit}_o2`]);
      const he = num(o[`gas_${slot}_${circuit}_he`]) ?? 0;
      if (o2 === null || (o2 === 0 && he === 0)) continue;
      n += 1;
      mixes.push({ title: `${title} ${n}`, o2, he });
    }
  }
  return mixes;
}

export function rateText(v: unknown): string | null {
  const n = num(v);
  return n !== null && n > 0 ? `${(n / 100).toFixed(1)} m/min` : null;
}
