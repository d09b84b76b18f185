// The schedule table: display steps grouped into phases, simplified for the
// "slate" and "basic" presets, turned into rows with whole metres and
// minutes, and flagged where a plan warning falls.

import { readKey, writeKey } from "../platform/storage";
import { gasNameOfLabel, type DisplayStep, type DisplayType, type SwitchKind } from "./display-steps";
import { barLeft, barNeeded, ceilWhole, DASH, isNum, num } from "../ui/figures";
import type { GasDetail, LevelGasEntry, PlanIssue, PlanSummary } from "./types";

export type SchedulePreset = "slate" | "basic" | "advanced";
export const SCHEDULE_PRESETS: readonly { id: SchedulePreset; label: string }[] = [
  { id: "slate", label: "Slate" },
  { id: "basic", label: "Basic" },
  { id: "advanced", label: "Advanced" },
];
export const SCHEDULE_VIEW_KEY = "quorvane.scheduleView";

export function readSchedulePreset(): SchedulePreset {
  const v = readKey(SCHEDULE_VIEW_KEY);
  return v === "basic" || v === "advanced" || v === "slate" ? v : "slate";
}
export function writeSchedulePreset(preset: SchedulePreset): void {
  writeKey(SCHEDULE_VIEW_KEY, preset);
}

export interface Phase {
  start: number;
  end: number;
  depth: number;
  gas: string;
  ppO2?: string;
  ceiling: number | null;
  mode: "CC" | "OC";
  gasDetail?: GasDetail | null;
  cnsPercent: number | null;
  otu: number | null;
  type: DisplayType;
  switchKind?: SwitchKind;
}

const DEPTH_EPS = 0.01;
const near = (a: number, b: number) => Math.abs(a - b) <= DEPTH_EPS;
const isTravel = (t: DisplayType) => t === "ascent" || t === "descent";
const isSwitch = (p: { switchKind?: SwitchKind }) => p.switchKind !== undefined;

/** Whether two neighbours of one type belong to one stretch of the dive. */
function sameStretch(a: Phase | DisplayStep, b: Phase | DisplayStep): boolean {
  if (a.type !== b.type) return false;
  if (isTravel(a.type)) return true;
  if (!near(a.depth, b.depth)) return false;
  return a.type !== "stop" || (a.gas === b.gas && a.ppO2 === b.ppO2);
}

/** Takes the end state of `from`: its end, depth, gas and figures. */
function takeEnd(into: Phase, from: Phase | DisplayStep, end: number): void {
  into.end = end;
  into.depth = from.depth;
  into.gas = from.gas;
  into.ppO2 = from.ppO2;
  into.ceiling = from.ceiling;
  into.mode = from.mode;
  into.gasDetail = from.gasDetail;
  into.cnsPercent = from.cnsPercent;
  into.otu = from.otu;
}

export function buildPhases(steps: readonly DisplayStep[]): Phase[] {
  const phases: Phase[] = [];
  let last: DisplayStep | null = null;
  for (const step of steps) {
    const current = phases[phases.length - 1];
    if (current && last && !isSwitch(last) && !isSwitch(step) && sameStretch(last, step)) {
      takeEnd(current, step, step.time);
    } else {
      const start = current ? current.end : 0;
      const phase: Phase = { ...step, start, end: step.time };
      delete (phase as Partial<DisplayStep>).time;
      phases.push(phase);
    }
    last = step;
  }
  return phases;
}

/** Folds switches and momentary levels into their neighbours, then joins like stretches. */
export function simplifyPhases(input: readonly Phase[]): Phase[] {
  const phases = input.map((p) => ({ ...p }));
  if (phases.length === 0) return phases;
  const kept: Phase[] = [phases[0]!];
  for (let i = 1; i < phases.length; i++) {
    let p = phases[i]!;
    const foldable = isSwitch(p) || p.type === "setpointSwitch" || (p.type === "level" && p.end - p.start < 0.01);
    if (foldable) {
      const next = phases[i + 1];
      if (next && (isTravel(next.type) || near(next.depth, p.depth))) {
        next.start = Math.min(next.start, p.start);
        continue;
      }
      const prev = kept[kept.length - 1]!;
      if (isTravel(prev.type) || near(prev.depth, p.depth)) {
        prev.end = Math.max(prev.end, p.end);
        continue;
      }
      p = { ...p, type: "level" };
      delete p.switchKind;
    }
    kept.push(p);
  }
  const merged: Phase[] = [kept[0]!];
  for (const p of kept.slice(1)) {
    const prev = merged[merged.length - 1]!;
    if (merged.length > 1 && !isSwitch(prev) && !isSwitch(p) && sameStretch(prev, p)) takeEnd(prev, p, p.end);
    else merged.push(p);
  }
  return merged;
}

