// Repetitive dives as this device chains them: the rules are the contract's
// (the service chains the assistant's proposals by the same ones), read in
// the device's own time zone.

import {
  chainedPlanRequest as chainedRequestIn,
  chainPrecedingDives as chainIn,
  type ChainOutcome,
  type ChainPlan,
  localDateText as localDateIn,
  plannedAtMs as plannedAtIn,
  planStartMin as planStartIn,
  type PlanMeta,
  type PlanZone,
} from "@quorvane/contract";

export { CHAIN_WINDOW_MIN, type ChainOutcome, type ChainPlan, parsePlanDate, parsePlanTime, type PlannerWarning } from "@quorvane/contract";

/** The device's IANA time zone (undefined where the runtime names none: its own local time is used). */
export function deviceZone(): PlanZone {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || undefined;
  } catch {
    return undefined;
  }
}

export const planStartMin = (meta: Pick<PlanMeta, "date" | "time">) => planStartIn(meta, deviceZone());

/** When the plan is dived, for the account: epoch milliseconds, a missing time read as 23:59. */
export const plannedAtMs = (meta: Pick<PlanMeta, "date" | "time">) => plannedAtIn(meta, deviceZone());

/** Today in the device's time zone, as YYYY-MM-DD. */
export const localDateText = (now: Date = new Date()) => localDateIn(now, deviceZone());

/** The dives the open plan follows, from every stored plan of the user. */
export const chainPrecedingDives = (open: ChainPlan, plans: readonly ChainPlan[], now: Date = new Date()): ChainOutcome =>
  chainIn(open, plans, { zone: deviceZone(), now });

/** A plan's request chained to the dives it follows, without the compartment report. */
export const chainedPlanRequest = (plan: ChainPlan, plans: readonly ChainPlan[]) => chainedRequestIn(plan, plans, { zone: deviceZone() });
