// The profile chart as data: the depth line cut into runs of one gas and
// circuit, the ceiling, phase labels, switch tags, zoom spans, the point a
// reader is on, and the chart's text alternative. The component draws this.

import type { DisplayStep } from "./display-steps";
import { buildPhases } from "./schedule";
import { ceilWhole, DASH, fixed, isNum, metres, minSec } from "../ui/figures";

/** The theme colours a gas line takes, in the order gases first appear. */
export const GAS_COLOUR_PROPERTIES = ["gas-blue", "gas-green", "gas-yellow", "gas-orange", "gas-red"] as const;

export interface Point {
  t: number;
  d: number;
}

export interface GasRun {
  /** "{gas} {circuit}": open- and closed-circuit use of one gas are told apart. */
  key: string;
  gas: string;
  mode: "OC" | "CC";
  colour: (typeof GAS_COLOUR_PROPERTIES)[number];
  points: Point[];
}

export const runKey = (s: Pick<DisplayStep, "gas" | "mode">) => `${s.gas} ${s.mode}`;

/** Cuts the profile where the gas or circuit changes; neighbouring runs share their joining point. */
export function gasRuns(steps: readonly DisplayStep[]): GasRun[] {
  const colours = new Map<string, GasRun["colour"]>();
  const runs: GasRun[] = [];
  let prev: Point | null = null;
  for (const s of steps) {
    const key = runKey(s);
    if (!colours.has(key)) colours.set(key, GAS_COLOUR_PROPERTIES[colours.size % GAS_COLOUR_PROPERTIES.length]!);
    const point = { t: s.time, d: s.depth };
    const last = runs[runs.length - 1];
    if (last && last.key === key) last.points.push(point);
    else runs.push({ key, gas: s.gas, mode: s.mode, colour: colours.get(key)!, points: prev ? [prev, point] : [point] });
    prev = point;
  }
  return runs;
}

/** The stretches where the ceiling lies below the surface, as polygons' upper edges. */
export function ceilingRuns(steps: readonly DisplayStep[]): Point[][] {
  const runs: Point[][] = [];
  let current: Point[] | null = null;
  for (const s of steps) {
    if (isNum(s.ceiling) && s.ceiling > 0) {
      if (!current) runs.push((current = []));
      current.push({ t: s.time, d: s.ceiling });
    } else {
      current = null;
    }
  }
  return runs;
}

export interface ChartLabel {
  t: number;
  d: number;
  text: string;
  kind: "level" | "stop" | "max" | "switch" | "setpoint";
}

/** How a chart names a gas of its steps: by the name the diver gave it in the plan (see gasNameOfLabel). */
export type GasNamer = (label: string) => string;
const asLabelled: GasNamer = (label) => label;

export function chartLabels(steps: readonly DisplayStep[], name: GasNamer = asLabelled): ChartLabel[] {
  const labels: ChartLabel[] = [];
  for (const p of buildPhases(steps).slice(1)) {
    const length = p.end - p.start;
    if (length <= 1e-9) continue;
    const t = (p.start + p.end) / 2;
    if (p.type === "stop") labels.push({ t, d: p.depth, text: `${ceilWhole(length)} min`, kind: "stop" });
    else if (p.type === "level" && !p.switchKind) {
      labels.push({ t, d: p.depth, text: `${ceilWhole(length)} min @ ${metres(p.depth)} m`, kind: "level" });
    }
  }
  const deepest = steps.reduce<DisplayStep | null>((best, s) => (!best || s.depth > best.depth ? s : best), null);
  if (deepest && deepest.depth > 0) labels.push({ t: deepest.time, d: deepest.depth, text: `Max ${metres(deepest.depth)} m`, kind: "max" });
  for (const s of steps) {
    if (s.switchKind === "gas" || s.switchKind === "diluent") labels.push({ t: s.time, d: s.depth, text: `→ ${name(s.gas)}`, kind: "switch" });
    else if (s.switchKind === "setpoint" && s.ppO2) labels.push({ t: s.time, d: s.depth, text: `→ ${s.ppO2} SP`, kind: "setpoint" });
  }
  return labels;
}

export type ZoomPreset = "full" | "auto" | "1" | "5" | "10" | "focus";
export const ZOOM_PRESETS: readonly { id: Exclude<ZoomPreset, "focus">; label: string }[] = [
  { id: "full", label: "Full" },
  { id: "auto", label: "Auto" },
  { id: "1", label: "1 min" },
  { id: "5", label: "5 min" },
  { id: "10", label: "10 min" },
];

/** Pixels per minute of a zoom for a plot `width` px wide showing `total` minutes. */
export function pixelsPerMinute(zoom: ZoomPreset, width: number, total: number, focusSpan = 5): number {
  const span = Math.max(total, 1e-6);
  const fit = width / span;
  switch (zoom) {
    case "full":
      return fit;
    case "auto":
      return Math.max(fit, Math.min(50, Math.max(20, fit)));
    case "focus":
      return width / focusSpan;
    default:
      return width / Number(zoom);
  }
}

