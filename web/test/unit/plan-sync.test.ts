import type { PlanRecord } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import { newPlanRecord } from "../../kit/plan-model/new-plan";
import { creationKey, serverPlanName } from "../../kit/plans/plan-sync";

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

  it.each([
    ["the app's own id", "0b8e3c1e-4d2a-4f6b-9c7d-2e1f0a9b8c7d", "0b8e3c1e-4d2a-4f6b-9c7d-2e1f0a9b8c7d"],
    ["an id from a file, with spaces and accents", "Plongée 1", "Plong%C3%A9e%201"],
    ["an id too long to name a creation", "é".repeat(40), null],
  ])("names the creation of a plan with %s", (_what, id, key) => {
    expect(creationKey(id)).toBe(key);
  });
});
