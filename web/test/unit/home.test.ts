// @vitest-environment node
import type { PlanRecord } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import type { CourseSummary } from "../../kit/session/courses";
import { coursesLine, homeModel, totalDiveTime } from "../../app/home/home-model";
import { newPlanRecord } from "../../kit/plan-model/new-plan";

const NOW = new Date(2026, 11, 14, 12, 0).getTime();

function plan(name: string, extra: Partial<PlanRecord> & { date?: string; location?: string } = {}): PlanRecord {
  const { date = "", location = "", ...rest } = extra;
  const p = newPlanRecord({ name, date, time: date ? "09:00" : "" }, { ccrMode: false }, null, [], 1);
  return { ...p, meta: { ...p.meta, location }, ...rest };
}

const base = { firstName: "Rhea", dives: [], courses: [], online: true, now: NOW };

describe("home", () => {
  it("offers a new plan when there is none, and the draft to continue beside a finalized plan", () => {
    expect(homeModel({ ...base, plans: [] }).primary).toEqual({ kind: "start" });
    const done = plan("Reef", { status: "finalized", updatedAt: 50, summary: { maxDepthM: 30, totalRuntimeMin: 45 } });
    const draft = plan("Wreck", { status: "draft", updatedAt: 10 });
    const model = homeModel({ ...base, plans: [done, draft] });
    expect(model.primary).toMatchObject({ kind: "continue", plan: { name: "Wreck", line: "Draft · open to compute the schedule" } });
    expect(model.recentPlans.map((p) => [p.name, p.meta, p.status])).toEqual([["Reef", "30 m · 45 min", "finalized"]]);
    expect(model.figures).toMatchObject({ plans: 2, deepestM: 30 });
  });

  it("says why a refused plan has no schedule, in the engine's words, and leaves it out of the deepest plan", () => {
    const reason = "This dive has no way to the surface and was not planned.";
    const refused = plan("Air40", { status: "draft", updatedAt: 20, summary: { maxDepthM: 0, totalRuntimeMin: 0, unresolvable: { detail: reason } } as never });
    const done = plan("Reef", { status: "finalized", updatedAt: 5, summary: { maxDepthM: 30, totalRuntimeMin: 45 } });
    const model = homeModel({ ...base, plans: [refused, done] });
    expect(model.primary).toMatchObject({ kind: "continue", plan: { name: "Air40", line: `No schedule: ${reason}` } });
    expect(model.figures.deepestM).toBe(30);
  });

  it("shows a signed-off plan that is no plan as none, and withholds the run time the review withholds", () => {
    const reason = "This dive has no way to the surface and was not planned.";
    const lost = "Loss of deco · Without EAN50: Deco never clears at 9 m.";
    const finding = "No gas in the set can be breathed at 150 m.";
    const plans = [
      plan("Air40", { date: "2026-12-20", status: "finalized", summary: { maxDepthM: 0, totalRuntimeMin: 0, unresolvable: { detail: reason } } }),
      plan("Wreck", { date: "2026-12-19", status: "finalized", summary: { maxDepthM: 60, totalRuntimeMin: 86 }, scenarioFailures: [lost] }),
      plan("Reef", { date: "2026-12-18", status: "finalized", summary: { maxDepthM: 30, totalRuntimeMin: 45 } }),
      plan("Deep", { status: "draft", summary: { maxDepthM: 150, totalRuntimeMin: 4473 }, gasSetFinding: finding }),
    ];
    const model = homeModel({ ...base, plans });
    expect(model.recentPlans.map((p) => [p.name, p.meta, p.status])).toEqual([
      ["Air40", `No schedule: ${reason}`, "void"],
      ["Wreck", `60 m · 86 min · Not a Dive Plan: ${lost}`, "void"],
      ["Reef", "30 m · 45 min", "finalized"],
    ]);
    expect(model.primary).toMatchObject({ plan: { name: "Deep", line: `150 m · No runtime: ${finding}` } });
    // Its depth is the diver's; only the run time is withheld.
    expect(model.figures.deepestM).toBe(150);
  });

  it("greets by first name or Diver, names the soonest future plan, and lists recent plans dated first", () => {
    const plans = [
      plan("Undated A"),
      plan("Past", { date: "2026-11-02", status: "finalized", location: "Dahab" }),
      plan("Soon", { date: "2026-12-20", status: "finalized" }),
      plan("Later", { date: "2027-01-05", status: "finalized" }),
      plan("Undated B", { status: "finalized" }),
    ];
    const model = homeModel({ ...base, firstName: " ", plans });
    expect(model.greeting).toBe("Welcome, Diver");
    expect(model.next).toBe("Next: Soon · 20 Dec");
    // "Undated A" is the draft to continue; the rest: dated newest first, then undated in reverse order.
    expect(model.primary).toMatchObject({ plan: { name: "Undated A" } });
    expect(model.recentPlans.map((p) => p.name)).toEqual(["Later", "Soon", "Past"]);
    expect(model.recentPlans[2]).toMatchObject({ meta: "Dahab", date: "2 Nov", status: "completed" });
  });

  it("adds up dive time in minutes below an hour, else hours", () => {
    expect([totalDiveTime(59 * 60), totalDiveTime(61 * 60), totalDiveTime(150 * 60)]).toEqual(["59 min", "1 h", "3 h"]);
    const dives = [1, 3, 2, 4].map((n) => ({ id: `d${n}`, startMs: n * 1000, durationSec: 1800, maxDepthM: 20 }));
    const model = homeModel({ ...base, plans: [], dives });
    expect([model.figures.dives, model.figures.diveTime, model.latestDives.map((d) => d.id)]).toEqual([4, "2 h", ["d4", "d3", "d2"]]);
  });

  it("sums up courses: invitations first, then teaching and enrolled, archived ones not counted", () => {
    const course = (viewerRole: "instructor" | "student", viewerStatus = "enrolled", status: CourseSummary["status"] = "active"): CourseSummary => ({
      id: Math.random().toString(36),
      name: "c",
      status,
      viewerRole,
      viewerStatus,
      diveCount: 1,
      divedCount: 0,
      studentCount: 0,
      studentNames: [],
    });
    expect(coursesLine([], true)).toBe("Teach or follow a course of dives");
    expect(coursesLine([course("student", "invited")], true)).toBe("An instructor invited you to a course");
    expect(coursesLine([course("student", "invited"), course("student", "invited")], true)).toBe("Instructors invited you to 2 courses");
    expect(coursesLine([course("instructor"), course("instructor"), course("student"), course("student", "enrolled", "archived")], true)).toBe(
      "Teaching 2 · Enrolled 1",
    );
    expect(coursesLine([course("instructor")], false)).toBe("Courses need an internet connection");
  });
});
