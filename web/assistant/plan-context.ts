// The plan a chat belongs to, as the agent receives it: `planBase`, the plan
// request the agent's variations start from, and `planContext`, the plan
// written out as text for the agent to read.

import type { PlanInput, PlanRecord } from "@quorvane/contract";
import { chainedPlanRequest } from "../kit/plan-model/chain";
import { decoModelOf, labelWithSet, withheldFigures } from "@quorvane/contract";
import { toDisplaySteps } from "../kit/results/display-steps";
import { failureDetail } from "../kit/results/plan-failure";
import { DASH, fixed, isNum, metres, num, wholeMinutes } from "../kit/ui/figures";
import type { PlanStep } from "../kit/results/types";

/** What the context is written from: the plan, and the open plan's results when it is the open plan. */
export interface ChatPlanSource {
  plan: PlanRecord;
  /** The open plan's schedule steps; empty for another plan or before a result. */
  steps: readonly PlanStep[];
  summary: Record<string, unknown> | null;
  warnings: ReadonlyArray<{ severity: string; message: string }>;
  series: unknown;
  /** Why the open plan could not be computed, as the review words it; absent for another plan. */
  planError?: string | null;
}

/** The plan of a chat, looked up among the stored plans by local or account id; null when not on this device. */
export function findChatPlan(plans: readonly PlanRecord[], planId: string | null): PlanRecord | null {
  if (!planId) return null;
  return plans.find((p) => p.id === planId) ?? plans.find((p) => p.serverPlanId === planId) ?? null;
}

/** The source of the context: the open plan's live results, or another plan's stored summary. */
export function chatPlanSource(
  plan: PlanRecord,
  open: {
    activePlanId: string | null;
    plannerSteps: readonly PlanStep[];
    planSummary: unknown;
    planWarnings: ReadonlyArray<{ severity: string; message: string }>;
    planSeries: unknown;
    planError?: string | null;
  },
): ChatPlanSource {
  if (open.activePlanId === plan.id) {
    const summary = (open.planSummary as Record<string, unknown> | null) ?? null;
    return { plan, steps: open.plannerSteps, summary, warnings: open.planWarnings, series: open.planSeries, planError: open.planError ?? null };
  }
  return { plan, steps: [], summary: plan.summary ?? null, warnings: [], series: null };
}

/** The plan request of the chat's plan, chained to the earlier dives of the day as the planner chains it. */
export function planBase(plan: PlanRecord, plans: readonly PlanRecord[]): PlanInput {
  return chainedPlanRequest(plan, plans);
}

// ---- The context text --------------------------------------------------

const upTo2 = (x: unknown) => (isNum(x) ? String(Math.round(x * 100) / 100) : DASH);
const plain = (x: unknown) => (isNum(x) ? String(x) : DASH);

export function mixName(o2: number, he: number): string {
  if (he > 0) return `Trimix ${Math.round(o2)}/${Math.round(he)}`;
  if (o2 === 21) return "Air";
  if (o2 === 100) return "O₂";
  return `${Math.round(o2)}% Nitrox`;
}

export function algorithmName(algorithm: string | undefined, variant: string | undefined): string {
  const label = decoModelOf(algorithm)?.labels.assistant;
  return label === undefined ? "Legacy model" : labelWithSet(label, variant || "VVal-79");
}

function levelLines(plan: PlanRecord): string[] {
  return plan.levels.map((l, i) => `  Level ${i + 1}: ${plain(l.depth)}m × ${plain(l.bottomTime)} min${l.label ? ` (${l.label})` : ""}`);
}

function gasLines(plan: PlanRecord): string[] {
  return plan.gasMixes.map((g) => {
    let line = `  ${mixName(g.o2, g.he)} - ${g.useType || "Bottom Gas"}`;
    if (isNum(g.switchDepth)) line += `, switch at ${plain(g.switchDepth)}m`;
    const limit = g.maxPpO2 ?? g.limitsOc?.maxPpO2Bar;
    if (isNum(limit)) line += `, max ppO₂ ${plain(limit)} bar`;
    return line;
  });
}

function decoLines(plan: PlanRecord): string[] {
  const c = plan.config;
  const lines = [
    `  Algorithm: ${algorithmName(c.algorithm, c.thalmannVariant)}`,
    `  GF: ${upTo2(c.gfLow)}/${upTo2(c.gfHigh)}  |  Last stop: ${upTo2(c.lastStopDepthM)}m  |  Increment: ${upTo2(c.stopIncrementM)}m`,
    `  First stop: ${c.firstStopPolicy === "continuous" ? "Continuous" : "Committed"}`,
    `  Water: ${c.waterType ?? DASH}  |  Altitude: ${plain(c.altitude)}m`,
  ];
  if (c.ccrMode === true) {
    const sp = (x: unknown, fallback: number) => upTo2(isNum(x) ? x : fallback);
    lines.push(`  CCR: Yes  |  Descent SP: ${sp(c.ccrDescentSetpoint, 0.7)} bar  |  Working SP: ${sp(c.ccrWorkingSetpoint, 1.3)} bar  |  Deco SP: ${sp(c.ccrDecoSetpoint, 1.3)} bar`);
  }
  return lines;
}

/**
 * Why the plan has no figures to tell, or null when it has: figures the
 * review withholds, a plan the planner could not compute, or one the engine
 * refused. Each reason is the review's or the engine's own words; a refused
 * plan's zeros are not figures.
 */
