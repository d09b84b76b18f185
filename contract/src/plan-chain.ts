// Repetitive dives: the user's other plans that the open plan follows within
// two days, so it starts with the loading and oxygen clock they leave behind.
//
// A plan's date and entry time are wall-clock time where the diver is (the
// device's time zone); every comparison below is made on real instants
// (minutes since the epoch), never on wall-clock minutes. Across a change to
// or from summer time the two differ by an hour, and crediting an hour of
// surface interval that never passed would start the dive with less loading
// than it really carries.
//
// The zone is named rather than taken from the machine running this code:
// the service plans the assistant's proposals in the diver's zone, so that
// they chain exactly as the diver's own planner chains them.

import { TZDate } from "@date-fns/tz";
import type { PlanMeta, PlanRecord } from "./plan-record";
import { buildPlanInput, type PrecedingDiveInput } from "./plan-input";

/** The time zone plans are read in: an IANA name, or undefined for this machine's own. */
export type PlanZone = string | undefined;

/** Whether `zone` is an IANA time zone this runtime knows. */
export function isTimeZone(zone: string): boolean {
  try {
    new Intl.DateTimeFormat("en", { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

/** How far back a dive still counts: two days, in minutes. */
export const CHAIN_WINDOW_MIN = 2880;

const MINUTE_MS = 60_000;

interface LocalDate {
  y: number;
  m: number;
  d: number;
}

/** A YYYY-MM-DD date that exists in the calendar. */
export function parsePlanDate(text: unknown): LocalDate | null {
  if (typeof text !== "string") return null;
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return null;
  const [y, m, d] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const probe = new Date(y, m - 1, d);
  if (probe.getFullYear() !== y || probe.getMonth() !== m - 1 || probe.getDate() !== d) return null;
  return { y, m, d };
}

/** An entry time H:MM or HH:MM, hours at most 23 and minutes at most 59. */
export function parsePlanTime(text: unknown): { h: number; min: number } | null {
  if (typeof text !== "string") return null;
  const match = /^(\d{1,2}):(\d{2})$/.exec(text);
  if (!match) return null;
  const h = Number(match[1]);
  const min = Number(match[2]);
  return h <= 23 && min <= 59 ? { h, min } : null;
}

/** The instant of a wall-clock time in `zone`, in epoch milliseconds. */
function localInstantMs(date: LocalDate, h: number, min: number, zone: PlanZone): number {
  return zone ? new TZDate(date.y, date.m - 1, date.d, h, min, zone).getTime() : new Date(date.y, date.m - 1, date.d, h, min).getTime();
}

const minutesOf = (ms: number) => Math.round(ms / MINUTE_MS);

/** A plan's entry as an instant in minutes, or null without a valid date and time. */
export function planStartMin(meta: Pick<PlanMeta, "date" | "time">, zone: PlanZone): number | null {
  const date = parsePlanDate(meta.date);
  const time = parsePlanTime(meta.time);
  return date && time ? minutesOf(localInstantMs(date, time.h, time.min, zone)) : null;
}

/** When the plan is dived, for the account: epoch milliseconds, a missing time read as 23:59. */
export function plannedAtMs(meta: Pick<PlanMeta, "date" | "time">, zone: PlanZone): number | null {
  const date = parsePlanDate(meta.date);
  if (!date) return null;
  const time = parsePlanTime(meta.time) ?? { h: 23, min: 59 };
  return localInstantMs(date, time.h, time.min, zone);
}

/** Today in `zone`, as YYYY-MM-DD. */
export function localDateText(now: Date, zone: PlanZone): string {
  const local = zone ? new TZDate(now.getTime(), zone) : now;
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${local.getFullYear()}-${pad(local.getMonth() + 1)}-${pad(local.getDate())}`;
}

/** The first and last minute (00:00 and 23:59) of a local day, as instants in minutes. */
function dayBounds(date: LocalDate, zone: PlanZone): { start: number; last: number } {
  return { start: minutesOf(localInstantMs(date, 0, 0, zone)), last: minutesOf(localInstantMs(date, 23, 59, zone)) };
}

export type PlannerWarning = {
  severity: "Warning";
  code: string;
  message: string;
  timeMin: null;
  scope: { kind: "primary" };
};

export interface ChainOutcome {
  precedingDives: PrecedingDiveInput[];
  /** The open plan's start after the earliest preceding dive, or null when nothing is chained. */
  startOffsetMin: number | null;
  /** What the schedule leaves out, shown before the plan's own warnings. */
  warning: PlannerWarning | null;
}

function warning(message: string): PlannerWarning {
  return { severity: "Warning", code: "seriesStartTimeMissing", message, timeMin: null, scope: { kind: "primary" } };
}

export type ChainPlan = Pick<PlanRecord, "id" | "meta" | "levels" | "gasMixes" | "config">;

/** Where and when a plan is chained: the diver's time zone and the time now (which names today). */
export interface ChainClock {
  zone: PlanZone;
  now?: Date;
}

/** The dives the open plan follows, from every stored plan of the user. */
export function chainPrecedingDives(open: ChainPlan, plans: readonly ChainPlan[], clock: ChainClock): ChainOutcome {
  const { zone } = clock;
  const now = clock.now ?? new Date();
  const others = plans.filter((p) => p.id !== open.id);
  const start = planStartMin(open.meta, zone);

  if (start === null) {
    const ownDate = parsePlanDate(open.meta.date);
    const hasTime = parsePlanTime(open.meta.time) !== null;
    const day = dayBounds(ownDate ?? parsePlanDate(localDateText(now, zone))!, zone);
    const n = others.filter((p) => {
      const s = planStartMin(p.meta, zone);
      return s !== null && s >= day.start - CHAIN_WINDOW_MIN && s < day.last;
    }).length;
    const missing = ownDate ? "entry time" : hasTime ? "date" : "date or entry time";
    return {
      precedingDives: [],
      startOffsetMin: null,
      warning:
        n > 0
          ? warning(
              "This schedule assumes you start with no gas left over from earlier dives, so it is shorter than what you would " +
                `really owe. ${n} saved ${n === 1 ? "plan" : "plans"} within two days would have carried loading into this one, ` +
                `but this dive has no ${missing}. Add one to place it in the series.`,
            )
          : null,
    };
  }

  const candidates: { plan: ChainPlan; start: number }[] = [];
  const unplaced: ChainPlan[] = [];
  for (const p of others) {
    const s = planStartMin(p.meta, zone);
    if (s !== null) {
      if (s >= start - CHAIN_WINDOW_MIN && s < start) candidates.push({ plan: p, start: s });
      continue;
    }
    const date = parsePlanDate(p.meta.date);
    if (!date) continue;
    const day = dayBounds(date, zone);
    if (day.start < start && day.last >= start - CHAIN_WINDOW_MIN) unplaced.push(p);
  }

  candidates.sort((a, b) => a.start - b.start);
  const first = candidates[0]?.start;
  const precedingDives = candidates.map(({ plan, start: s }) => ({
    startOffsetMin: s - first!,
    ...buildPlanInput(plan.levels, plan.gasMixes, plan.config, { includeTissues: false }),
  })) as PrecedingDiveInput[];

  let note: PlannerWarning | null = null;
  const n = unplaced.length;
  if (n > 0) {
    const one = n === 1;
    const names = unplaced.map((p) => (typeof p.meta.name === "string" ? p.meta.name.trim() : "")).filter((s) => s !== "");
    const they = one ? "it" : "they";
    note = warning(
      `This schedule assumes ${they} did not happen: ${n} other ${one ? "plan" : "plans"}` +
        `${names.length > 0 ? ` (${names.join(", ")})` : ""} within two days of this dive ${one ? "has" : "have"} no entry time, ` +
        `so ${they} could not join the series. Add an entry time to ${one ? "it" : "each"} to count the loading carried over.`,
    );
  }
  return { precedingDives, startOffsetMin: first === undefined ? null : start - first, warning: note };
}

/**
 * The plan request of a plan as the planner sends it, chained to the dives
 * it follows, without the compartment report. The assistant's tool, the card
 * that shows a plan and the plan a card opens are all planned from this.
 */
export function chainedPlanRequest(plan: ChainPlan, plans: readonly ChainPlan[], clock: ChainClock) {
  return buildPlanInput(plan.levels, plan.gasMixes, plan.config, { ...chainPrecedingDives(plan, plans, clock), includeTissues: false });
}
