// The model analysis views' data: the hybrid planners' frontier and model
// disagreement, the gradient-factor calibration against the Thalmann model,
// and the repetitive series a dive belongs to.

import { decoModelOf, type GfSolverOutput, type HybridOutput, type HybridStop, type PlanStep, type SeriesLeg } from "@quorvane/contract";
import { fixed, isNum } from "../../kit/ui/figures";

export type { CeilingPoint, FrontierSchedule, HybridOutput, HybridStop, Series, SeriesLeg } from "@quorvane/contract";

type Num = number | null | undefined;

/** A stop's Bühlmann and Thalmann ceilings: those on arrival, which decide which model controls it. */
export const stopCeilings = (s: HybridStop): { bhl: Num; thal: Num } => ({
  bhl: s.buhlmannCeilingBeforeM ?? s.bhlCeilingM,
  thal: s.thalmannCeilingBeforeM ?? s.thalCeilingM,
});

export const FRONTIER_ORDER = ["Fast", "Balanced", "Robust", "Conservative"] as const;
export const FRONTIER_EXPLANATION: Record<string, string> = {
  Fast: "Shortest total time",
  Balanced: "Best time/risk trade-off",
  Robust: "Lowest model disagreement",
  Conservative: "Strictest risk budget",
};

const rank = (label: string) => {
  const i = (FRONTIER_ORDER as readonly string[]).indexOf(label);
  return i < 0 ? FRONTIER_ORDER.length : i;
};

const n = (x: Num, decimals = 0) => (isNum(x) ? fixed(x, decimals) : "-");

export interface FrontierButton {
  label: string;
  total: string;
  deco: string;
  risk: string;
  stops: { text: string; model: string }[];
  tooltip: string;
  selected: boolean;
}

/**
 * The runtime at which the ascent starts: the end of the descent and bottom
 * phase (its last level or descent step). The frontier's schedules are
 * searched from there, and their `totalRuntimeS` counts from there too.
 */
export function ascentStartMin(steps: readonly StopStep[]): number | null {
  let start: number | null = null;
  for (const s of steps) if ((s.stepType === "Level" || s.stepType === "Descent") && isNum(s.timeMin) && (start === null || s.timeMin > start)) start = s.timeMin;
  return start;
}

/**
 * The frontier's buttons in the fixed order, whatever the answer's order.
 * A schedule's total is the dive's runtime with that schedule: the start of
 * the ascent plus the schedule's own time from there to the surface.
 */
export function frontierButtons(out: HybridOutput, ascentStart: number | null): FrontierButton[] {
  const minutes = (s: Num) => (isNum(s) ? s / 60 : null);
  const total = (s: Num) => (isNum(s) && ascentStart !== null ? ascentStart + s / 60 : null);
  return [...(out.frontier ?? [])]
    .sort((a, b) => rank(a.label) - rank(b.label))
    .map((f) => ({
      label: f.label,
      total: `${n(total(f.totalRuntimeS))} min total`,
      deco: `${n(minutes(f.totalDecoS))} min deco`,
      risk: `${n(f.hybridRisk, 3)} risk`,
      stops: (f.stops ?? []).map((s) => ({ text: `${n(s.depthM)}m ${n(minutes(s.durationS))}min`, model: s.controllingModel ?? "" })),
      tooltip: `λ = ${n(f.lambda, 2)} · click to highlight`,
      selected: f.label === out.selectedLabel,
    }));
}

/** Whether the plan flies the frontier's selected schedule: the frontier planner does, Hybrid OC flies its own. */
export const fliesFrontier = (algorithm: string | null | undefined) => decoModelOf(algorithm)?.planner === "HybridFrontier";

/** What the frontier's selected row is called, on the screen and in the report: the plan's schedule, or only the frontier's pick. */
export const selectedTitle = (flown: boolean) => (flown ? "Selected" : "Frontier's pick");

/**
 * The line under the frontier. The frontier planner flies the schedule it
 * selects; Hybrid OC flies a schedule of its own and reports the frontier
 * beside it, so there the row is the frontier's pick, not the plan.
 */
export function selectedLine(label: string, flown = true): string {
  const line = `${selectedTitle(flown)}: ${label} · ${FRONTIER_EXPLANATION[label] ?? ""}`.replace(/ · $/, "");
  return flown ? line : `${line}. ${NOT_FLOWN}`;
}

/** What Hybrid OC says of the frontier's schedules. */
export const NOT_FLOWN = "The plan does not fly it: its own schedule is on the Schedule tab.";

/** The heading of the selected schedule's stops. */
export const stopsHeading = (label: string | null, flown: boolean) =>
  flown || label === null ? "Decompression stops" : `Decompression stops of the frontier's ${label} schedule (not the plan's)`;

export const fallbackLine = (out: HybridOutput) => `Hybrid solver used Bühlmann fallback${out.fallbackReason ? `: ${out.fallbackReason}` : "."}`;

/**
 * Whether the answer has a chosen schedule to measure. Without one (a
 * fallback, or an empty frontier) its risks, disagreements and control
 * shares are the engine's placeholders (0 and 50 %), not measurements.
 */
export const hasSchedules = (out: HybridOutput) => !out.fallbackUsed && (out.frontier?.length ?? 0) > 0;

