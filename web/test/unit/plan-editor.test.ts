// @vitest-environment node
import type { PlanRecord, PlannerGasMix } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import {
  gfPairMessages,
  NO_BOTTOM_GAS,
  NO_DILUENT,
  openingStep,
  reviewBlockedReason,
  withSegmentAdded,
  withSegmentRemoved,
} from "../../planner/editor/editor-model";

const gas = (useType: string, mount: "back" | "onboard" | "sling"): PlannerGasMix => ({
  id: 1,
  name: "g",
  o2: 21,
  he: 0,
  color: "#000",
  useType,
  cylinders: { count: 1, mount },
});
const plan = (ccrMode: boolean, gasMixes: PlannerGasMix[]) => ({ gasMixes, config: { ccrMode } }) as Pick<PlanRecord, "gasMixes" | "config">;

describe("plan editor rules", () => {
  it.each([
    ["open circuit without a bottom gas", plan(false, [gas("Deco Gas", "sling")]), null, NO_BOTTOM_GAS],
    ["open circuit with one", plan(false, [gas("Bottom Gas", "back")]), null, null],
    ["the gas-set check's finding", plan(false, [gas("Bottom Gas", "back")]), "No gas is breathable at 90 m", "No gas is breathable at 90 m"],
    ["rebreather with only oxygen", plan(true, [gas("CCR Oxygen", "onboard")]), null, NO_DILUENT],
    ["rebreather with a diluent", plan(true, [gas("CCR Oxygen", "onboard"), gas("Onboard Diluent", "onboard")]), null, null],
  ])("Review plan: %s", (_name, p, finding, reason) => {
    expect(reviewBlockedReason(p, finding)).toBe(reason);
  });

  it("opens a plan with a stored summary on its review, any other on Plan", () => {
    const base = { levels: [{ id: 1, depth: 30, bottomTime: 20, label: "" }], gasMixes: [gas("Bottom Gas", "back")] };
    expect(openingStep({ ...base, summary: { maxDepthM: 30 } })).toBe("review");
    expect(openingStep({ ...base, summary: null })).toBe("plan");
    expect(openingStep({ ...base, levels: [], summary: { maxDepthM: 30 } })).toBe("plan");
  });

  it("holds a gradient factor pair whose low lies above its high", () => {
    expect(gfPairMessages(80, 60)).toEqual({ low: "GF Low must be at most GF High (60 %)", high: "GF High must be at least GF Low (80 %)" });
    expect(gfPairMessages(55, 60)).toBeNull();
    expect(gfPairMessages(60, 60)).toBeNull();
  });

  it("adds a descent segment at the midpoint and keeps the last one open-ended", () => {
    const one = [{ toDepthM: null, rateMPerMin: 18 }];
    const two = withSegmentAdded(one, 40);
    expect(two).toEqual([
      { toDepthM: 20, rateMPerMin: 18 },
      { toDepthM: null, rateMPerMin: 18 },
    ]);
    expect(withSegmentAdded(two, 40)).toEqual([
      { toDepthM: 20, rateMPerMin: 18 },
      { toDepthM: 30, rateMPerMin: 18 },
      { toDepthM: null, rateMPerMin: 18 },
    ]);
    expect(withSegmentRemoved(two, 1)).toEqual([{ toDepthM: null, rateMPerMin: 18 }]);
    expect(withSegmentRemoved(one, 0)).toEqual(one);
  });
});
