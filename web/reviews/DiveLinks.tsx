// The dive page's "Linked" rows: the plan a review row matched to this dive
// (when that plan is on this device) and the review itself with its state.

import { useEffect, useMemo, useState } from "react";
import { Link } from "react-router";
import { paths } from "../kit/ui/routes";
import { findComputerByAddress, findManifestEntry } from "../kit/dives/dive-sync";
import { usePlanStore } from "../kit/plans/plan-store";
import type { ReviewGroupId } from "./review-list";
import { reviewGroups, useReviews } from "./review-store";

const STATE_TEXT: Record<Exclude<ReviewGroupId, "waiting">, string> = {
  reviewed: "Reviewed",
  inProgress: "In progress",
  toReview: "To review",
};

/** The account's id of a dive of this computer, or null for a dive only on this device. */
function useAccountDiveId(address: string, manifestId: string): string | null {
  const [id, setId] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void (async () => {
      const device = await findComputerByAddress(address);
      const row = device ? await findManifestEntry([device.id], manifestId) : null;
      if (live) setId(row?.id ?? null);
    })().catch(() => undefined);
    return () => {
      live = false;
    };
  }, [address, manifestId]);
  return id;
}

export function DiveLinks({ address, manifestId }: { address: string; manifestId: string }) {
  const diveId = useAccountDiveId(address, manifestId);
  const candidates = useReviews((s) => s.candidates);
  const reviews = useReviews((s) => s.reviews);
  const plans = usePlanStore((s) => s.plans);
  const linked = useMemo(() => {
    if (diveId === null) return null;
    for (const group of reviewGroups({ candidates, reviews })) {
      if (group.id === "waiting") continue;
      const listed = group.items.find((l) => l.item.log?.diveId === diveId);
      if (listed) return { item: listed.item, state: STATE_TEXT[group.id] };
    }
    return null;
  }, [diveId, candidates, reviews]);
  if (!linked) return null;
  const { item, state } = linked;
  const plan = plans.find((p) => p.serverPlanId === item.planId) ?? plans.find((p) => item.localPlanId !== null && p.id === item.localPlanId);
  const planName = plan && typeof plan.meta.name === "string" && plan.meta.name.trim() !== "" ? plan.meta.name : item.name;
  return (
    <section className="dive-links" aria-label="Linked">
      {plan ? <Link to={paths.plan(plan.id)}>{`Plan: ${planName}`}</Link> : null}
      <Link to={paths.review(item.planId)}>{`Review: ${state}`}</Link>
    </section>
  );
}
