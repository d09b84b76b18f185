// The result views and the tools read the engine's answers by the shared
// contract's own types: a member the engine renames or drops is a compile
// error in the views (tsc checks this file with the rest), not a "-" on a
// diver's schedule.

import type { EngineResult } from "@quorvane/contract";
import { describe, expect, expectTypeOf, it } from "vitest";
import type { GfSolverDetail, HybridOutput, Series } from "../../planner/results/analysis-model";
import type { ConsumptionRow, GasLedgerEntry, PlanIssue, PlanStep, PlanSummary, ScenarioEntry, ScenarioSet } from "../../kit/results/types";
import type { ToolAnswers } from "../../tools/tool-defs";

type Plan = EngineResult<"plan_dive">;

describe("the views' types are the engine's answer types", () => {
  it("of a plan result and the scenario set", () => {
    expectTypeOf<PlanStep>().toEqualTypeOf<Plan["steps"][number]>();
    expectTypeOf<PlanSummary>().toEqualTypeOf<Plan["summary"]>();
    expectTypeOf<PlanIssue>().toEqualTypeOf<Plan["warnings"][number]>();
    expectTypeOf<ConsumptionRow>().toEqualTypeOf<Plan["summary"]["gasConsumption"][number]>();
    expectTypeOf<GasLedgerEntry>().toEqualTypeOf<Plan["summary"]["gasLedger"][number]>();
    expectTypeOf<HybridOutput>().toEqualTypeOf<NonNullable<Plan["hybridOutput"]>>();
    expectTypeOf<GfSolverDetail>().toEqualTypeOf<NonNullable<Plan["gfSolverOutput"]>>();
    expectTypeOf<Series>().toEqualTypeOf<NonNullable<Plan["series"]>>();
    expectTypeOf<ScenarioSet>().toEqualTypeOf<EngineResult<"plan_ccr_bailout">>();
    expectTypeOf<ScenarioEntry>().toEqualTypeOf<EngineResult<"plan_ccr_bailout">["scenarios"][number]>();
  });

  it("of the tools' answers", () => {
    expectTypeOf<ToolAnswers["mix"]>().toEqualTypeOf<EngineResult<"analyze_gas">>();
    expectTypeOf<ToolAnswers["blend"]>().toEqualTypeOf<EngineResult<"calculate_gas_blend">>();
    expectTypeOf<ToolAnswers["turn-pressure"]>().toEqualTypeOf<EngineResult<"consumption_turn_pressure">>();
  });

  it("name only what the engine writes", () => {
    // @ts-expect-error: the summary has no such member (an open record would let it through as unknown).
    const renamed: Plan["summary"]["ttsMinutes"] = 0;
    expect(renamed).toBe(0);
  });
});
