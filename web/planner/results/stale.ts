// Results that no longer describe the open plan: after a change the old
// figures stay on screen only greyed and labelled with what changed, and
// nothing signs them off or prints them, until a plan of the current input
// arrives.

import type { BasisPart } from "../../kit/plans/plan-store";

const PART_NAMES: Record<BasisPart, string> = {
  levels: "levels",
  gases: "gases",
  settings: "settings",
  timing: "start time",
};
const ORDER: BasisPart[] = ["levels", "gases", "settings", "timing"];

function joined(words: string[]): string {
  if (words.length <= 1) return words.join("");
  return `${words.slice(0, -1).join(", ")} and ${words[words.length - 1]}`;
}

/** Where the open plan's run stands, for the label of a saved summary. */
export interface RunState {
  loading: boolean;
  error: string | null;
  /** The plans are restored (an opened plan is computed only then). */
  restored: boolean;
}

/**
 * The label of out-of-date results. An empty list is a summary saved with the
 * plan that this session has not computed again: the label says why (being
 * computed, the run failed, or waiting for the plans to be restored).
 */
export function outOfDateText(parts: readonly BasisPart[], run?: RunState): string {
  if (parts.length === 0) {
    if (run?.loading) return "Out of date until computed: these figures were saved with the plan and are being computed again.";
    if (run?.error) return "Out of date: these figures were saved with the plan, and computing them again failed (see the planner error).";
    if (run && !run.restored) return "Out of date until computed: these figures were saved with the plan, which is computed again once your plans are loaded.";
    return "Out of date: these figures were saved with the plan and have not been computed again yet.";
  }
  const names = ORDER.filter((p) => parts.includes(p)).map((p) => PART_NAMES[p]);
  return `Out of date: the plan's ${joined(names)} changed after these results were computed.`;
}

/** Why Finalize and export wait. */
export const STALE_HOLD = "Finalize and export wait until the plan computes again.";

/** The label of values typed into the plan that were not applied. */
export const NOT_APPLIED_TITLE = "Not applied";
/** Why Finalize and export wait while a typed value is not applied. */
export const NOT_APPLIED_HOLD = "Finalize and export wait until every value typed is applied or set back.";
