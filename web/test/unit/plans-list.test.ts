// @vitest-environment node
import type { PlanRecord } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import type { CourseSummary } from "../../kit/session/courses";
import { localDateText } from "../../kit/plan-model/chain";
import { NO_BOTTOM_GAS, NO_DILUENT } from "@quorvane/contract";
import { hasAnything, noMatchText, planEntryOf, planFigures, planGroups, planReasons, shownStatusOf, type ListEntry } from "../../planner/list/plan-list-model";

const NOW = new Date(2026, 5, 14, 12, 0).getTime();

function plan(id: string, name: string, extra: Partial<PlanRecord> = {}, meta: Partial<PlanRecord["meta"]> = {}): PlanRecord {
  return {
    id,
    meta: { name, date: "", time: "", location: "", notes: "", ...meta },
    levels: [],
    gasMixes: [],
    config: {},
    variations: [],
    summary: null,
    status: "draft",
    updatedAt: 0,
    ...extra,
  } as PlanRecord;
}

function course(id: string, name: string, extra: Partial<CourseSummary> = {}): CourseSummary {
  return {
    id,
    name,
    status: "active",
    viewerRole: "student",
    viewerStatus: "enrolled",
    diveCount: 2,
    divedCount: 0,
    studentCount: 1,
    studentNames: [],
    ...extra,
  };
}

const names = (entries: ListEntry[]) => entries.map((e) => (e.kind === "plan" ? e.name : `${e.course.name}: ${e.plans.map((p) => p.name).join(", ")}`));