function noFigures(source: ChatPlanSource): string | null {
  const { plan } = source;
  const withheld = withheldFigures(plan.gasMixes, plan.config.ccrMode === true, plan.gasSetFinding);
  if (withheld) return `No figures: ${withheld}`;
  if (source.planError) return `The planner could not compute this plan: ${source.planError}`;
  const refused = failureDetail(source.summary as Parameters<typeof failureDetail>[0]);
  if (refused) return `No schedule: ${refused}`;
  return null;
}

function resultLines(source: ChatPlanSource): string[] {
  const none = noFigures(source);
  if (none) return [`  ${none}`];
  const { summary } = source;
  if (!summary) return ["  (plan not yet computed)"];
  const first = summary.firstStopDepthM;
  return [
    `  Max depth: ${metres(summary.maxDepthM, 1)}m`,
    `  Total runtime: ${wholeMinutes(summary.totalRuntimeMin)} min`,
    `  TTS: ${wholeMinutes(summary.ttsMin)} min`,
    isNum(first) && first > 0 ? `  First deco stop: ${metres(first, 1)}m` : "  No deco stops",
    `  CNS: ${num(summary.cnsPercent, 1)}%, OTU: ${num(summary.otu)}`,
  ];
}

/** One line per run of steps; levels and stops at one depth are one run, ascents write nothing. */
export function scheduleLines(steps: readonly PlanStep[]): string[] {
  if (steps.length === 0) return ["  (no plan computed yet)"];
  const shown = toDisplaySteps(steps);
  const lines: string[] = [];
  let before = 0; // the end of the step before the current run
  for (let i = 0; i < shown.length; i++) {
    const s = shown[i]!;
    const d = fixed(s.depth, 1);
    if (s.switchKind === "gas" || s.switchKind === "diluent") {
      lines.push(`  Switch → ${s.gas} at ${d}m`);
    } else if (s.switchKind === "setpoint") {
      lines.push(`  → ${s.ppO2 ?? "?"} SP at ${d}m`);
    } else if (s.type === "descent") {
      lines.push(`  Descent → ${d}m (${fixed(s.time, 1)} min elapsed)`);
    } else if (s.type === "level" || s.type === "stop") {
      let end = i;
      while (end + 1 < shown.length) {
        const next = shown[end + 1]!;
        if (next.type !== s.type || next.switchKind || next.depth !== s.depth) break;
        end++;
      }
      const minutes = fixed(shown[end]!.time - before, 0);
      lines.push(s.type === "level" ? `  Level at ${d}m for ${minutes} min` : `  Stop at ${d}m: ${minutes} min [${s.gas}]`);
      i = end;
    }
    before = shown[i]!.time;
  }
  return lines;
}

interface SeriesLegView {
  isPlannedDive?: boolean;
  surfaceIntervalMin?: unknown;
  entryMaxInertBar?: unknown;
  surfaceEquilibriumInertBar?: unknown;
  entryCnsPercent?: unknown;
  entryOtu?: unknown;
}

function seriesLines(plan: PlanRecord, series: unknown): string[] {
  const legs = ((series as { legs?: unknown } | null)?.legs ?? []) as SeriesLegView[];
  const override = plan.config.surfaceIntervalOverrideMin;
  if (Array.isArray(legs) && legs.length > 1) {
    const found = legs.findIndex((l) => l.isPlannedDive === true);
    const at = found >= 0 ? found : legs.length - 1;
    const leg = legs[at]!;
    const how = isNum(override) ? " (set by hand on the Surface Interval card)" : " (derived from the entry times on the plans)";
    return [
      "",
      "REPETITIVE SERIES:",
      `  This dive is number ${at + 1} of ${legs.length} in the day.`,
      `  Surface interval before it: ${num(leg.surfaceIntervalMin)} min${how}`,
      `  Inert tension carried in: ${num(leg.entryMaxInertBar, 2)} bar, against ${num(leg.surfaceEquilibriumInertBar, 2)} bar for a fully desaturated diver.`,
      `  CNS carried in: ${num(leg.entryCnsPercent)}%  |  OTU carried in: ${num(leg.entryOtu)}`,
    ];
  }
  if (isNum(override)) {
    return [
      "",
      "REPETITIVE SERIES:",
      `  A surface interval of ${num(override)} min is set by hand, but no earlier dive is chained to this one, so it has no effect. This dive is planned from full desaturation.`,
    ];
  }
  return [];
}

export function planContext(source: ChatPlanSource): string {
  const { plan } = source;
  return [
    "[CURRENT DIVE PLAN]",
    `PLAN: ${plan.meta.name || "Untitled"}`,
    "LEVELS:",
    ...levelLines(plan),
    "GAS MIXES:",
    ...gasLines(plan),
    "DECOMPRESSION:",
    ...decoLines(plan),
    "RESULTS:",
    ...resultLines(source),
    "SCHEDULE:",
    ...(noFigures(source) ? ["  (none: see RESULTS)"] : scheduleLines(source.steps)),
    "WARNINGS:",
    ...(source.warnings.length > 0 ? source.warnings.map((w) => `  [${w.severity}] ${w.message}`) : ["  None"]),
    ...seriesLines(plan, source.series),
    "[/CURRENT DIVE PLAN]",
  ].join("\n");
}
