import type { PlanRecord } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import { newPlanRecord } from "../../planner/model/new-plan";
import { serverPlanName } from "../../planner/store/plan-sync";

describe("what a plan is called on the account", () => {
  const named = (name: string): PlanRecord => {
    const plan = newPlanRecord({ name: "x", date: "", time: "" }, { ccrMode: false }, null, []);
    return { ...plan, meta: { ...plan.meta, name } };
  };

  it.each([
    ["a tab pasted into the name", "Reef\twall", "Reef wall"],
    ["line breaks and a NUL from a file", "\r\nReef\u0000\u0000wall\n", "Reef wall"],
    ["nothing but control characters", "\u0007\n", "Untitled Plan"],
  ])("%s", (_what, name, sent) => {
    expect(serverPlanName(named(name))).toBe(sent);
  });
});