const PHASE_NAMES: Record<DisplayType, string> = {
  descent: "Descent",
  level: "Level",
  stop: "Stop",
  ascent: "Ascent",
  setpointSwitch: "Level",
};
const SWITCH_NAMES: Record<SwitchKind, string> = { gas: "Gas switch", diluent: "Diluent switch", setpoint: "Setpoint switch" };

export function phaseName(p: Phase): string {
  return p.switchKind ? SWITCH_NAMES[p.switchKind] : PHASE_NAMES[p.type];
}

/** The gas of the deepest level, else of the deepest step, else "Air". */
export function bottomGas(steps: readonly DisplayStep[]): string {
  const deepest = (list: readonly DisplayStep[]) =>
    list.reduce<DisplayStep | null>((best, s) => (best === null || s.depth > best.depth ? s : best), null);
  const level = deepest(steps.filter((s) => s.type === "level" && !isSwitch(s)));
  if (level && level.depth > 0) return level.gas;
  return deepest(steps)?.gas ?? "Air";
}

export type ColumnKey =
  | "phase" | "depth" | "time" | "runtime" | "gas" | "ppO2" | "setpoint" | "waypoint"
  | "ppN2" | "ppHe" | "fO2" | "fN2" | "fHe" | "density" | "end" | "ceiling" | "cns" | "otu";

export interface Column {
  key: ColumnKey;
  label: string;
  unit?: string;
}

const COL: Record<ColumnKey, Column> = {
  phase: { key: "phase", label: "Phase" },
  depth: { key: "depth", label: "Depth", unit: "m" },
  time: { key: "time", label: "Time", unit: "min" },
  runtime: { key: "runtime", label: "Runtime", unit: "min" },
  gas: { key: "gas", label: "Gas" },
  ppO2: { key: "ppO2", label: "ppO₂", unit: "bar" },
  setpoint: { key: "setpoint", label: "Setpoint", unit: "bar" },
  waypoint: { key: "waypoint", label: "Waypoint / Turn", unit: "bar" },
  ppN2: { key: "ppN2", label: "ppN₂", unit: "bar" },
  ppHe: { key: "ppHe", label: "ppHe", unit: "bar" },
  fO2: { key: "fO2", label: "fO₂", unit: "%" },
  fN2: { key: "fN2", label: "fN₂", unit: "%" },
  fHe: { key: "fHe", label: "fHe", unit: "%" },
  density: { key: "density", label: "Density", unit: "g/L" },
  end: { key: "end", label: "END", unit: "m" },
  ceiling: { key: "ceiling", label: "Ceiling", unit: "m" },
  cns: { key: "cns", label: "CNS", unit: "%" },
  otu: { key: "otu", label: "OTU" },
};

export interface CellFlag {
  level: "error" | "warning";
  message: string;
}

export interface ScheduleRow {
  phase: Phase;
  cells: Partial<Record<ColumnKey, string>>;
  flags: Partial<Record<ColumnKey, CellFlag>>;
  /** The slate's waypoint is below the turn pressure. */
  turn?: boolean;
}

export interface ScheduleTable {
  columns: Column[];
  rows: ScheduleRow[];
}

/** Which cells a warning code marks. */
const FLAG_COLUMNS: Record<string, ColumnKey[]> = {
  gasDensityAboveLimit: ["density"],
  gasDensityAboveAdvisory: ["density"],
  ppo2BottomExceeded: ["ppO2", "setpoint"],
  ppo2AbsoluteExceeded: ["ppO2", "setpoint"],
  gasSwitchPpo2Exceeded: ["ppO2", "setpoint"],
  cnsLimitExceeded: ["cns"],
  cnsAdvisoryExceeded: ["cns"],
  otuLimitExceeded: ["otu"],
  otuAdvisoryExceeded: ["otu"],
};
const TIME_EPS = 1e-6;

function rowHolds(p: Phase, t: number): boolean {
  if (p.end - p.start <= 0) return Math.abs(t - p.end) <= TIME_EPS;
  return p.start - TIME_EPS < t && t <= p.end + TIME_EPS;
}

/**
 * Marks cells of the rows where a timed warning of the plan itself falls.
 * A time on the boundary of two rows belongs to the later one: an issue the
 * engine times at a switch or the start of a stop is about what follows.
 */
export function flagRows(rows: ScheduleRow[], warnings: readonly PlanIssue[]): void {
  for (const w of warnings) {
    if (!isNum(w.timeMin) || !w.code || w.severity === "Info") continue;
    if (w.scope && w.scope.kind !== "primary") continue;
    const columns = FLAG_COLUMNS[w.code];
    if (!columns) continue;
    let target: ScheduleRow | undefined;
    for (const row of rows) if (rowHolds(row.phase, w.timeMin)) target = row;
    if (!target) continue;
    const level = w.severity === "Error" ? "error" : "warning";
    for (const key of columns) {
      const existing = target.flags[key];
      if (!existing || (existing.level === "warning" && level === "error")) target.flags[key] = { level, message: w.message };
    }
  }
}

const fixedOrDash = (x: unknown, decimals: number) => num(x, decimals);

