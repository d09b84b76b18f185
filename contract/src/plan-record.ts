// The planner's plan record: what the plan database and the account keep of a
// plan (as the payload's `plan`), and how a plan divides into what a dive team
// shares and what each member sets for themselves.
//
// Records written by older versions of the app carry other keys (flat
// cylinder keys, per-circuit limit keys); the schemas name them so that every
// reader sees them, and the planner rewrites them when it loads a plan. Every
// object stays open: members this version does not know are kept as they are.

import { z } from "zod";
import { plannerAlgorithms } from "./deco-models";

/** A loose object's type without its index signature, so Omit and Pick keep the named members. */
type Known<T> = { [K in keyof T as string extends K ? never : K]: T[K] };

const num = z.number();
const optNum = z.number().optional();
const nullNum = z.number().nullable();

export const gasRoles = [
  "Bottom Gas",
  "Deco Gas",
  "Travel Gas",
  "OC Bailout",
  "Onboard Diluent",
  "Offboard Diluent",
  "Diluent + Bailout",
  "CCR Oxygen",
] as const;
export type GasRole = (typeof gasRoles)[number];

export const cylinderMounts = ["back", "sidemount", "sling", "drop", "onboard"] as const;
export type CylinderMount = (typeof cylinderMounts)[number];

/** The cylinders of one gas: one cylinder's size and pressure, how many, where carried. */
export const cylinderSetSchema = z.looseObject({
  sizeL: optNum,
  count: num,
  workingPressureBar: optNum,
  mount: z.enum(cylinderMounts),
});
export type CylinderSet = Known<z.infer<typeof cylinderSetSchema>>;

/** A gas's limits on one breathing circuit. */
export const circuitLimitsSchema = z.looseObject({
  maxPpO2Bar: num,
  switchDepthM: z.number().nullish(),
});
export type CircuitLimits = Known<z.infer<typeof circuitLimitsSchema>>;

export const plannerGasMixSchema = z.looseObject({
  id: num,
  name: z.string(),
  o2: num,
  he: num,
  color: z.string(),
  /** One of `gasRoles`; older records may have none. */
  useType: z.string().optional(),
  cylinders: cylinderSetSchema.optional(),
  switchDepth: z.number().nullish(),
  dropDepthM: z.number().nullish(),
  limitsOc: circuitLimitsSchema.optional(),
  limitsCcr: circuitLimitsSchema.optional(),
  // Older records: one limit for every circuit, or one per circuit.
  maxPpO2: z.number().nullish(),
  ocMaxPpO2: z.number().nullish(),
  ocDepthLimitM: z.number().nullish(),
  ccMaxPpO2: z.number().nullish(),
  ccDepthLimitM: z.number().nullish(),
  // Older records: a flat cylinder description.
  tankSize: z.number().nullish(),
  quantity: z.number().nullish(),
  workingPressure: z.number().nullish(),
  cylinderType: z.string().nullish(),
  cylinderConfig: z.string().nullish(),
});
export type PlannerGasMix = Known<z.infer<typeof plannerGasMixSchema>>;

export const plannerLevelSchema = z.looseObject({
  id: num,
  depth: num,
  bottomTime: num,
  label: z.string(),
  // Set by other tools; the editor passes them on untouched.
  timeMode: z.enum(["minutes", "noDeco"]).optional(),
  ndlMarginMin: optNum,
});
export type PlannerLevel = Known<z.infer<typeof plannerLevelSchema>>;

export const planInviteSchema = z.looseObject({
  email: z.string(),
  role: z.enum(["diver", "surfaceSupport", "observer"]),
});

export const planMetaSchema = z.looseObject({
  name: z.string(),
  /** YYYY-MM-DD in the device's time zone, or "". */
  date: z.string(),
  /** Entry time HH:MM in the device's time zone, or "". */
  time: z.string(),
  location: z.string(),
  notes: z.string(),
  /** People invited when the plan was shared at creation. */
  invites: z.array(planInviteSchema).optional(),
});
export type PlanMeta = Known<z.infer<typeof planMetaSchema>>;

