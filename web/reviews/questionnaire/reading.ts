// The decompression-stress reading of a review: a weighted score of the
// answers, raised by floors where one factor alone is serious, with the
// sentences and contributors the "Reading" step shows.

import { answerValue, type Answers, type ReviewAdherenceReport } from "./answers";
import { triageReview, type TriageLevel } from "./triage";
import { QUESTIONS, numericPoints, questionWeight, type EvidenceGrade, type Question } from "./questionnaire";

export type ConductBand = "Conservative" | "Moderate" | "Provocative";

const BAND_RANK: Record<ConductBand, number> = { Conservative: 0, Moderate: 1, Provocative: 2 };
const MAX_POINTS = 4;

/** A factor that on its own puts the dive at least in a band. */
export interface Floor {
  reason: string;
  band: Exclude<ConductBand, "Conservative">;
  /** Comes from the recorded dive rather than the diver's answers. */
  fromData: boolean;
}

export interface Contributor {
  id: string;
  riskFactor: string;
  points: number;
  /** "Strong evidence", "Moderate evidence", … */
  evidence: string;
  /** "Weight in this reading: {points} of 4" */
  weightLine: string;
  tip?: string;
}

export interface Reading {
  /** 0–100; null when nothing is answered. */
  score: number | null;
  /** The band after the floors; null when nothing is answered. */
  band: ConductBand | null;
  /** The band the score alone gives. */
  scoreBand: ConductBand;
  answeredCount: number;
  floors: Floor[];
  summary: string;
  /** "Answer a few more questions…" with fewer than four scored answers. */
  moreAnswersNote: string | null;
  contributors: Contributor[];
  /** A conservative score that the recording or the riskiest answers contradict. */
  contradiction: { heading: string; lines: string[] } | null;
}

export interface ReadingContext {
  ccr: boolean;
  report?: ReviewAdherenceReport | null;
}

export const SUMMARIES: Record<ConductBand, string> = {
  Conservative: "This dive looks conservative on the factors we asked about. Keep doing what worked.",
  Moderate: "A few factors added decompression stress on this dive. The notes below are where the margin is.",
  Provocative: "Several factors stacked up to make this a provocative dive. Consider easing the ones below next time.",
};
export const LOW_BUT_WORST =
  "The overall stress index is low, but at least one factor below was at its worst. Read it before you call this dive clean.";
export const MORE_ANSWERS = "Answer a few more questions to sharpen this reading.";

export function bandOfScore(score: number): ConductBand {
  return score < 25 ? "Conservative" : score < 55 ? "Moderate" : "Provocative";
}

/** Questions that count in the reading for this plan. */
export function scoredQuestions(ccr: boolean): Question[] {
  return QUESTIONS.filter((q) => questionWeight(q) > 0 && q.type !== "symptom" && (!q.rebreatherOnly || ccr));
}

/** The points of an answer to a question, or null when it has none. */
export function answerPoints(q: Question, value: unknown): number | null {
  switch (q.type) {
    case "ordinal5":
      return typeof value === "number" && Number.isFinite(value) ? Math.min(MAX_POINTS, Math.max(0, Math.round(value))) : null;
    case "boolean":
      return typeof value === "boolean" ? (value === q.risky ? MAX_POINTS : 0) : null;
    case "numeric":
      return typeof value === "number" && Number.isFinite(value) ? numericPoints(q, value) : null;
    default:
      return null;
  }
}

const capitalised = (grade: EvidenceGrade) => grade[0]!.toUpperCase() + grade.slice(1);

/** "A", "A and B", "A, B and C". */
export function listText(items: readonly string[]): string {
  if (items.length <= 1) return items.join("");
  return `${items.slice(0, -1).join(", ")} and ${items[items.length - 1]}`;
}

function answerFloors(scored: readonly { q: Question; points: number }[]): Floor[] {
  const floors: Floor[] = [];
  const byId = new Map(scored.map((s) => [s.q.id, s]));
  // Answers that are serious on their own: [id, points for moderate, points for provocative].
  const thresholds: [string, number, number][] = [
    ["deco_stops_completed", 2, 3],
    ["ascent_rate_control", 3, 4],
    ["ppo2_exceeded", 2, 4],
  ];
  for (const [id, moderate, provocative] of thresholds) {
    const s = byId.get(id);
    if (!s || s.points < moderate) continue;
    floors.push({ reason: s.q.riskFactor, band: s.points >= provocative ? "Provocative" : "Moderate", fromData: false });
  }
  for (const s of scored) {
    if (s.q.evidence === "strong" && s.points >= MAX_POINTS && !floors.some((f) => f.reason === s.q.riskFactor)) {
      floors.push({ reason: s.q.riskFactor, band: "Moderate", fromData: false });
    }
  }
  return floors;
}

