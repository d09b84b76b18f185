// How a recorded dive compares with its plan, computed in the page: the
// plan–dive match of the review list, the recorded samples as the actual
// list, and the adherence rules used when the native `analyze_adherence`
// command fails (they give the main figures, none of the command's ordinals).

/** A planned step as the results screen shows it: `time` is the runtime at the step's end (min). */
export interface PlannedPoint {
  time: number;
  depth: number;
  type: string;
}

/** One recorded sample. */
export interface ActualSample {
  timeMin: number;
  depthM: number;
  ppo2Bar?: number;
  tempC?: number;
  o2Percent?: number;
  hePercent?: number;
}

export type DifferenceSeverity = "info" | "note" | "warn";

export interface Difference {
  id: string;
  severity: DifferenceSeverity;
  title: string;
  detail: string;
}

export interface StopAdherence {
  depthM: number;
  plannedMin: number;
  actualMin: number;
}

export interface AdherenceReport {
  adherenceScore: number;
  descentDelayMin: number;
  maxDepthDeltaM: number;
  meanDepthDeviationM: number;
  withinPlanFraction: number;
  runtimeDeltaMin: number;
  peakAscentRateMpm: number;
  stops: StopAdherence[];
  differences: Difference[];
}

const DEFAULT_SAMPLE_SEC = 10;
/** Depth within which a recorded sample counts as on the plan (m). */
const ON_PLAN_TOLERANCE_M = 3;
/** Depth within which a recorded sample counts as on a stop (m). */
const STOP_BAND_M = 1.5;

const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const oneDecimal = (x: number) => x.toFixed(1);
const short = (x: number) => String(Math.round(x * 10) / 10);

// ---------------------------------------------------------------- actual list

/** The recorded samples as the actual list: times from the sample interval, depths in metres, ppO₂ in bar. */
export function actualList(samples: readonly unknown[], sampleRateSec: number | null | undefined): ActualSample[] {
  const interval = sampleRateSec && sampleRateSec > 0 ? sampleRateSec : DEFAULT_SAMPLE_SEC;
  return samples.map((raw, index) => {
    const s = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
    const out: ActualSample = { timeMin: (index * interval) / 60, depthM: (num(s.depth) ?? 0) / 10 };
    const ppo2 = num(s.avg_ppo2) ?? num(s.ppo2);
    if (ppo2 !== undefined) out.ppo2Bar = ppo2 > 10 ? ppo2 / 100 : ppo2;
    const temp = num(s.water_temp) ?? num(s.temp) ?? num(s.temperature);
    if (temp !== undefined) out.tempC = temp;
    const o2 = num(s.o2_percent);
    if (o2 !== undefined) out.o2Percent = o2;
    const he = num(s.he_percent);
    if (he !== undefined) out.hePercent = he;
    return out;
  });
}

// ---------------------------------------------------------------- match

export interface MatchPlan {
  maxDepthM: number | null;
  runtimeMin: number | null;
  /** The plan's date, "YYYY-MM-DD…". */
  date: string | null;
}

export interface MatchDive {
  maxDepthM: number | null;
  durationMin: number | null;
  /** Epoch seconds. */
  startTime: number | null;
}

export type MatchLabel = "Strong match" | "Likely match" | "Weak match" | "Unmatched";

export interface PlanDiveMatch {
  confidence: number;
  matched: boolean;
  label: MatchLabel;
  reasons: string[];
}

