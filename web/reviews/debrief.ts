// The post-dive debrief: the review's figures written out for the agent, and
// the streamed answer that fills the debrief as it arrives.

import { agentStreamPaths } from "@quorvane/contract";
import type { AdherenceReport } from "./adherence";
import { readReview, triageReview } from "./questionnaire";
import type { OpenReview } from "./review-store";
import { fixed, isNum, wholeMinutes } from "../kit/ui/figures";
import { AssistantError, streamAssistant } from "../kit/session/stream";

export interface DebriefInput {
  planName: string | null;
  ccr: boolean;
  plannedMaxDepthM: number | null;
  plannedRuntimeMin: number | null;
  adherence: AdherenceReport | null;
  stress: { band: string; score: number; answered: number };
  /** The strongest contributors first. */
  contributors: Array<{ label: string; evidence: string }>;
  symptoms: { serious: string[]; milder: string[]; onsetMin: number | null };
}

export const DEBRIEF_INSTRUCTION =
  "Give the diver a calm, concrete debrief of this dive and two or three prioritised adjustments for next time. Address any reported symptom first, per your safety rules.";

const one = (x: number) => fixed(x, 1);

function adherenceLines(r: AdherenceReport): string[] {
  const lines = [
    "",
    "PLAN vs ACTUAL:",
    `- Adherence score: ${one(r.adherenceScore)}/100`,
    `- Max depth vs plan: ${one(r.maxDepthDeltaM)} m`,
    `- Time to reach depth vs plan: ${one(r.descentDelayMin)} min`,
    `- Mean depth deviation: ${one(r.meanDepthDeviationM)} m`,
    `- Fraction of dive on planned depth: ${fixed(r.withinPlanFraction * 100, 0)}%`,
    `- Runtime vs plan: ${one(r.runtimeDeltaMin)} min`,
    `- Peak ascent rate: ${one(r.peakAscentRateMpm)} m/min`,
  ];
  if (r.stops.length > 0) {
    lines.push(`- Stops: ${r.stops.map((s) => `${one(s.depthM)} m: planned ${one(s.plannedMin)} min, actual ${one(s.actualMin)} min`).join("; ")}`);
  }
  if (r.differences.length > 0) {
    lines.push("- Detected differences:", ...r.differences.map((d) => `  • [${d.severity}] ${d.title}: ${d.detail}`));
  }
  return lines;
}

function symptomLines(s: DebriefInput["symptoms"]): string[] {
  if (s.serious.length === 0 && s.milder.length === 0) return ["- No symptoms reported."];
  const parts: string[] = [];
  if (s.serious.length > 0) parts.push(`serious: ${s.serious.join(", ")}`);
  if (s.milder.length > 0) parts.push(`milder: ${s.milder.join(", ")}`);
  const lines = [`- SYMPTOMS REPORTED: ${parts.join("; ")}`.trim()];
  if (isNum(s.onsetMin)) lines.push(`- Symptom onset: ~${one(s.onsetMin)} min after surfacing`);
  return lines;
}

export function debriefText(d: DebriefInput): string {
  const lines = ["POST-DIVE DEBRIEF CONTEXT", `Plan: ${d.planName || "unmatched dive"}${d.ccr ? " (closed-circuit)" : ""}`];
  if (isNum(d.plannedMaxDepthM)) lines.push(`Planned max depth: ${one(d.plannedMaxDepthM)} m`);
  if (isNum(d.plannedRuntimeMin)) lines.push(`Planned runtime: ${wholeMinutes(d.plannedRuntimeMin)} min`);
  if (d.adherence) lines.push(...adherenceLines(d.adherence));
  lines.push("", "DIVER SELF-ASSESSMENT:", `- Decompression-stress band: ${d.stress.band} (${fixed(d.stress.score, 0)}/100, ${d.stress.answered} answered)`);
  const top = d.contributors.slice(0, 3);
  if (top.length > 0) lines.push(`- Top contributing factors: ${top.map((c) => `${c.label} (${c.evidence})`).join(", ")}`);
  lines.push(...symptomLines(d.symptoms), "", DEBRIEF_INSTRUCTION);
  return lines.join("\n");
}

/**
 * Streams the debrief: `onText` receives the whole text so far. A failure
 * before any text answers "Couldn't generate a debrief: {message}"; a later
 * one keeps the text that came.
 */
export async function runDebrief(message: string, token: string | null, signal: AbortSignal, onText: (text: string) => void): Promise<string | null> {
  let text = "";
  let failure: string | null = null;
  try {
    await streamAssistant(
      agentStreamPaths.agent,
      { message, history: [], agentKind: "postdive" },
      {
        token,
        signal,
        onEvent(event) {
          if (event.type === "text") {
            text += event.delta;
            onText(text);
          } else if (event.type === "error") {
            failure ??= event.message ?? "";
          }
        },
      },
    );
  } catch (err) {
    if (signal.aborted) return null;
    failure = err instanceof AssistantError ? err.message : "The assistant failed.";
  }
  return failure !== null && text === "" ? `Couldn't generate a debrief: ${failure}` : null;
}

/** The debrief's figures from the open review: its plan, its report and the diver's answers. */
export function debriefInputOfReview(review: OpenReview): DebriefInput {
  const { item, planned, report, answers } = review;
  const reading = readReview(answers, { ccr: item.ccr, report });
  const triage = triageReview(answers);
  // Several questions can name one kind of symptom; the agent needs each kind once.
  const kinds = (serious: boolean) => [...new Set(triage.symptoms.filter((s) => s.serious === serious).map((s) => s.riskFactor))];
  return {
    planName: item.name || null,
    ccr: item.ccr,
    plannedMaxDepthM: planned.length > 0 ? Math.max(...planned.map((s) => s.depth)) : null,
    plannedRuntimeMin: planned.length > 0 ? planned[planned.length - 1]!.time : null,
    adherence: report,
    // Nothing answered yet reads as the score alone gives it.
    stress: { band: reading.band ?? reading.scoreBand, score: reading.score ?? 0, answered: reading.answeredCount },
    contributors: reading.contributors.map((c) => ({ label: c.riskFactor, evidence: c.evidence })),
    symptoms: { serious: kinds(true), milder: kinds(false), onsetMin: triage.onsetMin },
  };
}
