// A plan as the plan database and the account store it: `format` 1 and the
// plan record without what belongs to the account's view of it (the course
// it sits in and the user's role).

import { normalisePlan, type PlanRecord } from "@quorvane/contract";

export { normalisePlan, readPlanPayload } from "@quorvane/contract";

export type PlanPayload = {
  format: 1;
  plan: PlanRecord;
};

const ACCOUNT_VIEW_KEYS = ["courseId", "courseName", "courseSequence", "serverRole"] as const;

export function toPlanPayload(plan: PlanRecord): PlanPayload {
  const stored = { ...normalisePlan(plan) };
  for (const key of ACCOUNT_VIEW_KEYS) delete stored[key];
  // Through JSON, so the payload holds exactly what travels and is stored.
  return { format: 1, plan: JSON.parse(JSON.stringify(stored)) as PlanRecord };
}

/** Two payloads hold the same plan, whatever server id either carries. */
export function samePlanContent(a: PlanPayload, b: PlanPayload): boolean {
  const strip = (p: PlanPayload) => ({ ...p, plan: { ...p.plan, serverPlanId: undefined } });
  return sameJson(strip(a), strip(b));
}

/** Two values write the same JSON, whatever the order of their keys. */
export function sameJson(a: unknown, b: unknown): boolean {
  return stableJson(a) === stableJson(b);
}

function stableJson(value: unknown): string {
  return JSON.stringify(value, (_key, v: unknown) => {
    if (v === null || typeof v !== "object" || Array.isArray(v)) return v;
    const sorted: Record<string, unknown> = {};
    for (const k of Object.keys(v as Record<string, unknown>).sort()) sorted[k] = (v as Record<string, unknown>)[k];
    return sorted;
  });
}

/**
 * A patch without the fields whose value holds a number that is not finite
 * anywhere inside it: such a value never reaches a plan.
 */
export function dropNonFinite<T extends object>(patch: T): Partial<T> {
  const out: Partial<T> = {};
  for (const [key, value] of Object.entries(patch)) {
    if (!holdsNonFinite(value)) (out as Record<string, unknown>)[key] = value;
  }
  return out;
}

function holdsNonFinite(v: unknown): boolean {
  if (typeof v === "number") return !Number.isFinite(v);
  if (v !== null && typeof v === "object") return Object.values(v).some(holdsNonFinite);
  return false;
}
