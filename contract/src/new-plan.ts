// A new plan, and the settings every opened or saved plan is made to carry.
// The app makes its plans with it; the service makes with it the plan an
// assistant's proposal becomes, to plan it exactly as the app will.

import type { PlanMeta, PlanRecord, PlannerGasMix, PlannerLevel, PlannerSettings } from "./plan-record";
import { GAS_PALETTE, nextId, OXYGEN_LOOP_PPO2_BAR, roleDefaultMaxPpO2 } from "./planner-gases";
import { defaultOverrunConfig, settingsFromDefaults, type PlannerDefaults } from "./planner-settings";

/** What the plan details form gives a new plan. */
export interface PlanDetails {
  name: string;
  date?: string;
  time?: string;
  location?: string;
  notes?: string;
  invites?: PlanMeta["invites"];
}

/** The settings the plan details form sets. */
export type DetailsSettings = Pick<PlannerSettings, "ccrMode" | "surfaceIntervalOverrideMin">;

export function metaOf(details: PlanDetails, base?: PlanMeta): PlanMeta {
  return {
    ...(base ?? {}),
    name: details.name,
    date: details.date ?? base?.date ?? "",
    time: details.time ?? base?.time ?? "",
    location: details.location ?? base?.location ?? "",
    notes: details.notes ?? base?.notes ?? "",
    ...(details.invites !== undefined ? { invites: details.invites } : {}),
  };
}

const primaryRole = (ccr: boolean) => (ccr ? "Onboard Diluent" : "Bottom Gas");

/** Air on a single cylinder: 3 L of diluent on board a rebreather, else 12 L on the back. */
function seedGas(ccr: boolean): PlannerGasMix {
  const role = primaryRole(ccr);
  const limits = { maxPpO2Bar: roleDefaultMaxPpO2(role) };
  return {
    id: 1,
    name: "Air",
    o2: 21,
    he: 0,
    color: GAS_PALETTE[0],
    useType: role,
    cylinders: ccr
      ? { sizeL: 3, count: 1, workingPressureBar: 200, mount: "onboard" }
      : { sizeL: 12, count: 1, workingPressureBar: 232, mount: "back" },
    ...(ccr ? { limitsCcr: limits } : { limitsOc: limits }),
  };
}

/**
 * The first level and gas of a new plan: from the most recent plan of the
 * same breathing mode that has a level and a primary gas, else 30 m for
 * 20 min on air.
 */
function seedProfile(ccr: boolean, plans: readonly PlanRecord[]): { levels: PlannerLevel[]; gasMixes: PlannerGasMix[] } {
  const newestFirst = [...plans].sort((a, b) => (b.updatedAt ?? 0) - (a.updatedAt ?? 0));
  for (const p of newestFirst) {
    if ((p.config.ccrMode === true) !== ccr || p.levels.length === 0) continue;
    const gas = p.gasMixes.find((g) => g.useType === primaryRole(ccr));
    if (!gas) continue;
    const level = p.levels[0]!;
    return {
      levels: [{ id: 1, depth: level.depth, bottomTime: level.bottomTime, label: "" }],
      gasMixes: [{ ...structuredClone(gas), id: 1 }],
    };
  }
  return { levels: [{ id: 1, depth: 30, bottomTime: 20, label: "" }], gasMixes: [seedGas(ccr)] };
}

/**
 * A rebreather plan gets its oxygen cylinder once. After that the plan is
 * marked, so a diver who removes the cylinder does not get it back.
 */
export function seedOxygen(plan: PlanRecord): PlanRecord {
  if (plan.config.ccrMode !== true || plan.config.ccrO2RowSeeded === true) return plan;
  const hasOxygen = plan.gasMixes.some((g) => g.useType === "CCR Oxygen");
  const gasMixes = hasOxygen
    ? plan.gasMixes
    : [
        ...plan.gasMixes,
        {
          id: nextId(plan.gasMixes),
          name: "O₂",
          o2: 100,
          he: 0,
          color: GAS_PALETTE[1],
          useType: "CCR Oxygen",
          cylinders: { sizeL: 3, count: 1, workingPressureBar: 200, mount: "onboard" as const },
          limitsCcr: { maxPpO2Bar: OXYGEN_LOOP_PPO2_BAR },
        },
      ];
  return { ...plan, gasMixes, config: { ...plan.config, ccrO2RowSeeded: true } };
}

/** A plan without contingency settings gets the two default overrun rows. */
export function withOverrunDefaults(plan: PlanRecord): PlanRecord {
  if (plan.config.overrunConfig) return plan;
  return { ...plan, config: { ...plan.config, overrunConfig: defaultOverrunConfig() } };
}

export function newPlanRecord(
  details: PlanDetails,
  settingsPatch: DetailsSettings,
  stored: PlannerDefaults | null,
  plans: readonly PlanRecord[],
  now: number = Date.now(),
): PlanRecord {
  const ccr = settingsPatch.ccrMode === true;
  const config: PlannerSettings = {
    ...settingsFromDefaults(ccr ? stored?.ccr : stored?.oc),
    ccrMode: ccr,
    surfaceIntervalOverrideMin: settingsPatch.surfaceIntervalOverrideMin ?? null,
  };
  const plan: PlanRecord = {
    id: crypto.randomUUID(),
    meta: metaOf(details),
    ...seedProfile(ccr, plans),
    config,
    variations: [],
    summary: null,
    status: "draft",
    updatedAt: now,
  };
  return withOverrunDefaults(seedOxygen(plan));
}
