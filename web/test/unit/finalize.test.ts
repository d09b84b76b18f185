// @vitest-environment node
import type { PlannerGasMix } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import { allAcknowledged, finalName, gasLine, planDateText, readinessBlock, shownStatus } from "../../planner/results/finalize-model";
import type { WarningEntry } from "../../planner/results/warnings";

const advisory = (message: string, code = "gasDensityAboveAdvisory"): WarningEntry => ({ level: "advisory", message, code });
const critical = (message: string, code = "ppo2AbsoluteExceeded"): WarningEntry => ({ level: "critical", message, code });

describe("readiness block", () => {
  it("clears the shared advisory box when a replan adds an advisory", () => {
    const before = readinessBlock([advisory("Gas density 5.8 g/L at 40 m"), advisory("CNS 85%", "cnsAdvisoryExceeded")])!;
    expect(before.title).toBe("Review 2 advisories before finalizing");
    expect(before.advisoryLabel).toBe("I have read these 2 advisories");
    const acked = new Set([before.advisoryKey!]);
    expect(allAcknowledged(before, acked)).toBe(true);
    const after = readinessBlock([advisory("Gas density 5.8 g/L at 40 m"), advisory("CNS 85%", "cnsAdvisoryExceeded"), advisory("OTU 310", "otuAdvisoryExceeded")])!;
    expect(after.advisoryKey).not.toBe(before.advisoryKey);
    expect(allAcknowledged(after, acked)).toBe(false);
  });

  it("needs every critical warning acknowledged on its own, and is absent with notes only", () => {
    const block = readinessBlock([critical("ppO₂ 1.7 bar at 40 m"), critical("No gas is breathable at 60 m.", "gasSet"), advisory("CNS 85%")])!;
    expect(block.title).toBe("This plan has 2 critical warnings, 1 advisory");
    expect(block.advisoryLabel).toBe("I have read this advisory");
    const acked = new Set([block.critical[0]!.key, block.advisoryKey!]);
    expect(allAcknowledged(block, acked)).toBe(false);
    acked.add(block.critical[1]!.key);
    expect(allAcknowledged(block, acked)).toBe(true);
    expect(readinessBlock([{ level: "note", message: "Setpoint assumed" }])).toBeNull();
    expect(allAcknowledged(null, new Set())).toBe(true);
  });
});

describe("shown status", () => {
  const yesterday = (now: Date) => {
    const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  };
  const today = (h: number, m: number) => new Date(2026, 2, 10, h, m).getTime();

  it("shows a finalized plan dated yesterday without a time as completed from 00:59 local today", () => {
    const plan = { status: "finalized" as const, meta: { date: yesterday(new Date(today(0, 59))), time: "" } as never };
    expect(shownStatus(plan, today(0, 58))).toBe("finalized");
    expect(shownStatus(plan, today(0, 59))).toBe("completed");
  });

  it("counts an hour from the entry time, and never completes a draft or an undated plan", () => {
    const plan = (status: "draft" | "finalized", date: string, time: string) => ({ status, meta: { date, time } as never });
    expect(shownStatus(plan("finalized", "2026-03-10", "09:00"), today(9, 59))).toBe("finalized");
    expect(shownStatus(plan("finalized", "2026-03-10", "09:00"), today(10, 0))).toBe("completed");
    expect(shownStatus(plan("draft", "2026-03-09", ""), today(12, 0))).toBe("draft");
    expect(shownStatus(plan("finalized", "", ""), today(12, 0))).toBe("finalized");
  });

  it("shows a finalized or completed plan the engine's failures mark as no plan as none, and such a draft as a draft", () => {
    const meta = { date: "2026-03-10", time: "09:00" } as never;
    const refused = { summary: { maxDepthM: 0, totalRuntimeMin: 0, unresolvable: { detail: "No way to the surface." } } };
    const scenarioFailed = { summary: { maxDepthM: 60, totalRuntimeMin: 86 }, scenarioFailures: ["Loss of deco · Without EAN50: Deco never clears."] };
    expect(shownStatus({ status: "finalized", meta, ...refused }, today(9, 0))).toBe("void");
    expect(shownStatus({ status: "finalized", meta, ...scenarioFailed }, today(12, 0))).toBe("void");
    expect(shownStatus({ status: "draft", meta, ...refused }, today(9, 0))).toBe("draft");
  });
});

describe("plan facts", () => {
  it.each([
    ["2025-06-01", "", "1st June 2025"],
    ["2025-06-02", "08:30", "2nd June 2025 · 08:30"],
    ["2025-06-03", "", "3rd June 2025"],
    ["2025-06-11", "", "11th June 2025"],
    ["2025-06-12", "", "12th June 2025"],
    ["2025-06-13", "", "13th June 2025"],
    ["2025-12-21", "", "21st December 2025"],
    ["2025-12-22", "", "22nd December 2025"],
    ["2025-12-24", "", "24th December 2025"],
  ])("dates %s %s as %s", (date, time, text) => {
    expect(planDateText({ date, time })).toBe(text);
  });

  it("writes a gas's role, switch depth and cylinders, and keeps the old name for a blank one", () => {
    const gas = { id: 2, name: "EAN50", o2: 50, he: 0, useType: "Deco Gas", switchDepth: 21, tankSize: 7, quantity: 1, workingPressure: 200 } as unknown as PlannerGasMix;
    expect(gasLine(gas)).toBe("Deco Gas · switch 21 m · 7 L · 200 bar");
    expect(planDateText({ date: "", time: "" })).toBeNull();
    expect(finalName("  Blue Hole  ", "Old")).toBe("Blue Hole");
    expect(finalName("   ", "Old")).toBe("Old");
  });
});