/** The two risk bars, each as a share of the larger (at least 0.001); dashes without a schedule. */
export function riskBars(out: HybridOutput): { label: string; value: string; share: number }[] {
  const measured = hasSchedules(out);
  const b = measured && isNum(out.buhlmannFinalRisk) ? out.buhlmannFinalRisk : 0;
  const t = measured && isNum(out.thalmannFinalRisk) ? out.thalmannFinalRisk : 0;
  const top = Math.max(b, t, 0.001);
  return [
    { label: "Bühlmann", value: measured ? n(out.buhlmannFinalRisk, 3) : "-", share: b / top },
    { label: "Thalmann", value: measured ? n(out.thalmannFinalRisk, 3) : "-", share: t / top },
  ];
}

/** The tone of the largest disagreement between the models' ceilings. */
export const disagreementTone = (m: Num): "warning" | "caution" | null => (isNum(m) && m > 6 ? "warning" : isNum(m) && m > 3 ? "caution" : null);

export function solverLine(out: HybridOutput): string[] {
  const s = out.solverStats ?? {};
  const parts = [`Solver: ${n(s.labelsCreated)} labels`, `${n(s.labelsPruned)} pruned`, `${n(s.runtimeMs)} ms`];
  if (s.timeoutHit) parts.push("TIMEOUT");
  return parts;
}

// --- GF calibration -------------------------------------------------------

export type GfSolverDetail = GfSolverOutput;

/** The members of a schedule row the stop comparisons read. */
export type StopStep = Pick<PlanStep, "timeMin" | "depthM" | "stepType">;

/** Minutes at each stop depth: consecutive stop steps at one depth (within 0.01 m) summed. */
export function stopMinutes(steps: readonly StopStep[]): { depthM: number; minutes: number }[] {
  const out: { depthM: number; minutes: number }[] = [];
  let previousStop = false;
  steps.forEach((s, i) => {
    const isStop = s.stepType === "Stop";
    if (isStop) {
      const minutes = s.timeMin - (i > 0 ? steps[i - 1]!.timeMin : 0);
      const last = out[out.length - 1];
      if (previousStop && last && Math.abs(last.depthM - s.depthM) <= 0.01) last.minutes += minutes;
      else out.push({ depthM: s.depthM, minutes });
    }
    previousStop = isStop;
  });
  return out;
}

/** A minute figure with at most one decimal, trailing zero dropped. */
const mins = (x: number) => fixed(x, 1).replace(/\.0$/, "");

export interface StopComparison {
  depth: string;
  fitted: string;
  thalmann: string;
  difference: string;
}

/**
 * The plan's own stops against the Thalmann reference, deepest first.
 * "Difference" is fitted minus Thalmann; a depth where the reference has no
 * stop counts as 0 min there.
 */
export function stopComparison(planSteps: readonly StopStep[], thalmannSteps: readonly StopStep[]): StopComparison[] {
  const total = (list: { depthM: number; minutes: number }[], depth: number) => {
    const hits = list.filter((s) => Math.abs(s.depthM - depth) <= 0.01);
    return hits.length === 0 ? null : hits.reduce((a, s) => a + s.minutes, 0);
  };
  const own = stopMinutes(planSteps);
  const ref = stopMinutes(thalmannSteps);
  const depths: number[] = [];
  for (const s of [...own, ...ref]) if (!depths.some((d) => Math.abs(d - s.depthM) <= 0.01)) depths.push(s.depthM);
  depths.sort((a, b) => b - a);
  return depths.map((d) => {
    const fitted = total(own, d);
    const thal = total(ref, d);
    let difference = "-";
    if (fitted !== null) {
      const delta = fitted - (thal ?? 0);
      difference = Math.abs(delta) <= 0.05 ? "=" : delta > 0 ? `+${mins(delta)} min` : `${mins(delta)} min`;
    }
    return { depth: `${fixed(d)} m`, fitted: fitted === null ? "-" : mins(fitted), thalmann: thal === null ? "-" : mins(thal), difference };
  });
}

export const ttsDelta = (x: Num) => (isNum(x) ? `${x > 0 ? "+" : ""}${fixed(x, 1)} min` : "-");

// --- Repetitive series ----------------------------------------------------

/** "{h}h {m}m", or "{m} min" under an hour. */
export function duration(min: Num): string {
  if (!isNum(min)) return "-";
  const total = Math.round(min);
  return total >= 60 ? `${Math.floor(total / 60)}h ${total % 60}m` : `${total} min`;
}

export function seriesIntro(earlier: number): string {
  return `This dive follows ${earlier} earlier dive${earlier === 1 ? "" : "s"}. Tissue loading and O₂ exposure carry over across the surface intervals below.`;
}

/** The heading over the last leg's tensions: fresh when both show the same two decimals. */
export function seriesVerdict(last: SeriesLeg): string {
  const entry = n(last.entryMaxInertBar, 2);
  const fresh = n(last.surfaceEquilibriumInertBar, 2);
  return entry !== "-" && entry === fresh
    ? "This dive begins fully desaturated."
    : "This dive does not begin fresh: residual loading carried over from earlier dives is why the schedule is longer.";
}
