// @vitest-environment node
import type { PlanRecord } from "@quorvane/contract";
import { afterAll, describe, expect, it } from "vitest";
import { chainPrecedingDives, plannedAtMs, planStartMin } from "../../kit/plan-model/chain";
import { newPlanRecord } from "../../kit/plan-model/new-plan";

// Dates and entry times are wall-clock time in the device's zone: pin one
// with summer time (Node applies a new TZ at once).
const savedZone = process.env.TZ;
process.env.TZ = "Europe/Berlin";
afterAll(() => {
  process.env.TZ = savedZone;
});

const plan = (id: string, date: string, time: string, name = id, depth = 30): PlanRecord => {
  const p = newPlanRecord({ name, date, time }, { ccrMode: false }, null, []);
  return { ...p, id, levels: [{ id: 1, depth, bottomTime: 20, label: "" }] };
};
const noon = new Date(2025, 5, 14, 12, 0);

describe("chaining a plan to the dives before it", () => {
  it("starts the earlier dive of the day at 0 and the open plan 90 min later", () => {
    const open = plan("open", "2025-06-14", "09:00");
    const earlier = plan("early", "2025-06-14", "7:30", "Early", 18);
    const outcome = chainPrecedingDives(open, [open, earlier], noon);
    expect(outcome.startOffsetMin).toBe(90);
    expect(outcome.warning).toBeNull();
    expect(outcome.precedingDives).toHaveLength(1);
    expect(outcome.precedingDives[0]).toMatchObject({ startOffsetMin: 0, levels: [{ depthM: 18, bottomTimeMin: 20 }] });
    expect(outcome.precedingDives[0]!.config).toMatchObject({ includeTissues: false, algorithm: "Buhlmann" });
  });

  it("reaches back exactly two days and not a minute more, and never forward", () => {
    const open = plan("open", "2025-06-14", "09:00");
    const twoDays = plan("a", "2025-06-12", "09:00");
    const tooEarly = plan("b", "2025-06-12", "08:59");
    const later = plan("c", "2025-06-14", "11:00");
    const same = plan("d", "2025-06-14", "09:00");
    const outcome = chainPrecedingDives(open, [tooEarly, later, same, twoDays], noon);
    expect(outcome.precedingDives.map((d) => d.startOffsetMin)).toEqual([0]);
    expect(outcome.startOffsetMin).toBe(2880);
  });

  it("orders the dives by start and measures from the earliest", () => {
    const open = plan("open", "2025-06-14", "09:00");
    const outcome = chainPrecedingDives(open, [plan("y", "2025-06-13", "15:00", "y", 12), plan("x", "2025-06-13", "10:00", "x", 40)], noon);
    expect(outcome.precedingDives.map((d) => [d.startOffsetMin, d.levels[0]!.depthM])).toEqual([
      [0, 40],
      [300, 12],
    ]);
    expect(outcome.startOffsetMin).toBe(1380);
  });

  it.each([
    ["spring forward: the night is an hour shorter than the clock says", "2025-03-29", "22:00", "2025-03-30", "09:00", 600],
    ["fall back: the night is an hour longer", "2025-10-25", "22:00", "2025-10-26", "09:00", 720],
  ])("counts real time across a summer-time change (%s)", (_what, d1, t1, d2, t2, interval) => {
    const open = plan("open", d2, t2);
    expect(chainPrecedingDives(open, [plan("before", d1, t1)], noon).startOffsetMin).toBe(interval);
  });

  it("says which neighbour without an entry time was left out", () => {
    const open = plan("open", "2025-06-14", "09:00");
    const reef = plan("reef", "2025-06-13", "", "  Reef ");
    expect(chainPrecedingDives(open, [reef], noon).warning).toEqual({
      severity: "Warning",
      code: "seriesStartTimeMissing",
      message:
        "This schedule assumes it did not happen: 1 other plan (Reef) within two days of this dive has no entry time, so it could not join the series. Add an entry time to it to count the loading carried over.",
      timeMin: null,
      scope: { kind: "primary" },
    });
  });

  it("names several neighbours without an entry time together, leaving out blank names", () => {
    const open = plan("open", "2025-06-14", "09:00");
    const neighbours = [plan("a", "2025-06-14", "", "Wall"), plan("b", "2025-06-12", "", " "), plan("c", "2025-06-13", "", "Cave")];
    expect(chainPrecedingDives(open, neighbours, noon).warning?.message).toBe(
      "This schedule assumes they did not happen: 3 other plans (Wall, Cave) within two days of this dive have no entry time, so they could not join the series. Add an entry time to each to count the loading carried over.",
    );
  });

  it("ignores undated neighbours and those dated outside the window", () => {
    const open = plan("open", "2025-06-14", "09:00");
    const outside = [plan("a", "2025-06-11", ""), plan("b", "2025-06-15", ""), plan("c", "", ""), plan("d", "2025-02-30", "")];
    expect(chainPrecedingDives(open, outside, noon).warning).toBeNull();
  });

  it.each([
    ["an entry time", "2025-06-14", "", "entry time"],
    ["a date", "", "09:00", "date"],
    ["either", "", "", "date or entry time"],
  ])("warns an open plan without %s that earlier dives would have counted", (_what, date, time, missing) => {
    const open = plan("open", date, time);
    const outcome = chainPrecedingDives(open, [plan("a", "2025-06-13", "10:00"), plan("b", "2025-06-14", "06:00")], noon);
    expect(outcome.precedingDives).toEqual([]);
    expect(outcome.startOffsetMin).toBeNull();
    expect(outcome.warning?.message).toBe(
      "This schedule assumes you start with no gas left over from earlier dives, so it is shorter than what you would really owe. " +
        `2 saved plans within two days would have carried loading into this one, but this dive has no ${missing}. Add one to place it in the series.`,
    );
  });

  it("gives an untimed open plan without timed neighbours no warning", () => {
    expect(chainPrecedingDives(plan("open", "2025-06-14", ""), [plan("a", "2025-06-10", "10:00")], noon).warning).toBeNull();
  });
});

describe("when a plan is dived", () => {
  it.each([
    ["a date and a time", { date: "2025-06-14", time: "09:05" }, new Date(2025, 5, 14, 9, 5).getTime()],
    ["a date without a time, at 23:59", { date: "2025-06-14", time: "" }, new Date(2025, 5, 14, 23, 59).getTime()],
    ["no date", { date: "", time: "09:00" }, null],
    ["a date that does not exist", { date: "2025-02-29", time: "09:00" }, null],
    ["a time out of range", { date: "2025-06-14", time: "24:00" }, new Date(2025, 5, 14, 23, 59).getTime()],
  ])("%s", (_what, meta, expected) => {
    expect(plannedAtMs(meta)).toBe(expected);
  });

  it("starts in the device's zone: 09:00 in Berlin summer is 07:00 UTC", () => {
    expect(planStartMin({ date: "2025-06-14", time: "09:00" })).toBe(Date.UTC(2025, 5, 14, 7, 0) / 60_000);
  });
});
