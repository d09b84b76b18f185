// The Tissue Saturation view's data: the tissue steps of the plan or of a
// scenario, the heat map's layout and colours, the header, the messages in
// place of the map, and the map's text alternative.

import { algorithmLabel, thalmannSetName } from "./settings-groups";
import { fixed, isNum } from "../../kit/ui/figures";
import type { CompartmentRow, PlanStep } from "../../kit/results/types";

export interface TissueCompartment {
  compartment: number;
  halfTimeMin: number;
  saturationPercent: number;
  isLeading: boolean;
  isControlling: boolean;
}

export interface TissueStep {
  timeMin: number;
  depthM: number;
  compartments: TissueCompartment[];
  /** How much of the limit the leading compartment uses, in %. */
  leading: number;
}

type StepWithTissues = Pick<PlanStep, "timeMin" | "depthM" | "limitUsedPercent"> & { tissues?: CompartmentRow[] | null };

/** One tissue step per schedule step that carries compartments. */
export function tissueSteps(steps: readonly StepWithTissues[]): TissueStep[] {
  return steps
    .filter((s) => (s.tissues?.length ?? 0) > 0)
    .map((s) => {
      const rows = s.tissues!;
      const controlling = rows.find((r) => r.isControlling);
      const leadingRow = rows.find((r) => r.isLeading);
      const leading = isNum(s.limitUsedPercent) ? s.limitUsedPercent : isNum(controlling?.gfPercent) ? controlling.gfPercent : isNum(leadingRow?.gfPercent) ? leadingRow.gfPercent : 0;
      return {
        timeMin: s.timeMin,
        depthM: s.depthM,
        compartments: rows.map(({ compartment, halfTimeMin, saturationPercent, isLeading, isControlling }) => ({ compartment, halfTimeMin, saturationPercent, isLeading, isControlling })),
        leading,
      };
    });
}

interface AlgorithmConfig {
  algorithm?: string | null;
  thalmannVariant?: string | null;
  gfLow?: number | null;
  gfHigh?: number | null;
}

/** The model of the limit: the Thalmann planner measures against the MPTT. */
export const isThalmannModel = (config: AlgorithmConfig) => (config.algorithm ?? "buhlmann") === "thalmann";

/** The algorithm's name as the tissue view writes it. */
export function tissueAlgorithmName(config: AlgorithmConfig): string {
  switch (config.algorithm ?? "buhlmann") {
    case "buhlmann":
      return algorithmLabel("buhlmann");
    case "thalmann":
      return `Thalmann ${thalmannSetName(config.thalmannVariant)}`;
    case "hybrid":
      return "Hybrid OC";
    case "hybrid-frontier":
      return "Quorvane Frontier";
    case "thalmann-gf-solver":
      return "Thalmann GF Calibration";
    default:
      return "This algorithm";
  }
}

export function tissueHeader(config: AlgorithmConfig): string {
  const name = tissueAlgorithmName(config);
  if (isThalmannModel(config)) return `${name} · MPTT LIMIT`;
  const gf = (x: unknown) => (isNum(x) ? fixed(x) : "-");
  return `${name} · GF ${gf(config.gfLow)}/${gf(config.gfHigh)}`;
}

/** Row height of the heat map by the number of compartments. */
export const rowHeight = (compartments: number) => (compartments >= 9 ? 18 : compartments >= 5 ? 28 : 40);

/** Minutes between time ticks by the dive's length. */
export const tickStep = (totalMin: number) => (totalMin <= 30 ? 5 : totalMin <= 80 ? 10 : totalMin <= 150 ? 20 : 30);

export function timeTicks(totalMin: number): number[] {
  const step = tickStep(totalMin);
  const out: number[] = [];
  for (let t = 0; t <= totalMin + 1e-9; t += step) out.push(t);
  return out;
}