/** The step a reader at time `t` is on: the nearest in time. */
export function nearestStep(steps: readonly DisplayStep[], t: number): number {
  let best = -1;
  let dist = Infinity;
  steps.forEach((s, i) => {
    const d = Math.abs(s.time - t);
    if (d < dist) {
      dist = d;
      best = i;
    }
  });
  return best;
}

export interface Reading {
  label: string;
  value: string;
}

export interface ChartWarning {
  timeMin: number;
  message: string;
  level: "error" | "warning";
}

/** What the read-out shows for step `i`. */
export function readStep(steps: readonly DisplayStep[], i: number, warnings: readonly ChartWarning[] = [], name: GasNamer = asLabelled): Reading[] {
  const s = steps[i];
  if (!s) return [];
  const prevTime = i > 0 ? steps[i - 1]!.time : -Infinity;
  const out: Reading[] = [
    { label: "RUNTIME", value: minSec(s.time) },
    { label: "DEPTH", value: `${fixed(s.depth, 1)} m` },
    { label: "CEILING", value: isNum(s.ceiling) && s.ceiling > 0 ? `${fixed(s.ceiling, 1)} m` : DASH },
    { label: "GAS", value: `${name(s.gas)} ${s.mode}` },
  ];
  if (s.mode === "CC") out.push({ label: "SETPOINT", value: s.ppO2 ? `${s.ppO2} bar` : DASH });
  for (const w of warnings) {
    // A step reads the warnings of the stretch that ends at it, and those at
    // its own time (a switch shares its time with the row before it).
    const at = Math.abs(w.timeMin - s.time) <= 1e-6 || (w.timeMin > prevTime && w.timeMin <= s.time);
    if (at) out.push({ label: w.level === "error" ? "▲" : "△", value: w.message });
  }
  return out;
}

/** A number with its sign, "+" for zero too. */
export function signed(x: number, decimals: number): string {
  const text = fixed(x, decimals);
  return text.startsWith("-") ? text : `+${text}`;
}

/** The read-out over a plan step with a recorded profile: both depths and the recorded one's difference. */
export function comparisonReadings(step: DisplayStep, actual: readonly { t: number; d: number }[]): Reading[] {
  let near: { t: number; d: number } | undefined;
  for (const p of actual) if (!near || Math.abs(p.t - step.time) < Math.abs(near.t - step.time)) near = p;
  const out: Reading[] = [
    { label: "RUNTIME", value: minSec(step.time) },
    { label: "Plan", value: `${fixed(step.depth, 1)} m` },
  ];
  if (near) {
    const delta = near.d - step.depth;
    out.push({ label: "Actual", value: `${fixed(near.d, 1)} m` });
    out.push({ label: "Δ", value: `${signed(delta, 1)} m` });
  }
  return out;
}

/** The chart's text alternative. */
export function profileAltText(steps: readonly DisplayStep[], interactive = true, name: GasNamer = asLabelled): string {
  if (steps.length === 0) return "Dive profile, no data.";
  const maxDepth = Math.max(...steps.map((s) => s.depth));
  const runtime = steps[steps.length - 1]!.time;
  const gases: string[] = [];
  for (const s of steps) if (!gases.includes(name(s.gas))) gases.push(name(s.gas));
  let text = `Dive profile. Max depth ${fixed(maxDepth)} m, runtime ${fixed(runtime)} min. Gases: ${gases.join(", ")}.`;
  if (steps.some((s) => isNum(s.ceiling) && s.ceiling > 0)) text += " Includes a decompression ceiling.";
  if (interactive) text += " Use the left and right arrow keys to read values.";
  return text;
}

/** Seconds the first draw takes: 0.1 s per dive minute. */
export const drawSeconds = (steps: readonly DisplayStep[]) => (steps.length ? steps[steps.length - 1]!.time * 0.1 : 0);

/** A "nice" tick step so that about `count` ticks span `range`. */
export function tickStep(range: number, count: number): number {
  const raw = range / Math.max(1, count);
  const mag = 10 ** Math.floor(Math.log10(Math.max(raw, 1e-9)));
  for (const m of [1, 2, 5, 10]) if (m * mag >= raw) return m * mag;
  return 10 * mag;
}

/** A sample no-stop dive for the chart before any plan was computed. */
export const DEMO_STEPS: readonly DisplayStep[] = [
  [0, 0, "level"], [1.5, 30, "descent"], [10, 30, "level"], [20, 30, "level"], [22, 12, "ascent"],
  [26, 9, "ascent"], [29, 5, "ascent"], [32, 5, "stop"], [33, 0, "ascent"],
].map(([time, depth, type]) => ({
  time: time as number,
  depth: depth as number,
  ceiling: 0,
  gas: "air",
  ppO2: ((0.21 * (1 + (depth as number) / 10)).toFixed(2)),
  cnsPercent: null,
  otu: null,
  mode: "OC" as const,
  type: type as DisplayStep["type"],
}));
