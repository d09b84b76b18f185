// The "Finalize" step's rules: the readiness block with its acknowledgements,
// when the owner may finalize, the plan's shown status, and the texts of the
// plan's facts.

import type { PlanMeta, PlanRecord, PlannerGasMix } from "@quorvane/contract";
import { cylinderSummary } from "../editor/gas-model";
import { shownStatusOf, STATUS_LABELS, type ShownStatus } from "../list/plan-list-model";
import { storedFailures } from "../../kit/results/plan-failure";
import { parsePlanDate, plannedAtMs } from "../../kit/plan-model/chain";
import { cylinderSetOf } from "@quorvane/contract";
import { isNum, typedDepth } from "../../kit/ui/figures";

export { allAcknowledged, type ReadinessBlock, readinessBlock, REFUSED_TITLE, warningKey } from "./warnings";

export const FINALIZE_BLOCKED = "Acknowledge the open warnings above to finalize this plan";
/** Under the disabled button of a refused plan. */
export const FINALIZE_REFUSED = "There is no plan to finalize until the reasons above are mended.";

export type { ShownStatus };

/**
 * The status shown: a finalized plan counts as completed from one hour after
 * its date and entry time (23:59 of its date without a time), local time; a
 * signed-off plan that the engine's failures mark as no plan is shown as none.
 */
export function shownStatus(plan: Pick<PlanRecord, "status" | "meta" | "summary" | "scenarioFailures">, now: number): ShownStatus {
  return shownStatusOf({ status: plan.status ?? "draft", plannedAt: plannedAtMs(plan.meta), failures: storedFailures(plan) }, now);
}

export const STATUS_BANNER: Record<Exclude<ShownStatus, "draft">, { title: string; text: string; planNote: string }> = {
  finalized: {
    title: "Finalized",
    text: "Your team signed off on this plan. Edits change the finalized plan.",
    planNote:
      "This plan is finalized. Your team signed off on this version, so changes here alter the plan they reviewed. Unfinalize it on the Finalize step to return it to draft.",
  },
  completed: {
    title: "Completed",
    text: "This dive has been completed. Edits change the plan your team dived.",
    planNote: "This dive is completed. Changes here alter the plan your team dived.",
  },
  // The team's sign-off stands until the owner unfinalizes; what it signed no longer holds.
  void: {
    title: STATUS_LABELS.void,
    text: "Your team signed off on this plan, but as it stands it is not one to dive: the review says why.",
    planNote:
      "Your team signed off on this plan, but as it stands it is not one to dive. Mend it, or unfinalize it on the Finalize step to return it to draft.",
  },
};

const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

function ordinal(day: number): string {
  const teen = day % 100 >= 11 && day % 100 <= 13;
  const suffix = teen ? "th" : (["th", "st", "nd", "rd"][day % 10] ?? "th");
  return `${day}${suffix}`;
}

/** "{day}{suffix} {month} {year}" with " · {time}", or null without a readable date. */
export function planDateText(meta: Pick<PlanMeta, "date" | "time">): string | null {
  const date = parsePlanDate(meta.date);
  if (!date) return null;
  const text = `${ordinal(date.d)} ${MONTHS[date.m - 1]} ${date.y}`;
  return meta.time ? `${text} · ${meta.time}` : text;
}

/** A gas's line: its role, "switch {d} m" when it has a switch depth, and its cylinders. */
export function gasLine(gas: PlannerGasMix): string {
  const parts: string[] = [];
  if (gas.useType) parts.push(gas.useType);
  if (isNum(gas.switchDepth)) parts.push(`switch ${typedDepth(gas.switchDepth)}`);
  const cylinders = cylinderSummary(cylinderSetOf(gas));
  if (cylinders) parts.push(cylinders);
  return parts.join(" · ");
}

export const notReviewedText = (n: number) => (n === 1 ? "1 diver has not reviewed this plan" : `${n} divers have not reviewed this plan`);

/** The name stored at finalizing: trimmed, the old name when blank. */
export const finalName = (typed: string, old: string) => (typed.trim() === "" ? old : typed.trim());