/** The dive's date where the device is ("YYYY-MM-DD"). */
export function localDate(epochSec: number): string {
  const d = new Date(epochSec * 1000);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** How well a recorded dive fits a plan: each available criterion counts once. */
export function matchPlanDive(plan: MatchPlan, dive: MatchDive): PlanDiveMatch {
  let criteria = 0;
  const reasons: string[] = [];
  if (plan.maxDepthM !== null && plan.maxDepthM > 0 && dive.maxDepthM !== null) {
    criteria += 1;
    const d = Math.abs(dive.maxDepthM - plan.maxDepthM);
    if (d <= 0.15 * plan.maxDepthM || d <= 3) reasons.push(`Max depth within ${short(d)} m`);
  }
  if (plan.runtimeMin !== null && plan.runtimeMin > 0 && dive.durationMin !== null) {
    criteria += 1;
    if (Math.abs(dive.durationMin - plan.runtimeMin) <= 0.25 * plan.runtimeMin) reasons.push("Runtime is a close match");
  }
  if (plan.date && plan.date.length >= 10 && dive.startTime !== null) {
    criteria += 1;
    if (plan.date.slice(0, 10) === localDate(dive.startTime)) reasons.push("Dived on the day the plan is dated");
  }
  const confidence = criteria === 0 ? 0 : reasons.length / criteria;
  const matched = confidence >= 0.5 && reasons.length > 0;
  // Labelled by confidence; a row below 0.5 is not matched and waits for its dive.
  const label: MatchLabel = confidence >= 0.8 ? "Strong match" : confidence >= 0.5 ? "Likely match" : confidence > 0 ? "Weak match" : "Unmatched";
  return { confidence, matched, label, reasons };
}

// ---------------------------------------------------------------- front-end adherence

/** The planned depth at a time: linear between the steps, held at the ends. */
function plannedDepthAt(planned: readonly PlannedPoint[], t: number): number {
  const first = planned[0]!;
  if (t <= first.time) return first.depth;
  for (let k = 1; k < planned.length; k++) {
    const a = planned[k - 1]!;
    const b = planned[k]!;
    if (t <= b.time) return b.time === a.time ? b.depth : a.depth + ((b.depth - a.depth) * (t - a.time)) / (b.time - a.time);
  }
  return planned[planned.length - 1]!.depth;
}

const SEVERITY_ORDER: Record<DifferenceSeverity, number> = { warn: 0, note: 1, info: 2 };

/** The adherence report from the two lists, when the native command cannot give it. */
export function frontEndAdherence(planned: readonly PlannedPoint[], actual: readonly ActualSample[]): AdherenceReport {
  const r = Math.max(0, ...planned.map((p) => p.depth));
  const s = Math.max(0, ...actual.map((a) => a.depthM));
  const i = s - r;
  const working = 0.9 * r;
  const plannedArrival = planned.find((p) => p.depth >= working)?.time;
  const actualArrival = actual.find((a) => a.depthM >= working)?.timeMin;
  const h = plannedArrival !== undefined && actualArrival !== undefined ? actualArrival - plannedArrival : 0;

  const plannedEnd = planned.length > 0 ? planned[planned.length - 1]!.time : 0;
  const actualEnd = actual.length > 0 ? actual[actual.length - 1]!.timeMin : 0;
  const until = Math.min(plannedEnd, actualEnd);
  const deviations = planned.length > 0 ? actual.filter((a) => a.timeMin <= until).map((a) => Math.abs(a.depthM - plannedDepthAt(planned, a.timeMin))) : [];
  const w = deviations.length > 0 ? deviations.reduce((x, y) => x + y, 0) / deviations.length : 0;
  const b = deviations.length > 0 ? deviations.filter((d) => d <= ON_PLAN_TOLERANCE_M).length / deviations.length : 1;
  const runtimeDelta = actualEnd - plannedEnd;

  let peakAscent = 0;
  for (let k = 1; k < actual.length; k++) {
    const dt = actual[k]!.timeMin - actual[k - 1]!.timeMin;
    if (dt > 0) peakAscent = Math.max(peakAscent, (actual[k - 1]!.depthM - actual[k]!.depthM) / dt);
  }

  // Planned stop time by depth, deepest first; the recorded time near each depth from arrival on.
  const stopTime = new Map<number, number>();
  planned.forEach((p, k) => {
    if (p.type !== "stop") return;
    const duration = p.time - (k > 0 ? planned[k - 1]!.time : 0);
    stopTime.set(p.depth, (stopTime.get(p.depth) ?? 0) + duration);
  });
  const from = actualArrival ?? 0;
  const stops: StopAdherence[] = [...stopTime.entries()]
    .sort((x, y) => y[0] - x[0])
    .map(([depthM, plannedMin]) => {
      let actualMin = 0;
      for (let k = 1; k < actual.length; k++) {
        const a = actual[k]!;
        if (a.timeMin >= from && Math.abs(a.depthM - depthM) <= STOP_BAND_M) actualMin += a.timeMin - actual[k - 1]!.timeMin;
      }
      return { depthM, plannedMin, actualMin };
    });
  const shortStops = stops.filter((st) => st.plannedMin >= 1 && st.actualMin < st.plannedMin - 1);

  const differences: Difference[] = [];
  if (h >= 1.5) {
    differences.push({
      id: "descent_late",
      severity: "note",
      title: "Reached depth later than planned",
      detail: `You arrived at working depth about ${oneDecimal(h)} min later than the plan. A slower descent shortens usable bottom time and shifts the whole schedule.`,
    });
  } else if (h <= -1.5) {
    differences.push({
      id: "descent_fast",
      severity: "info",
      title: "Descended faster than planned",
      detail: `You reached working depth about ${oneDecimal(Math.abs(h))} min earlier than planned: extra time deep adds inert-gas loading.`,
    });
  }
  // Depths come in tenths of a metre; compare at that precision so 2.0 m past the plan counts.
  if (Math.round(i * 10) >= 20) {
    differences.push({
      id: "depth_exceeded",
      severity: "warn",
      title: "Went deeper than planned",
      detail: `Your maximum depth was ${oneDecimal(i)} m past the plan (${short(s)} m vs ${short(r)} m planned), increasing decompression obligation.`,
    });
  }
  if (peakAscent > 10) {
    differences.push({
      id: "ascent_fast",
      severity: "warn",
      title: "Ascent was fast in places",
      detail: `Your ascent peaked near ${short(peakAscent)} m/min. Keeping ascents to ~9-10 m/min gives tissues time to off-gas.`,
    });
  }
  if (deviations.length > 0 && b < 0.8) {
    differences.push({
      id: "off_plan",
      severity: "note",
      title: "Time spent off the planned depth",
      detail: `About ${Math.round((1 - b) * 100)}% of the dive was more than ${ON_PLAN_TOLERANCE_M} m off the planned depth (mean ${oneDecimal(w)} m).`,
    });
  }
  if (runtimeDelta <= -2 && plannedEnd > 0) {
    differences.push({
      id: "runtime_short",
      severity: "warn",
      title: "Surfaced earlier than the plan",
      detail: `The dive was ${short(Math.abs(runtimeDelta))} min shorter than planned: check that no decompression was cut.`,
    });
  }
  for (const st of shortStops) {
    differences.push({
      id: `stop_short_${short(st.depthM)}`,
      severity: "warn",
      title: `${short(st.depthM)} m stop was short`,
      detail: `Planned ${short(st.plannedMin)} min at ${short(st.depthM)} m, but about ${short(st.actualMin)} min was recorded there.`,
    });
  }
  if (differences.length === 0) {
    differences.push({
      id: "on_plan",
      severity: "info",
      title: "Actual dive tracked the plan closely",
      detail: "Depth, timing, and ascent all stayed close to the planned profile. Nicely flown.",
    });
  }
  differences.sort((x, y) => SEVERITY_ORDER[x.severity] - SEVERITY_ORDER[y.severity]);

  const score =
    100 -
    Math.min(30, 4 * Math.max(0, w)) -
    Math.min(20, 3 * Math.max(0, h)) -
    Math.min(20, 4 * Math.max(0, i)) -
    (peakAscent > 10 ? Math.min(20, 2 * (peakAscent - 10)) : 0) -
    shortStops.reduce((sum, st) => sum + Math.min(15, 3 * (st.plannedMin - st.actualMin)), 0);

  return {
    adherenceScore: Math.max(0, Math.round(score)),
    descentDelayMin: h,
    maxDepthDeltaM: i,
    meanDepthDeviationM: w,
    withinPlanFraction: b,
    runtimeDeltaMin: runtimeDelta,
    peakAscentRateMpm: peakAscent,
    stops,
    differences,
  };
}