/** The columns read from a row's gas detail. */
const GAS_DETAIL_KEYS: readonly ColumnKey[] = ["ppN2", "ppHe", "fO2", "fN2", "fHe", "density", "end"];

export interface ScheduleInput {
  steps: readonly DisplayStep[];
  summary?: PlanSummary | null;
  warnings?: readonly PlanIssue[];
  /** The plan's gases: the schedule calls each gas by the name the diver gave it. */
  gases?: readonly { o2: number; he: number; name?: string | null }[];
}

export function scheduleTable(preset: SchedulePreset, input: ScheduleInput): ScheduleTable {
  const { steps } = input;
  const raw = buildPhases(steps);
  const phases = preset === "advanced" ? raw : simplifyPhases(raw);
  const bottom = bottomGas(steps);
  const firstChange = steps.find((s, i) => i > 0 && (s.type === "stop" || s.type === "ascent" || isSwitch(s)));
  const changeTime = firstChange ? firstChange.time : Infinity;

  const rows: ScheduleRow[] = phases.map((p, i) => {
    const first = i === 0;
    const ownGas = isSwitch(p) || p.type === "stop" || p.end >= changeTime - 1e-9;
    const length = p.end - p.start;
    const d = p.gasDetail;
    const cells: Partial<Record<ColumnKey, string>> = {
      phase: first ? "Surface" : phaseName(p),
      depth: first ? "Surface" : String(ceilWhole(p.depth)),
      runtime: first ? "0" : String(ceilWhole(p.end)),
      time: first || isSwitch(p) || length <= 1e-9 ? DASH : String(ceilWhole(length)),
      gas: `${p.mode} ${gasNameOfLabel(input.gases ?? [], ownGas ? p.gas : bottom)}`,
      ppO2: first ? DASH : (p.ppO2 ?? DASH),
      setpoint: !first && p.mode === "CC" ? (p.ppO2 ?? DASH) : DASH,
      ppN2: fixedOrDash(d?.ppN2Bar, 2),
      ppHe: fixedOrDash(d?.ppHeBar, 2),
      fO2: fixedOrDash(d?.fo2Percent, 0),
      fN2: fixedOrDash(d?.fn2Percent, 0),
      fHe: fixedOrDash(d?.fhePercent, 0),
      density: fixedOrDash(d?.densityGl, 2),
      end: fixedOrDash(d?.endM, 0),
      ceiling: isNum(p.ceiling) && ceilWhole(p.ceiling) > 0 ? String(ceilWhole(p.ceiling)) : DASH,
      cns: fixedOrDash(p.cnsPercent, 0),
      otu: fixedOrDash(p.otu, 0),
    };
    return { phase: p, cells, flags: {} };
  });
  flagRows(rows, input.warnings ?? []);

  if (preset === "basic") {
    return { columns: [COL.phase, COL.depth, COL.time, COL.runtime, COL.gas, COL.ppO2], rows };
  }
  if (preset === "advanced") {
    const keys: ColumnKey[] = ["depth", "phase", "time", "runtime", "gas", "ppO2", "ppN2", "ppHe", "fO2", "fN2", "fHe", "density", "end", "ceiling", "cns", "otu"];
    // A model that reports no gas detail for its rows (the hybrid frontier)
    // has no such columns: they are left out rather than shown empty.
    const shown = keys.filter((k) => !GAS_DETAIL_KEYS.includes(k) || rows.some((r, i) => i > 0 && r.cells[k] !== DASH));
    return { columns: shown.map((k) => COL[k]), rows };
  }
  return slateTable(rows, steps, input.summary ?? null);
}

function slateTable(all: ScheduleRow[], steps: readonly DisplayStep[], summary: PlanSummary | null): ScheduleTable {
  // The surface row is where the dive starts, not a line a diver follows.
  const rows = all.slice(1).filter((r) => !isSwitch(r.phase) && (r.phase.type === "level" || r.phase.type === "stop"));
  const columns: Column[] = [COL.depth, COL.time, COL.runtime, COL.gas];
  if (steps.some((s) => s.mode === "CC")) columns.push(COL.setpoint);
  const ledger: LevelGasEntry[] = [...(summary?.levelGasLedger ?? [])].sort((a, b) => a.levelIndex - b.levelIndex);
  const waypoints = steps.some((s) => s.mode === "OC") && ledger.some((e) => typeof e.gasName === "string" && e.gasName !== "");
  if (waypoints) {
    columns.push(COL.waypoint);
    let n = 0;
    for (const row of rows) {
      if (row.phase.type !== "level") {
        row.cells.waypoint = DASH;
        continue;
      }
      const entry = ledger[n++];
      row.cells.waypoint = entry ? `${barLeft(entry.waypointRemainingBar)} / ${barNeeded(entry.minimumGasBar)}` : DASH;
      if (entry?.belowTurnPressure === true) row.turn = true;
    }
  }
  return { columns, rows };
}