const descentSegmentSchema = z.looseObject({ toDepthM: nullNum, rateMPerMin: num });
const ascentRatesSchema = z.looseObject({ maxDepthToFirstStop: num, betweenStops: num, lastStopToSurface: num });
const customSetpointSchema = z.looseObject({ depthM: num, ppo2Bar: num });
const airBreaksSchema = z.looseObject({
  enabled: z.boolean(),
  cnsTriggerPercent: nullNum,
  runtimeTriggerMin: nullNum,
  decoIntervalMin: num,
  breakDurationMin: num,
  /** Position of the break gas in `gasMixes`. */
  breakGasIndex: nullNum,
  breakSetpointBar: nullNum,
  /** Where a rebreather diver takes the break: on the loop or on open circuit. */
  breakOn: z.enum(["loop", "oc"]).optional(),
});
const reserveRuleSchema = z.looseObject({
  kind: z.enum(["Thirds", "Halves", "RockBottom", "FixedBar", "None"]),
  fixedBar: z.number().nullish(),
  stressSacMultiplier: z.number().nullish(),
  teamDivers: z.number().nullish(),
});
const gasReserveSchema = z.looseObject({
  backGas: reserveRuleSchema.optional(),
  stageGas: reserveRuleSchema.optional(),
  decoGas: reserveRuleSchema.optional(),
  bailoutGas: reserveRuleSchema.optional(),
});
const overrunRowSchema = z.looseObject({ extraTimeMin: z.number().nullable(), extraDepthM: z.number().nullable() });
const overrunConfigSchema = z.looseObject({ enabled: z.boolean(), rows: z.array(overrunRowSchema) });
const icdConfigSchema = z.looseObject({
  checkN2FractionIncrease: z.boolean(),
  maxN2FractionIncrease: num,
  checkHeFractionDecrease: z.boolean(),
  maxHeFractionDecrease: num,
  checkPpn2Increase: z.boolean(),
  maxPpn2Increase: num,
  checkPpheDecrease: z.boolean(),
  maxPpheDecrease: num,
  checkCeilingSwitch: z.boolean(),
  checkEadConsistency: z.boolean(),
  eadToleranceM: num,
  minDepthM: num,
});
const workload = z.enum(["Rest", "Moderate", "Effort", "Extreme"]);

/**
 * Every setting of a plan. All keys are optional in a stored record (older
 * records lack newer keys); the planner's built-in defaults fill a new plan.
 */
export const plannerSettingsSchema = z.looseObject({
  algorithm: z.enum(plannerAlgorithms).optional(),
  thalmannVariant: z.string().optional(),
  gfLow: optNum,
  gfHigh: optNum,
  gfSolverManual: z.boolean().optional(),
  vpmConservatism: optNum,
  firstStopPolicy: z.enum(["committed", "continuous"]).optional(),
  hybridBuhlmannWeight: optNum,
  hybridCeilingPolicy: z.enum(["max-ceiling", "buhlmann-only", "thalmann-only", "weighted-risk"]).optional(),
  ccrMode: z.boolean().optional(),
  waterType: z.enum(["salt", "fresh", "en13319"]).optional(),
  altitude: optNum,
  waterTemperatureC: optNum,
  minStopTimeSec: optNum,
  stopIncrementM: optNum,
  lastStopDepthM: optNum,
  descentSegments: z.array(descentSegmentSchema).optional(),
  ascentRates: ascentRatesSchema.optional(),
  workingSacLPerMin: optNum,
  decoSacLPerMin: optNum,
  ccrDescentSetpoint: optNum,
  ccrWorkingSetpoint: optNum,
  ccrDecoSetpoint: optNum,
  ccrCustomSetpoints: z.array(customSetpointSchema).optional(),
  ccrBailoutWorkingSacLPerMin: optNum,
  ccrBailoutDecoSacLPerMin: optNum,
  ccrBailoutDecoDelayMin: optNum,
  ccrO2WorkingWorkload: workload.optional(),
  ccrO2DecoWorkload: workload.optional(),
  ccrO2CylinderL: optNum,
  ccrO2StartPressureBar: optNum,
  ccrLoopVolumeL: optNum,
  ccrMaskClearCount: optNum,
  ccrMaskClearVolumeL: optNum,
  ccrDiluentFlushCount: optNum,
  ccrFlushLoopVolumes: optNum,
  ccrWingLiftL: optNum,
  ccrWingFromDiluent: z.boolean().optional(),
  ccrDrysuit: z.boolean().optional(),
  ccrSuitLiftL: optNum,
  ccrSuitFromDiluent: z.boolean().optional(),
  ccrDiluentBufferL: optNum,
  ccrGasReserveMultiple: optNum,
  scrubberDurationMin: z.number().nullish(),
  surfaceIntervalOverrideMin: z.number().nullish(),
  airBreaks: airBreaksSchema.optional(),
  gasReserve: gasReserveSchema.optional(),
  overrunConfig: overrunConfigSchema.optional(),
  icdConfig: icdConfigSchema.nullish(),
  /** The oxygen cylinder of a rebreather plan was added once; a removed one stays removed. */
  ccrO2RowSeeded: z.boolean().optional(),
});
export type PlannerSettings = Known<z.infer<typeof plannerSettingsSchema>>;

