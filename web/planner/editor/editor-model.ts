// The planner screen's rules that do not depend on how they are drawn: which
// step a plan opens on, what keeps "Review plan" disabled, the gradient
// factor pair rule, and the edits of the descent and contingency tables.

import type { PlanRecord, PlannerSettings } from "@quorvane/contract";
import { cylinderSetOf, NO_BOTTOM_GAS, NO_DILUENT } from "@quorvane/contract";
import { isOxygenRole } from "./gas-model";

export { NO_BOTTOM_GAS, NO_DILUENT };

export type PlannerStep = "plan" | "review" | "finalize";

/** A plan with levels, gases and a stored summary opens on its review. */
export function openingStep(plan: Pick<PlanRecord, "levels" | "gasMixes" | "summary">): PlannerStep {
  return plan.levels.length > 0 && plan.gasMixes.length > 0 && plan.summary ? "review" : "plan";
}

/** Why the plan cannot be reviewed yet, or null when it can. */
export function reviewBlockedReason(plan: Pick<PlanRecord, "gasMixes" | "config">, gasSetFinding: string | null): string | null {
  if (plan.config.ccrMode === true) {
    const diluent = plan.gasMixes.some(
      (g) => !isOxygenRole(g.useType) && (g.useType === "Onboard Diluent" || cylinderSetOf(g).mount === "onboard"),
    );
    if (!diluent) return NO_DILUENT;
  } else if (!plan.gasMixes.some((g) => g.useType === "Bottom Gas")) return NO_BOTTOM_GAS;
  return gasSetFinding;
}

/** The plan's deepest level, or null without levels. */
export function deepestDepth(plan: Pick<PlanRecord, "levels">): number | null {
  const depths = plan.levels.map((l) => l.depth).filter((d) => Number.isFinite(d));
  return depths.length > 0 ? Math.max(...depths) : null;
}

// ---- Gradient factors ------------------------------------------------------

export const GF_PRESETS = [
  { label: "Conservative", low: 30, high: 70 },
  { label: "Standard", low: 40, high: 85 },
  { label: "Aggressive", low: 50, high: 95 },
] as const;

/** The messages of a pair whose low lies above its high (nothing is stored then). */
export function gfPairMessages(low: number, high: number): { low: string; high: string } | null {
  if (low <= high) return null;
  return { low: `GF Low must be at most GF High (${high} %)`, high: `GF High must be at least GF Low (${low} %)` };
}

// ---- Descent table ---------------------------------------------------------

type Segment = NonNullable<PlannerSettings["descentSegments"]>[number];

/**
 * "Add segment": the last segment ends at the rounded midpoint between its
 * start and the deepest depth, and an open-ended one at its rate follows.
 */
export function withSegmentAdded(segments: readonly Segment[], deepestM: number | null): Segment[] {
  if (segments.length === 0) return [{ toDepthM: null, rateMPerMin: 20 }];
  const lastIndex = segments.length - 1;
  const last = segments[lastIndex]!;
  const start = lastIndex === 0 ? 0 : (segments[lastIndex - 1]!.toDepthM ?? 0);
  const end = Math.max(1, Math.round((start + (deepestM ?? start)) / 2));
  return [...segments.slice(0, lastIndex), { ...last, toDepthM: end }, { toDepthM: null, rateMPerMin: last.rateMPerMin }];
}

/** Removes a segment (never the only one); a new last segment runs to the deepest depth. */
export function withSegmentRemoved(segments: readonly Segment[], index: number): Segment[] {
  if (segments.length <= 1) return [...segments];
  const next = segments.filter((_, i) => i !== index);
  const lastIndex = next.length - 1;
  next[lastIndex] = { ...next[lastIndex]!, toDepthM: null };
  return next;
}

// ---- Contingency -----------------------------------------------------------

export const MAX_OVERRUN_ROWS = 6;
export const OVERRUN_LIMIT_NOTE = `${MAX_OVERRUN_ROWS} rows is the planner's limit`;
export const NEW_OVERRUN_ROW = { extraTimeMin: 5, extraDepthM: 3 } as const;
