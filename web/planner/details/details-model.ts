// The plan details form: its starting state, the entry-time choices, the
// chaining caption, and what saving stores.

import type { PlanRecord } from "@quorvane/contract";
import { localDateText, parsePlanTime } from "../../kit/plan-model/chain";
import type { DetailsSettings, PlanDetails } from "../../kit/plan-model/new-plan";
import { surfaceIntervalFromHoursMinutes } from "@quorvane/contract";

export interface DetailsForm {
  name: string;
  /** YYYY-MM-DD or "". */
  date: string;
  /** HH:MM or "" (not set). */
  time: string;
  location: string;
  ccr: boolean;
  intervalByHand: boolean;
  /** Hours since the last dive (null while the field is empty). */
  hours: number | null;
  minutes: number | null;
}

/** The time a new plan starts at. */
export const NEW_PLAN_TIME = "09:00";

const pad = (n: number) => String(n).padStart(2, "0");

/** A valid entry time as HH:MM, or "" for none. */
export function normaliseTime(text: string | null | undefined): string {
  const t = parsePlanTime(text);
  return t ? `${pad(t.h)}:${pad(t.min)}` : "";
}

/** An entry time as the choices read it: "9:30 AM", "12:00 PM". */
export function timeLabel(hhmm: string): string {
  const t = parsePlanTime(hhmm);
  if (!t) return hhmm;
  const h12 = t.h % 12 === 0 ? 12 : t.h % 12;
  return `${h12}:${pad(t.min)} ${t.h < 12 ? "AM" : "PM"}`;
}

/** Every half hour of the day, 00:00 to 23:30. */
export const HALF_HOURS: readonly string[] = Array.from({ length: 48 }, (_, i) => `${pad(Math.floor(i / 2))}:${i % 2 ? "30" : "00"}`);

/** A time moved to the nearest half hour, at most 23:30. */
export function snapToHalfHour(hhmm: string): string {
  const t = parsePlanTime(hhmm);
  if (!t) return "";
  const slot = Math.min(47, Math.round((t.h * 60 + t.min) / 30));
  return HALF_HOURS[slot]!;
}

export interface TimeChoice {
  value: string;
  label: string;
}

/**
 * The entry-time choices: "Not set" and the 48 half hours. A stored time off
 * the half hours is offered too, in its place in the day, so that opening and
 * saving the form never moves a dive (and its chaining to earlier dives).
 */
export function timeChoices(stored: string): TimeChoice[] {
  const times = [...HALF_HOURS];
  if (stored !== "" && !times.includes(stored)) times.push(stored);
  times.sort();
  return [{ value: "", label: "Not set" }, ...times.map((t) => ({ value: t, label: timeLabel(t) }))];
}

export const CHAINED_CAPTION =
  "Used to chain this dive to earlier dives within two days of it, so it starts with the tissue loading and oxygen clock they leave behind.";
export const UNCHAINED_CAPTION =
  "Without both a date and an entry time this dive cannot be chained to earlier dives: it is planned from full desaturation, so the schedule is shorter than the loading you would really start with.";

export function chainCaption(form: Pick<DetailsForm, "date" | "time">): string {
  return form.date !== "" && form.time !== "" ? CHAINED_CAPTION : UNCHAINED_CAPTION;
}

export function newDetailsForm(now: Date = new Date()): DetailsForm {
  return {
    name: "",
    date: localDateText(now),
    time: NEW_PLAN_TIME,
    location: "",
    ccr: false,
    intervalByHand: false,
    hours: null,
    minutes: null,
  };
}

export function detailsFormOf(plan: PlanRecord): DetailsForm {
  const override = plan.config.surfaceIntervalOverrideMin;
  const byHand = typeof override === "number" && Number.isFinite(override);
  return {
    name: plan.meta.name,
    date: plan.meta.date ?? "",
    time: normaliseTime(plan.meta.time),
    location: plan.meta.location ?? "",
    ccr: plan.config.ccrMode === true,
    intervalByHand: byHand,
    hours: byHand ? Math.floor(override / 60) : null,
    minutes: byHand ? override % 60 : null,
  };
}

/** Whether the form may be confirmed: a name, and an interval when it is set by hand. */
export function canConfirm(form: DetailsForm, intervalValid: boolean): boolean {
  if (form.name.trim() === "") return false;
  return !form.intervalByHand || (form.hours !== null && intervalValid);
}

/** What saving the form stores: the details, and the settings patch it carries. */
export function detailsToSave(form: DetailsForm): { details: PlanDetails; settings: DetailsSettings } {
  return {
    details: { name: form.name.trim(), date: form.date, time: form.time, location: form.location.trim() },
    settings: {
      ccrMode: form.ccr,
      surfaceIntervalOverrideMin:
        form.intervalByHand && form.hours !== null ? surfaceIntervalFromHoursMinutes(form.hours, form.minutes ?? 0) : null,
    },
  };
}

export function sameForm(a: DetailsForm, b: DetailsForm): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}