export const planRecordSchema = z.looseObject({
  id: z.string().min(1),
  meta: planMetaSchema,
  levels: z.array(plannerLevelSchema),
  gasMixes: z.array(plannerGasMixSchema),
  config: plannerSettingsSchema,
  variations: z.array(z.unknown()).optional(),
  /** The last plan summary computed for the plan. */
  summary: z.record(z.string(), z.unknown()).nullish(),
  /**
   * Each failed scenario the diver relies on ("{scenario}: {the engine's
   * reason}"), from the scenario set last planned beside `summary`; it goes
   * when the summary does. Absent: none failed, or the set was not planned.
   */
  scenarioFailures: z.array(z.string()).optional(),
  /** The gas-set check's finding for the plan's levels and gases as last checked (null: none). */
  gasSetFinding: z.string().nullish(),
  status: z.enum(["draft", "finalized", "completed"]).optional(),
  serverPlanId: z.string().nullish(),
  serverRole: z.enum(["owner", "diver", "surfaceSupport", "observer"]).nullish(),
  courseId: z.string().nullish(),
  courseName: z.string().nullish(),
  courseSequence: z.number().nullish(),
  /** Epoch milliseconds of the last change. */
  updatedAt: optNum,
  /** Made by the assistant from a proposal, and not opened by the diver since. */
  proposal: z.boolean().optional(),
});
export type PlanRecord = Known<z.infer<typeof planRecordSchema>>;

// ---------------------------------------------------------------------------
// What a dive team shares, and what each member sets for themselves.
//
// The owner shapes the dive: its levels, stop settings, travel rates, the
// water and altitude, and the counter-diffusion limits. Everything a diver
// breathes or carries stays their own: gases, work rates and reserves, the
// algorithm and its gradient factors, air breaks, contingency rows and the
// rebreather settings. A member who is not the owner may edit exactly their
// own part.

export const sharedSettingKeys = [
  "minStopTimeSec",
  "stopIncrementM",
  "lastStopDepthM",
  "descentSegments",
  "ascentRates",
  "waterType",
  "altitude",
  "waterTemperatureC",
  "icdConfig",
] as const satisfies readonly (keyof PlannerSettings)[];
export type SharedSettingKey = (typeof sharedSettingKeys)[number];

const sharedKeySet: ReadonlySet<string> = new Set(sharedSettingKeys);

export function isSharedSettingKey(key: string): key is SharedSettingKey {
  return sharedKeySet.has(key);
}

export interface TeamSplit {
  /** The body of PATCH /api/plans/{id}/shared-config (the operation is left alone). */
  sharedConfig: { levels: { depthM: number; bottomTimeMin: number }[]; config: Record<string, unknown> };
  /** The body of PUT /api/plans/{id}/members/me/settings. */
  memberSettings: { gases: PlannerGasMix[]; config: Record<string, unknown> };
}

export function splitPlanForTeam(plan: Pick<PlanRecord, "levels" | "gasMixes" | "config">): TeamSplit {
  const shared: Record<string, unknown> = {};
  const own: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(plan.config)) {
    if (value === undefined) continue;
    (isSharedSettingKey(key) ? shared : own)[key] = value;
  }
  return {
    sharedConfig: {
      levels: plan.levels.map((l) => ({ depthM: l.depth, bottomTimeMin: l.bottomTime })),
      config: shared,
    },
    memberSettings: { gases: plan.gasMixes, config: own },
  };
}

/**
 * A plan with a member's own settings laid over it: the inverse of the split
 * for the member's part (their gases, and their settings over the plan's).
 */
export function withMemberSettings<P extends Pick<PlanRecord, "gasMixes" | "config">>(plan: P, settings: unknown): P {
  if (settings === null || typeof settings !== "object" || Array.isArray(settings)) return plan;
  const { gases, config } = settings as { gases?: unknown; config?: unknown };
  const own = config !== null && typeof config === "object" && !Array.isArray(config) ? (config as Record<string, unknown>) : {};
  const ownConfig = Object.fromEntries(Object.entries(own).filter(([key]) => !isSharedSettingKey(key)));
  return {
    ...plan,
    gasMixes: Array.isArray(gases) ? (gases as PlannerGasMix[]) : plan.gasMixes,
    config: { ...plan.config, ...ownConfig },
  };
}