function dataFloors(report: ReviewAdherenceReport | null | undefined): Floor[] {
  if (!report) return [];
  const floors: Floor[] = [];
  const shortfall = report.stopShortfallOrdinal;
  if (typeof shortfall === "number" && shortfall >= 2) {
    floors.push({ reason: "Decompression cut short", band: shortfall >= 3 ? "Provocative" : "Moderate", fromData: true });
  }
  const ascent = report.ascentRateOrdinal;
  if (typeof ascent === "number" && ascent >= 3) {
    floors.push({ reason: "Fast ascent", band: ascent >= 4 ? "Provocative" : "Moderate", fromData: true });
  }
  for (const d of report.differences ?? []) {
    if (d.severity === "warn") floors.push({ reason: d.title, band: "Moderate", fromData: true });
  }
  return floors;
}

/** The diver answered yes to a symptom that can mean decompression illness of the nervous system or lungs. */
export function hasSeriousSymptom(answers: Answers): boolean {
  return QUESTIONS.some((q) => q.type === "symptom" && q.serious && answerValue(answers, q.id) === true);
}

function hasAnySymptom(answers: Answers): boolean {
  return QUESTIONS.some((q) => q.type === "symptom" && answerValue(answers, q.id) === true);
}

/** The reading of a review's answers. */
export function readReview(answers: Answers, context: ReadingContext): Reading {
  const answeredCount = Object.values(answers).filter((a) => a && a.value !== null).length;
  const scored: { q: Question; points: number; weight: number }[] = [];
  for (const q of scoredQuestions(context.ccr)) {
    const points = answerPoints(q, answerValue(answers, q.id));
    if (points !== null) scored.push({ q, points, weight: questionWeight(q) });
  }
  const possible = scored.reduce((sum, s) => sum + MAX_POINTS * s.weight, 0);
  const got = scored.reduce((sum, s) => sum + s.points * s.weight, 0);
  const score = possible > 0 ? Math.round((got / possible) * 100) : 0;
  const scoreBand = bandOfScore(score);

  const floors = [...answerFloors(scored), ...dataFloors(context.report)];
  if (hasSeriousSymptom(answers)) floors.push({ reason: "Serious symptom reported", band: "Moderate", fromData: false });

  // The strongest floor decides; the first of equals names the reason.
  let band = scoreBand;
  let raisedBy: Floor | null = null;
  for (const f of floors) {
    if (BAND_RANK[f.band] > BAND_RANK[band]) {
      band = f.band;
      raisedBy = f;
    }
  }

  const atWorst = scored.filter((s) => s.points >= MAX_POINTS);
  let summary: string;
  if (scoreBand === "Conservative" && (floors.length > 0 || atWorst.length > 0 || hasAnySymptom(answers))) summary = LOW_BUT_WORST;
  else if (raisedBy) summary = `${raisedBy.reason} makes this a ${band.toLowerCase()} dive on its own, whatever the other answers say. Start there next time.`;
  else summary = SUMMARIES[band];

  const contributors: Contributor[] = scored
    .filter((s) => s.points > 0)
    .sort((a, b) => b.points * b.weight - a.points * a.weight)
    .slice(0, 5)
    .map((s) => ({
      id: s.q.id,
      riskFactor: s.q.riskFactor,
      points: s.points,
      evidence: `${capitalised(s.q.evidence)} evidence`,
      weightLine: `Weight in this reading: ${s.points} of ${MAX_POINTS}`,
      ...(s.q.tip ? { tip: s.q.tip } : {}),
    }));

  let contradiction: Reading["contradiction"] = null;
  const dataReasons = floors.filter((f) => f.fromData).map((f) => f.reason);
  const worstFactors = [...new Set(atWorst.map((s) => s.q.riskFactor))];
  if (scoreBand === "Conservative" && (dataReasons.length > 0 || worstFactors.length > 0)) {
    const lines: string[] = [];
    if (dataReasons.length > 0) {
      lines.push(`Your answers say conservative, but the recorded dive shows: ${listText(dataReasons)}.`);
      if (worstFactors.length > 0) lines.push(`You also put ${listText(worstFactors)} at the riskiest answer.`);
    } else {
      lines.push(`Your answers say conservative overall, but you put ${listText(worstFactors)} at the riskiest answer.`);
    }
    lines.push("Treat this dive as more stressful than the score suggests.");
    contradiction = { heading: "Conservative on your answers, not on the evidence", lines };
  }

  const nothing = answeredCount === 0;
  return {
    score: nothing ? null : score,
    band: nothing ? null : band,
    scoreBand,
    answeredCount,
    floors,
    summary,
    moreAnswersNote: scored.length < 4 ? MORE_ANSWERS : null,
    contributors,
    contradiction,
  };
}

/** The figures a saved review carries beside its answers. */
export function reviewFigures(answers: Answers, context: ReadingContext): { conductScore: number | null; conductBand: ConductBand | null; triageLevel: TriageLevel | null } {
  const reading = readReview(answers, context);
  return { conductScore: reading.score, conductBand: reading.band, triageLevel: triageReview(answers).level };
}
