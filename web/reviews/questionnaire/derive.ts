// Answers the dive data can give without asking: from the adherence report,
// the plan's schedule, the recorded samples and the diver's computer history.
// Each carries how sure we are and why; the diver's own answer always wins.

import type { ActualSample } from "../adherence";
import { localDate } from "../adherence";
import type { NativeManifestEntry } from "../../kit/dives/dive-db";
import type { Answers, DerivedAnswer, DerivedAnswers, ReviewAdherenceReport, ReviewAnswer } from "./answers";
import { answerPoints } from "./reading";
import { questionById } from "./questionnaire";

/** Below this a derived answer is not used: the diver is asked instead. */
export const MIN_CONFIDENCE = 0.7;
const METRES_PER_FOOT = 0.3048;
/** Manifest entries this close together are one dive seen by two computers. */
const SAME_DIVE_SEC = 60;
const DAY_SEC = 24 * 3600;

/** A planned step, as far as derivation reads it. */
export interface DerivePlannedStep {
  gas: string;
  cnsPercent: number | null;
  otu: number | null;
}

/** One dive of the diver's computers. */
export interface HistoryDive {
  /** Epoch seconds. */
  startTime: number;
  maxDepthM: number | null;
}

export interface DeriveInput {
  /** The adherence report (the command's, or the page's own when it failed); null without one. */
  report: ReviewAdherenceReport | null;
  ccr: boolean;
  /** The plan's display steps; empty when it has no schedule. */
  planned: readonly DerivePlannedStep[];
  actual: readonly ActualSample[];
  dive: { startTime: number | null; maxDepthM: number | null; loggedCnsPercent: number | null };
  /** `computerHistory` of the diver's computers; empty when none is known. */
  history: readonly HistoryDive[];
  /** The review's current answers; the diver's own win over the data. */
  answers: Answers;
}

export interface Derivation {
  derived: DerivedAnswers;
  /** The answers with the derived ones laid in and the diver's overrides kept. */
  answers: Answers;
  /** Water temperatures worth remembering when answering the thermal questions. */
  hints: string[];
}

const short = (x: number) => String(Math.round(x * 10) / 10);
const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The dives of the diver's computers by start, depths in metres, one entry per dive. */
export function computerHistory(manifests: Readonly<Record<string, readonly NativeManifestEntry[]>>): HistoryDive[] {
  const all = Object.values(manifests)
    .flat()
    .filter((e) => isNum(e.start_time) && e.start_time > 0)
    .map((e) => ({
      startTime: e.start_time,
      maxDepthM: isNum(e.max_depth) ? (e.depth_units === "feet" ? e.max_depth * METRES_PER_FOOT : e.max_depth) : null,
    }))
    .sort((a, b) => a.startTime - b.startTime);
  const merged: HistoryDive[] = [];
  for (const d of all) {
    const prev = merged[merged.length - 1];
    if (prev && d.startTime - prev.startTime <= SAME_DIVE_SEC) {
      if (d.maxDepthM !== null && (prev.maxDepthM === null || d.maxDepthM > prev.maxDepthM)) prev.maxDepthM = d.maxDepthM;
    } else {
      merged.push({ ...d });
    }
  }
  return merged;
}

/** Water-temperature hints for the thermal questions, from a profile with enough temperature samples. */
export function temperatureHints(actual: readonly ActualSample[]): string[] {
  if (actual.filter((a) => isNum(a.tempC)).length < 10) return [];
  const maxDepth = Math.max(0, ...actual.map((a) => a.depthM));
  const coldest = (samples: readonly ActualSample[]) => {
    const temps = samples.map((a) => a.tempC).filter(isNum);
    return temps.length > 0 ? Math.min(...temps) : null;
  };
  const hints: string[] = [];
  const deep = coldest(actual.filter((a) => a.depthM >= 0.8 * maxDepth));
  if (deep !== null) hints.push(`Water ${short(deep)} °C at depth`);
  const deepest = actual.findIndex((a) => a.depthM === maxDepth);
  const stops = coldest(actual.slice(deepest + 1).filter((a) => a.depthM > 0 && a.depthM <= 0.35 * maxDepth));
  if (stops !== null) hints.push(`Water ${short(stops)} °C on your stops`);
  return hints;
}

/** A step's gas label as a mix ({O₂ %, He %}): "air", "{O₂}/{He}", "{O₂}%", "EAN{O₂}"; null when it is none of these. */
export function parseMix(label: string): { o2: number; he: number } | null {
  const s = label.trim();
  if (/^air$/i.test(s)) return { o2: 21, he: 0 };
  let m = /^(\d+(?:\.\d+)?)\/(\d+(?:\.\d+)?)$/.exec(s);
  if (m) return { o2: Number(m[1]), he: Number(m[2]) };
  m = /^(\d+(?:\.\d+)?)%$/.exec(s) ?? /^EAN(\d+(?:\.\d+)?)$/i.exec(s);
  if (m) return { o2: Number(m[1]), he: 0 };
  return null;
}

