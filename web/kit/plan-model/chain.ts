// Repetitive dives: the user's other plans that the open plan follows within
// two days, so it starts with the loading and oxygen clock they leave behind.
//
// A plan's date and entry time are wall-clock time where the diver is (the
// device's time zone); every comparison below is made on real instants
// (minutes since the epoch), never on wall-clock minutes. Across a change to
// or from summer time the two differ by an hour, and crediting an hour of
// surface interval that never passed would start the dive with less loading
// than it really carries.

import type { PlanMeta, PlanRecord } from "@quorvane/contract";
import { buildPlanInput, type PrecedingDiveInput } from "@quorvane/contract";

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

/** The instant of a local wall-clock time, in epoch milliseconds. */
function localInstantMs(date: LocalDate, h: number, min: number): number {
  return new Date(date.y, date.m - 1, date.d, h, min).getTime();
}

const minutesOf = (ms: number) => Math.round(ms / MINUTE_MS);

/** A plan's entry as an instant in minutes, or null without a valid date and time. */
export function planStartMin(meta: Pick<PlanMeta, "date" | "time">): number | null {
  const date = parsePlanDate(meta.date);
  const time = parsePlanTime(meta.time);
  return date && time ? minutesOf(localInstantMs(date, time.h, time.min)) : null;
}

/** When the plan is dived, for the account: epoch milliseconds, a missing time read as 23:59. */
export function plannedAtMs(meta: Pick<PlanMeta, "date" | "time">): number | null {
  const date = parsePlanDate(meta.date);
  if (!date) return null;
  const time = parsePlanTime(meta.time) ?? { h: 23, min: 59 };
  return localInstantMs(date, time.h, time.min);
}

/** Today in the device's time zone, as YYYY-MM-DD. */
export function localDateText(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** The first and last minute (00:00 and 23:59) of a local day, as instants in minutes. */
function dayBounds(date: LocalDate): { start: number; last: number } {
  return { start: minutesOf(localInstantMs(date, 0, 0)), last: minutesOf(localInstantMs(date, 23, 59)) };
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

type ChainPlan = Pick<PlanRecord, "id" | "meta" | "levels" | "gasMixes" | "config">;

/** The dives the open plan follows, from every stored plan of the user. */
export function chainPrecedingDives(
  open: ChainPlan,
  plans: readonly ChainPlan[],
  now: Date = new Date(),
): ChainOutcome {
  const others = plans.filter((p) => p.id !== open.id);
  const start = planStartMin(open.meta);

  if (start === null) {
    const ownDate = parsePlanDate(open.meta.date);
    const hasTime = parsePlanTime(open.meta.time) !== null;
    const day = dayBounds(ownDate ?? parsePlanDate(localDateText(now))!);
    const n = others.filter((p) => {
      const s = planStartMin(p.meta);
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
    const s = planStartMin(p.meta);
    if (s !== null) {
      if (s >= start - CHAIN_WINDOW_MIN && s < start) candidates.push({ plan: p, start: s });
      continue;
    }
    const date = parsePlanDate(p.meta.date);
    if (!date) continue;
    const day = dayBounds(date);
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
