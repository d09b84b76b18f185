// The dive both scenario benchmarks time: in the browser (scenarios.ts) and
// in the desktop app (scripts/measure-scenarios). 60 m for 25 min on a
// rebreather with 10/50 diluent and oxygen, five bailout gases and six
// overrun rows (the dive of bench/bailout.cpp). Its scenario set is about
// 10 MB of JSON, and its gas names hold a character beyond ASCII ("O₂").
//
// The parts are plain data so that a page can take them as an argument; the
// desktop script reads the whole plan from bailoutPlanJob() through tsx.

import type { PlanRecord, PlannerGasMix, PlannerLevel, PlannerSettings } from "@quorvane/contract";
import { buildPlanInput } from "@quorvane/contract";
import { chainPrecedingDives } from "../../../kit/plan-model/chain";
import { newPlanRecord } from "../../../kit/plan-model/new-plan";

export const BAILOUT_PLAN_NAME = "Bailout 60";
export const BAILOUT_PLAN_DETAILS = { name: BAILOUT_PLAN_NAME, date: "2026-03-05", time: "09:00" };
/** When the plan is planned for, as the plan list sorts it. */
export const bailoutPlannedAt = (): number => new Date(2026, 2, 5, 9, 0).getTime();

const gas = (
  id: number,
  name: string,
  o2: number,
  he: number,
  useType: string,
  sizeL: number,
  workingPressureBar: number,
  mount: "onboard" | "sling",
  switchDepth?: number,
) => ({
  id,
  name,
  o2,
  he,
  useType,
  ...(switchDepth === undefined ? {} : { switchDepth }),
  cylinders: { sizeL, count: 1, workingPressureBar, mount },
});

/** What the dive sets on a new rebreather plan. */
export const BAILOUT_PLAN_PARTS = {
  levels: [{ id: 1, depth: 60, bottomTime: 25, label: "" }],
  gasMixes: [
    gas(1, "Dil 10/50", 10, 50, "Onboard Diluent", 3, 232, "onboard"),
    gas(2, "O₂", 100, 0, "CCR Oxygen", 3, 232, "onboard"),
    gas(3, "Tx 15/55", 15, 55, "OC Bailout", 11.1, 207, "sling"),
    gas(4, "Tx 21/35", 21, 35, "OC Bailout", 11.1, 207, "sling"),
    gas(5, "Tx 35/25", 35, 25, "OC Bailout", 7, 207, "sling", 33),
    gas(6, "EAN50", 50, 0, "OC Bailout", 7, 207, "sling", 21),
    gas(7, "Oxygen", 100, 0, "OC Bailout", 5.7, 207, "sling", 6),
  ],
  config: {
    algorithm: "buhlmann",
    gfLow: 40,
    gfHigh: 75,
    ccrMode: true,
    ccrDescentSetpoint: 0.7,
    ccrWorkingSetpoint: 1.3,
    waterType: "salt",
    altitude: 0,
    overrunConfig: {
      enabled: true,
      rows: [
        { extraTimeMin: 3, extraDepthM: 0 },
        { extraTimeMin: 5, extraDepthM: 0 },
        { extraTimeMin: 0, extraDepthM: 3 },
        { extraTimeMin: 0, extraDepthM: 6 },
        { extraTimeMin: 5, extraDepthM: 3 },
        { extraTimeMin: 10, extraDepthM: 6 },
      ],
    },
  },
};

/** The dive on a new rebreather plan (`record`, as the plan store made it). */
export function withBailoutParts(record: PlanRecord, parts = BAILOUT_PLAN_PARTS): PlanRecord {
  return {
    ...record,
    levels: parts.levels as PlannerLevel[],
    gasMixes: parts.gasMixes as PlannerGasMix[],
    config: { ...record.config, ...(parts.config as Partial<PlannerSettings>) },
  };
}

/**
 * What the desktop script needs: the plan as the account stores it (a user
 * with no other plan, no stored defaults) and the arguments of the
 * plan_ccr_bailout call the page makes for it.
 */
export function bailoutPlanJob() {
  const plan = withBailoutParts(newPlanRecord(BAILOUT_PLAN_DETAILS, { ccrMode: true }, null, []));
  const { precedingDives, startOffsetMin } = chainPrecedingDives(plan, [plan]);
  return {
    name: BAILOUT_PLAN_NAME,
    create: { name: BAILOUT_PLAN_NAME, payload: { format: 1, plan }, plannedAt: bailoutPlannedAt() },
    scenarioArgs: { input: buildPlanInput(plan.levels, plan.gasMixes, plan.config, { includeTissues: false, precedingDives, startOffsetMin }) },
  };
}
