// A stored plan payload read back as a plan, by the app (its plan database
// and the account's copies) and by the service (the assistant plans a
// proposal after the diver's stored plans).

import type { PlanRecord } from "./plan-record";
import { normaliseGasMix } from "./planner-gases";
import { readablePlanPayloadSchema } from "./plans";

/** A plan whose gases are in this version's form. */
export function normalisePlan(plan: PlanRecord): PlanRecord {
  const gasMixes = plan.gasMixes.map(normaliseGasMix);
  return gasMixes.every((g, i) => g === plan.gasMixes[i]) ? plan : { ...plan, gasMixes };
}

/**
 * The plan of a stored payload, or null when it is not readable: `format` 1,
 * a text id, an object meta, lists of levels and gases and an object config.
 */
export function readPlanPayload(value: unknown): PlanRecord | null {
  const read = readablePlanPayloadSchema.safeParse(value);
  if (!read.success) return null;
  // Readable is all that is checked: the rest of the record is taken as stored.
  const plan = read.data.plan as PlanRecord;
  return normalisePlan({ ...plan, variations: plan.variations ?? [] });
}
