// Sentences and figures made from a plan summary: the verdict line, the
// Overview's figures, the header figures and the narrow top bar.

import type { FocusedScenario } from "../../kit/results/focus";
import { DASH, depth, isNum, metres, minutes, num, percent, plural, wholeMinutes } from "../../kit/ui/figures";
import type { PlanSummary } from "../../kit/results/types";

/** A plan has a schedule when it has steps and is not marked unresolvable. */
export function hasSchedule(summary: PlanSummary | null | undefined, stepCount: number): boolean {
  return stepCount > 0 && !summary?.unresolvable;
}

export interface Verdict {
  text: string;
  danger: boolean;
  /** The scenario's note about the loop it assumes. */
  note?: string;
}

export function verdictLine(
  summary: PlanSummary | null | undefined,
  stepCount: number,
  criticalCount: number,
  scenario: FocusedScenario | null = null,
): Verdict | null {
  if (!summary || !hasSchedule(summary, stepCount)) return null;
  let text = isNum(summary.firstStopDepthM)
    ? `Decompression dive: first stop at ${metres(summary.firstStopDepthM)} m, ${wholeMinutes(summary.ttsMin)} min to surface.`
    : `No-stop dive to ${metres(summary.maxDepthM)} m: no decompression stops required.`;
  if (criticalCount > 0) text = `${criticalCount} critical warning${plural(criticalCount, "", "s")} open. ${text}`;
  const verdict: Verdict = { text, danger: criticalCount > 0 };
  if (scenario && isNum(scenario.loopAssumedToM)) {
    const bail = isNum(scenario.bailoutDepthM) ? `the ${depth(scenario.bailoutDepthM)} bail point` : "the bail point";
    verdict.note = `This scenario assumes the loop keeps working until ${depth(scenario.loopAssumedToM)}. No gas it carries is breathable at ${bail}.`;
  }
  return verdict;
}

export interface Figure {
  label: string;
  value: string;
  /** For "O₂ CNS": the bar's fill and its state. */
  bar?: { percent: number; state: "ok" | "warning" | "danger" };
}

/** The Overview's figures under the chart; none without a schedule. */
export function overviewFigures(summary: PlanSummary | null | undefined, stepCount: number): Figure[] {
  if (!summary || !hasSchedule(summary, stepCount)) return [];
  const out: Figure[] = [
    { label: "Max Depth", value: depth(summary.maxDepthM, 1) },
    { label: "Runtime", value: minutes(summary.totalRuntimeMin) },
    { label: "TTS", value: minutes(summary.ttsMin) },
  ];
  if (isNum(summary.firstStopDepthM)) out.push({ label: "First Stop", value: depth(summary.firstStopDepthM) });
  const cns = summary.cnsPercent;
  out.push({
    label: "O₂ CNS",
    value: percent(cns),
    bar: isNum(cns) ? { percent: Math.max(0, Math.min(100, cns)), state: cns >= 100 ? "danger" : cns >= 80 ? "warning" : "ok" } : undefined,
  });
  out.push({ label: "OTU", value: num(summary.otu) });
  return out;
}

export interface HeaderFigureInput {
  /** The summary of the plan shown: the focused scenario's, else the plan's own. */
  summary: PlanSummary | null | undefined;
  planError: string | null | undefined;
  /** The plan lacks its primary gas or has a gas-set finding. */
  blank: boolean;
}

function headerValue(x: unknown, input: HeaderFigureInput, format: (x: unknown) => string): string {
  if (input.blank) return "";
  if (input.planError) return "?";
  // A plan or scenario without a schedule has no run time: its zeros are not figures.
  if (input.summary?.unresolvable) return DASH;
  return format(x);
}

/** Whether the header speaks of a plan or scenario that has no schedule. */
const failed = (input: HeaderFigureInput) => !input.blank && !input.planError && !!input.summary?.unresolvable;

/** "Runtime" and "TTS" of the header, and whether the plan shown has no schedule. */
export function headerFigures(input: HeaderFigureInput): { runtime: string; tts: string; noSchedule: boolean } {
  return {
    runtime: headerValue(input.summary?.totalRuntimeMin, input, minutes),
    tts: headerValue(input.summary?.ttsMin, input, minutes),
    noSchedule: failed(input),
  };
}

/** Depth, runtime and TTS of the narrow top bar. */
export function topBarFigures(input: Omit<HeaderFigureInput, "blank">): { depth: string; runtime: string; tts: string } {
  const full = { ...input, blank: false };
  return {
    depth: headerValue(input.summary?.maxDepthM, full, (x) => depth(x)),
    runtime: headerValue(input.summary?.totalRuntimeMin, full, minutes),
    tts: headerValue(input.summary?.ttsMin, full, minutes),
  };
}