const mixKey = (o2: number, he: number) => `${Math.round(o2)}/${Math.round(he)}`;

function gasSwitches(planned: readonly DerivePlannedStep[], actual: readonly ActualSample[]): DerivedAnswer | null {
  const plannedMixes = new Map<string, string>();
  for (const step of planned) {
    const mix = parseMix(step.gas);
    if (mix && !plannedMixes.has(mixKey(mix.o2, mix.he))) plannedMixes.set(mixKey(mix.o2, mix.he), step.gas.trim());
  }
  const withMix = actual.filter((a) => isNum(a.o2Percent));
  if (plannedMixes.size < 2 || withMix.length === 0 || withMix.length * 2 < actual.length) return null;
  const recorded = new Set(withMix.map((a) => mixKey(a.o2Percent!, a.hePercent ?? 0)));
  const missing = [...plannedMixes].filter(([key]) => !recorded.has(key)).map(([, name]) => name);
  if (missing.length === 0) {
    return { value: true, confidence: 0.82, basis: `All ${plannedMixes.size} planned mixes appear in the recorded log` };
  }
  const n = missing.length;
  return { value: false, confidence: 0.82, basis: `${n} planned ${plural(n, "mix", "mixes")} never appear in the log (${missing.join(", ")})` };
}

function fromReport(report: ReviewAdherenceReport, ccr: boolean): Record<string, DerivedAnswer> {
  const out: Record<string, DerivedAnswer> = {};
  const r = report;
  if (isNum(r.ascentRateOrdinal) && r.peakAscentRateMpm > 0) {
    out.ascent_rate_control = { value: r.ascentRateOrdinal, confidence: 0.85, basis: `Peak ascent ${short(r.peakAscentRateMpm)} m/min on the recorded profile` };
  }
  if (isNum(r.stopShortfallOrdinal)) {
    out.deco_stops_completed = {
      value: r.stopShortfallOrdinal,
      confidence: 0.75,
      basis: `${short(r.stopHeldMin ?? 0)} of ${short(r.stopPlannedMin ?? 0)} min of planned stop time recorded`,
    };
  }
  if (isNum(r.stopShapeOrdinal)) {
    out.stop_schedule_shape = {
      value: r.stopShapeOrdinal,
      confidence: 0.72,
      basis: `${Math.round(r.actualDeepStopPercent ?? 0)}% of stop time spent deep vs ${Math.round(r.plannedDeepStopPercent ?? 0)}% planned`,
    };
  }
  if (typeof r.sawtoothProfile === "boolean") {
    const basis = `${r.sawtoothOscillations ?? 0} unplanned depth reversals over ${short(r.sawtoothReversalM ?? 0)} m`;
    out.sawtooth_profile = { value: r.sawtoothProfile, confidence: 0.78, basis: r.sawtoothProfile ? basis : `${basis} (below the sawtooth threshold)` };
  }
  if (ccr && isNum(r.setpointStabilityOrdinal)) {
    out.ccr_setpoint_stability = {
      value: r.setpointStabilityOrdinal,
      confidence: 0.75,
      basis: `Loop ppO₂ averaged ${(r.meanSetpointDeviationBar ?? 0).toFixed(2)} bar off the planned setpoint`,
    };
  }
  if (typeof r.ppo2Exceeded === "boolean") {
    const limit = isNum(r.ppo2LimitBar) ? ` (limit ${r.ppo2LimitBar.toFixed(2)} bar)` : "";
    if (isNum(r.peakPpo2Bar)) {
      out.ppo2_exceeded = { value: r.ppo2Exceeded, confidence: 0.9, basis: `Highest recorded ppO₂ was ${r.peakPpo2Bar.toFixed(2)} bar${limit}` };
    } else if (isNum(r.plannedPeakPpo2Bar)) {
      out.ppo2_exceeded = { value: r.ppo2Exceeded, confidence: 0.72, basis: `Highest planned ppO₂ was ${r.plannedPeakPpo2Bar.toFixed(2)} bar${limit}` };
    }
  }
  return out;
}

/** The largest value of a cumulative per-step figure (the plan's total), or null when no step has one. */
function planTotal(planned: readonly DerivePlannedStep[], key: "cnsPercent" | "otu"): number | null {
  const values = planned.map((s) => s[key]).filter(isNum);
  return values.length > 0 ? Math.max(...values) : null;
}

/** Days since the epoch of a local date "YYYY-MM-DD", for counting consecutive days. */
const dayNumber = (date: string) => Math.round(Date.UTC(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, Number(date.slice(8, 10))) / 86_400_000);

