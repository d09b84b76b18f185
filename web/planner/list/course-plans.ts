// The planner's side of the course page: which plans can be copied into a
// course, and which local plan a course dive's plan is. A course dive made
// after the sign-in is not in the planner yet: the account's plans are
// fetched again before giving up on it.

import { useMemo } from "react";
import type { CoursePlans } from "../../kit/session/courses";
import { currentPlanSync } from "../../kit/plans/lifecycle";
import { usePlanStore } from "../../kit/plans/plan-store";
import { UNTITLED_PLAN } from "./plan-list-model";

const localIdOf = (serverPlanId: string) => usePlanStore.getState().plans.find((p) => p.serverPlanId === serverPlanId)?.id ?? null;

export const coursePlans: CoursePlans = {
  useOwnPlans() {
    const plans = usePlanStore((s) => s.plans);
    return useMemo(
      () =>
        plans
          .filter((p) => p.serverPlanId != null && (p.serverRole == null || p.serverRole === "owner") && p.courseId == null)
          .map((p) => ({ serverPlanId: p.serverPlanId!, name: (typeof p.meta.name === "string" ? p.meta.name.trim() : "") || UNTITLED_PLAN })),
      [plans],
    );
  },
  async localPlanId(serverPlanId) {
    const known = localIdOf(serverPlanId);
    if (known) return known;
    await currentPlanSync()?.reloadServerPlans();
    return localIdOf(serverPlanId);
  },
};
