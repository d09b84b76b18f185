import type { PlanRecord } from "@quorvane/contract";
import { usePlanStore } from "../../kit/plans/plan-store";

export interface SectionProps {
  plan: PlanRecord;
  /** The user owns the plan; other members see the owner's parts read-only. */
  owner: boolean;
  /** The note over the parts a member cannot change. */
  readOnlyNote: string;
}

/** The plan store's actions (they act on the open plan). */
export const planActions = () => usePlanStore.getState();

/** The note over what only the plan's owner (or the course's instructor) sets. */
export function readOnlyNoteOf(plan: Pick<PlanRecord, "courseId">): string {
  return plan.courseId ? "Set by your instructor" : "Set by the plan owner";
}