function fromHistory(history: readonly HistoryDive[], dive: DeriveInput["dive"]): { out: Record<string, DerivedAnswer>; divesToday: number } {
  const out: Record<string, DerivedAnswer> = {};
  const start = dive.startTime;
  if (!isNum(start) || history.length === 0) return { out, divesToday: 0 };
  const day = localDate(start);
  const isThisDive = (h: HistoryDive) => Math.abs(h.startTime - start) <= SAME_DIVE_SEC;
  const others = history.filter((h) => !isThisDive(h));

  const divesToday = others.filter((h) => localDate(h.startTime) === day).length + 1;
  out.dives_today = { value: divesToday, confidence: 0.85, basis: `${divesToday} ${plural(divesToday, "dive", "dives")} recorded on your computer this day` };

  const days = new Set([...others.map((h) => dayNumber(localDate(h.startTime))), dayNumber(day)]);
  let streak = 0;
  for (let d = dayNumber(day); days.has(d); d--) streak++;
  out.consecutive_days = { value: streak, confidence: 0.8, basis: `${streak} consecutive ${plural(streak, "day", "days")} of diving on your computer` };

  const before = others.filter((h) => h.startTime < start && h.startTime >= start - DAY_SEC).pop();
  const depth = dive.maxDepthM;
  if (!before) {
    out.reverse_profile = { value: false, confidence: 0.72, basis: "No earlier dive in the 24 hours before this one" };
  } else if (isNum(depth) && isNum(before.maxDepthM)) {
    out.reverse_profile = {
      value: depth > before.maxDepthM + 1,
      confidence: 0.8,
      basis: `${short(depth)} m this dive vs ${short(before.maxDepthM)} m on the dive before`,
    };
  }
  return { out, divesToday };
}

/** True when taking `value` for a question answered from the data would score it lower than the recording does. */
export function lessRiskyThanRecorded(id: string, derived: DerivedAnswer, value: unknown): boolean {
  const q = questionById(id);
  if (!q) return false;
  const mine = answerPoints(q, value);
  const recorded = answerPoints(q, derived.value);
  return mine !== null && recorded !== null && mine < recorded;
}

/** The diver's answer to a question the data answered: corrected when it differs, keeping the recording's basis. */
export function overrideAnswer(derived: DerivedAnswer | undefined, value: ReviewAnswer["value"], note?: string): ReviewAnswer {
  if (derived && value === derived.value) return { value, source: "derived", confidence: derived.confidence, basis: derived.basis };
  const answer: ReviewAnswer = { value, source: "diver" };
  if (derived) {
    answer.corrected = true;
    answer.basis = derived.basis;
  }
  if (note) answer.note = note;
  return answer;
}

/** Answers from the data, laid under the diver's own. */
export function deriveAnswers(input: DeriveInput): Derivation {
  const candidates: Record<string, DerivedAnswer> = input.report ? fromReport(input.report, input.ccr) : {};

  const switches = gasSwitches(input.planned, input.actual);
  if (switches) candidates.gas_switches_made = switches;

  const logged = input.dive.loggedCnsPercent;
  const planCns = planTotal(input.planned, "cnsPercent");
  if (isNum(logged)) {
    candidates.cns_clock_pct = { value: logged, confidence: 0.9, basis: `Your computer recorded ${short(logged)}% CNS at surfacing` };
  } else if (planCns !== null) {
    const x = Math.round(planCns * 10) / 10;
    candidates.cns_clock_pct = { value: x, confidence: 0.72, basis: `Planned CNS for this dive was ${short(x)}%` };
  }

  const { out: history, divesToday } = fromHistory(input.history, input.dive);
  Object.assign(candidates, history);

  const planOtu = planTotal(input.planned, "otu");
  if (planOtu !== null) {
    const x = Math.round(planOtu * 10) / 10;
    const several = divesToday > 1;
    candidates.otu_load = {
      value: x,
      confidence: several ? 0.7 : 0.78,
      basis: `Planned OTU for this dive was ${short(x)}${several ? ` (this dive only, of ${divesToday} today)` : ""}`,
    };
  }

  const derived: Record<string, DerivedAnswer> = {};
  for (const [id, d] of Object.entries(candidates)) if (d.confidence >= MIN_CONFIDENCE) derived[id] = d;

  const answers: Record<string, ReviewAnswer | null> = { ...input.answers };
  for (const [id, d] of Object.entries(derived)) {
    const current = input.answers[id];
    if (current && current.source === "diver" && current.value !== null && current.value !== d.value) {
      answers[id] = { ...current, corrected: true, basis: d.basis };
    } else {
      answers[id] = { value: d.value, source: "derived", confidence: d.confidence, basis: d.basis };
    }
  }
  return { derived, answers, hints: temperatureHints(input.actual) };
}