function parseHex(hex: string): [number, number, number] | null {
  const m = /^#?([0-9a-f]{6})$/i.exec(hex.trim());
  if (!m) return null;
  const n = parseInt(m[1]!, 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function mix(a: string, b: string, t: number): string {
  const pa = parseHex(a);
  const pb = parseHex(b);
  if (!pa || !pb) return t < 0.5 ? a : b;
  const c = pa.map((x, i) => Math.round(x + (pb[i]! - x) * t));
  return `#${c.map((x) => x.toString(16).padStart(2, "0")).join("")}`;
}

export interface CellPaint {
  fill: string;
  hatched: boolean;
}

/**
 * A cell's colour: low through middle to high as saturation runs 0 → 50 →
 * 100 % (clamped); above 100 % the over-limit colour, hatched.
 */
export function cellPaint(saturationPercent: number, theme: { low: string; mid: string; high: string }): CellPaint {
  if (saturationPercent > 100) return { fill: "var(--tissue-over)", hatched: true };
  const s = Math.min(100, Math.max(0, saturationPercent));
  return { fill: s <= 50 ? mix(theme.low, theme.mid, s / 50) : mix(theme.mid, theme.high, (s - 50) / 50), hatched: false };
}

/** The leading strip's scale: the larger of 100 and the highest leading value. */
export const leadingScale = (steps: readonly TissueStep[]) => Math.max(100, ...steps.map((s) => Math.max(0, s.leading)));

/** The heat map's text alternative. */
export function tissueTextAlternative(steps: readonly TissueStep[], thalmann: boolean): string {
  if (steps.length === 0 || steps.every((s) => s.compartments.length === 0)) return "Tissue saturation, no data.";
  const total = steps[steps.length - 1]!.timeMin;
  const count = Math.max(...steps.map((s) => s.compartments.length));
  let peak = { c: 0, x: -Infinity, t: 0 };
  for (const s of steps) for (const c of s.compartments) if (c.saturationPercent > peak.x) peak = { c: c.compartment, x: c.saturationPercent, t: s.timeMin };
  const limit = thalmann ? "MPTT limit" : "M-value";
  const over = peak.x > 100 ? ", over the limit" : "";
  return `Tissue saturation heat map over ${fixed(total)} min, ${count} compartments. Peak load C${peak.c} at ${fixed(peak.x)} % of its ${limit}, at ${fixed(peak.t)} min${over}. Use the left and right arrow keys to read each minute, or open the table.`;
}

export interface TissueSource {
  /** The focused scenario's label, or null for the plan itself. */
  scenarioLabel: string | null;
  /** The unresolvable detail of a plan or scenario without a schedule. */
  unresolvable: string | null;
  /** The tissue steps to draw (the plan's own, or the scenario's when held). */
  steps: TissueStep[];
  /** For a scenario: its tissues were answered (possibly without compartments). */
  answered: boolean;
  loading: boolean;
  error: string | null;
  /** The failure came from the connection to the servers (a browser only). */
  connectionLost: boolean;
  /** For the plan itself: a plan has been computed. */
  computed: boolean;
  algorithmName: string;
}

/** The text shown in place of the heat map, or null when the map is drawn. */
export function tissueMessage(src: TissueSource): string | null {
  if (src.unresolvable !== null) return src.unresolvable;
  const label = src.scenarioLabel;
  if (label !== null) {
    if (src.steps.length > 0) return null;
    if (src.loading) return `Computing tissue loading for ${label}...`;
    if (src.error !== null) {
      return src.connectionLost
        ? `Tissue loading for ${label} is computed on Quorvane's servers, so it needs a connection. Its profile, schedule and gas figures above are already computed and stay available.`
        : `Could not compute tissue loading for ${label}: ${src.error}`;
    }
    if (src.answered) return `${src.algorithmName} reports no per-compartment loading, so ${label} has no saturation graph. Its schedule, gas and profile above are unaffected.`;
    return `Select ${label} again to compute its tissue loading.`;
  }
  if (src.steps.length > 0) return null;
  if (src.computed)
    return `${src.algorithmName} reports no per-compartment loading, so this plan has no saturation graph. Plan it on Bühlmann or Thalmann to see how each compartment loads and offgasses.`;
  return "Run the plan to see how each tissue compartment loads and offgasses.";
}