describe("plans list", () => {
  const twoHoursAgo = new Date(NOW - 2 * 3600_000);
  const hh = (d: Date) => `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
  const sources = {
    plans: [
      plan("p1", "Reef drift"),
      plan("p2", "Wreck", { status: "finalized" }, { date: localDateText(twoHoursAgo), time: hh(twoHoursAgo) }),
      plan("p3", "Cave dive one", { courseId: "c1", courseSequence: 2 }),
      plan("p4", "Pool session", { courseId: "c1", courseSequence: 1 }),
      plan("p5", "Tomorrow", { status: "finalized" }, { date: "2026-06-15", time: "09:00" }),
    ],
    shared: [],
    courses: [course("c1", "Reef course"), course("c2", "Old course", { status: "archived" }), course("c3", "Deep course", { viewerStatus: "invited" })],
  };

  it("puts every entry in its group, in the groups' order", () => {
    const groups = planGroups(sources, "", NOW);
    expect(groups.map((g) => [g.title, names(g.entries)])).toEqual([
      ["Invitations", ["Deep course: "]],
      ["Drafts", ["Reef drift"]],
      ["Finalized", ["Tomorrow"]],
      // A finalized plan more than an hour past its time has been dived.
      ["Completed", ["Wreck"]],
      ["Courses", ["Reef course: Pool session, Cave dive one"]],
    ]);
  });

  it("a search finds plans by name and a course by its name with all its plans", () => {
    const groups = planGroups(sources, "  REEF ", NOW);
    expect(groups.map((g) => [g.title, names(g.entries)])).toEqual([
      ["Drafts", ["Reef drift"]],
      ["Courses", ["Reef course: Pool session, Cave dive one"]],
    ]);
    expect(names(planGroups(sources, "cave", NOW).flatMap((g) => g.entries))).toEqual(["Reef course: Cave dive one"]);
    expect(planGroups(sources, "zzz", NOW)).toEqual([]);
    expect(noMatchText(" zzz ")).toBe("No plans match “zzz”.");
  });

  it("knows when there is nothing to list at all", () => {
    expect(hasAnything({ plans: [], shared: [], courses: [course("c", "Gone", { status: "archived" })] })).toBe(false);
    expect(hasAnything(sources)).toBe(true);
  });

  it("shows a plan's figures, or that none is computed", () => {
    expect(planFigures({ depthM: 30.4, runtimeMin: 41.6 })).toBe("31m · 42 min");
    expect(planFigures({ depthM: null, runtimeMin: 40 })).toBe("No plan computed");
  });

  it("shows a plan the engine refused as having no schedule, with the engine's reason and no zeros", () => {
    const reason = "On 10/70 the schedule holds the diver 3 min at the 6 m stop at ppO₂ 0.62 bar - this dive has no way to the surface and was not planned.";
    const refused = planEntryOf(plan("r", "Air40", { summary: { maxDepthM: 0, totalRuntimeMin: 0, unresolvable: { reason: "NoBreathableGas", detail: reason } } as never }));
    expect([refused.depthM, refused.runtimeMin, refused.failure, planFigures(refused)]).toEqual([null, null, reason, "No schedule"]);
  });

  describe("shows each plan as the review does: its figures, why it is no plan, and its status", () => {
    const air = { id: 1, name: "Air", o2: 21, he: 0, color: "#4a9eca", useType: "Bottom Gas" };
    const diluent = { id: 1, name: "Dil", o2: 10, he: 50, color: "#4a9eca", useType: "Onboard Diluent" };
    const deco = { id: 2, name: "EAN50", o2: 50, he: 0, color: "#64c88c", useType: "Deco Gas" };
    const planned = (maxDepthM: number, totalRuntimeMin: number) => ({ summary: { maxDepthM, totalRuntimeMin, ttsMin: 20 } });
    const refusal = "On 10/70 this dive has no way to the surface and was not planned.";
    const lost = "Loss of deco · Without EAN50: Deco never clears at 9 m.";
    const finding = "No gas in the set can be breathed at 150 m.";
    const refused = { summary: { maxDepthM: 0, totalRuntimeMin: 0, unresolvable: { detail: refusal } } };
    // Signed off on 14 June 2026 at 15:00, three hours after NOW: shown as finalized while it is a plan.
    const later = { date: "2026-06-14", time: "15:00" };
    // A plan is listed under its own status all the same: only the owner's Unfinalize takes a sign-off back.
    it.each<[string, Partial<PlanRecord>, Partial<PlanRecord["meta"]>, string, string[], string, string]>([
      ["a sound finalized plan", { status: "finalized", gasMixes: [air], ...planned(30, 45) }, later, "30m · 45 min", [], "finalized", "Finalized"],
      ["a finalized plan edited into one the engine refused", { status: "finalized", gasMixes: [air], ...refused }, later, "No schedule", [refusal], "void", "Finalized"],
      ["a dived plan whose relied-on scenario now fails", { status: "finalized", gasMixes: [air, deco], ...planned(60, 86), scenarioFailures: [lost] }, { date: "2026-06-13" }, "60m · 86 min", [lost], "void", "Completed"],
      ["a draft the engine refused", { gasMixes: [air], ...refused }, {}, "No schedule", [refusal], "draft", "Drafts"],
      ["a draft whose gas set has nothing breathable at its depth", { gasMixes: [air], ...planned(150, 4473), gasSetFinding: finding }, {}, "150m · No runtime", [finding], "draft", "Drafts"],
      ["a plan without its bottom gas", { gasMixes: [deco], ...planned(40, 60) }, {}, "40m · No runtime", [NO_BOTTOM_GAS], "draft", "Drafts"],
      ["a rebreather plan without its diluent", { gasMixes: [deco], ...planned(40, 60), config: { ccrMode: true } }, {}, "40m · No runtime", [NO_DILUENT], "draft", "Drafts"],
      ["a rebreather plan with its diluent", { gasMixes: [diluent], ...planned(40, 60), config: { ccrMode: true } }, {}, "40m · 60 min", [], "draft", "Drafts"],
      ["a finding kept from before the plan was changed and not computed since", { gasMixes: [air], summary: null, gasSetFinding: finding }, {}, "No plan computed", [], "draft", "Drafts"],
    ])("%s", (_name, extra, meta, figures, reasons, status, group) => {
      const record = plan("p", "Deep", extra, meta);
      const entry = planEntryOf(record);
      const listed = planGroups({ plans: [record], shared: [], courses: [] }, "", NOW).map((g) => g.title);
      expect([planFigures(entry), planReasons(entry), shownStatusOf(entry, NOW), listed]).toEqual([figures, reasons, status, [group]]);
    });
  });
});
