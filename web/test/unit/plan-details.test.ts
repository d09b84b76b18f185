import type { PlanRecord } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import {
  CHAINED_CAPTION,
  canConfirm,
  chainCaption,
  detailsFormOf,
  detailsToSave,
  newDetailsForm,
  timeChoices,
  UNCHAINED_CAPTION,
} from "../../planner/details/details-model";

const stored = (time: string, override: number | null = null) =>
  ({
    id: "p",
    meta: { name: "Wall", date: "2026-06-14", time, location: "Dahab", notes: "" },
    levels: [],
    gasMixes: [],
    config: { ccrMode: false, surfaceIntervalOverrideMin: override },
    variations: [],
    summary: null,
  }) as unknown as PlanRecord;

describe("plan details form", () => {
  it("saves an untouched form with the stored entry time it had, off the half hours", () => {
    const form = detailsFormOf(stored("07:40"));
    expect(form.time).toBe("07:40");
    expect(detailsToSave(form).details).toMatchObject({ name: "Wall", date: "2026-06-14", time: "07:40", location: "Dahab" });
    const choices = timeChoices(form.time);
    expect(choices).toHaveLength(50);
    expect(choices[0]).toEqual({ value: "", label: "Not set" });
    // In its place in the day, between 7:30 and 8:00.
    expect(choices.slice(16, 19).map((c) => c.label)).toEqual(["7:30 AM", "7:40 AM", "8:00 AM"]);
    expect(timeChoices("")).toHaveLength(49);
  });

  it("stores a surface interval set by hand in minutes, at most two days", () => {
    const form = { ...newDetailsForm(), name: "Wall", intervalByHand: true, hours: 48, minutes: 59 };
    expect(detailsToSave(form).settings.surfaceIntervalOverrideMin).toBe(2880);
    expect(detailsToSave({ ...form, hours: 1, minutes: null }).settings.surfaceIntervalOverrideMin).toBe(60);
    expect(detailsToSave({ ...form, intervalByHand: false }).settings.surfaceIntervalOverrideMin).toBeNull();
    const back = detailsFormOf(stored("09:00", 135));
    expect([back.intervalByHand, back.hours, back.minutes]).toEqual([true, 2, 15]);
  });

  it("asks for a name, and for the hours when the interval is set by hand", () => {
    const form = { ...newDetailsForm(), name: "  " };
    expect(canConfirm(form, true)).toBe(false);
    expect(canConfirm({ ...form, name: "Wall" }, true)).toBe(true);
    expect(canConfirm({ ...form, name: "Wall", intervalByHand: true, hours: null }, true)).toBe(false);
    expect(canConfirm({ ...form, name: "Wall", intervalByHand: true, hours: 3 }, false)).toBe(false);
  });

  it("says whether the dive can be chained to earlier dives", () => {
    expect(chainCaption({ date: "2026-06-14", time: "09:00" })).toBe(CHAINED_CAPTION);
    expect(chainCaption({ date: "2026-06-14", time: "" })).toBe(UNCHAINED_CAPTION);
  });
});
