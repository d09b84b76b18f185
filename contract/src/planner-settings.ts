// The planner's built-in settings, and the planner defaults a diver carries
// from plan to plan (one set per breathing mode).

import type { PlannerSettings } from "./plan-record";

type Defined<T> = { [K in keyof T]-?: Exclude<T[K], undefined> };

/** The settings every built-in default exists for. */
export type BuiltInSettings = Defined<
  Omit<
    PlannerSettings,
    "hybridBuhlmannWeight" | "hybridCeilingPolicy" | "waterTemperatureC" | "gasReserve" | "overrunConfig" | "ccrO2RowSeeded"
  >
> & { icdConfig: NonNullable<PlannerSettings["icdConfig"]> };

const BUILT_IN: BuiltInSettings = {
  algorithm: "buhlmann",
  thalmannVariant: "VVal79",
  gfLow: 40,
  gfHigh: 70,
  gfSolverManual: false,
  vpmConservatism: 0,
  firstStopPolicy: "committed",
  ccrMode: false,
  waterType: "salt",
  altitude: 0,
  minStopTimeSec: 60,
  stopIncrementM: 3,
  lastStopDepthM: 6,
  descentSegments: [{ toDepthM: null, rateMPerMin: 20 }],
  ascentRates: { maxDepthToFirstStop: 9, betweenStops: 3, lastStopToSurface: 1 },
  // New plans start at 15 L/min. A stored plan without the key was made
  // before the setting existed and was always planned at 20 L/min: reading it
  // at 15 would quietly shrink its gas requirement, so the plan request keeps
  // 20 for a missing key (see computedSettings).
  workingSacLPerMin: 15,
  decoSacLPerMin: 12,
  ccrDescentSetpoint: 0.7,
  ccrWorkingSetpoint: 1.3,
  ccrDecoSetpoint: 1.3,
  ccrCustomSetpoints: [],
  ccrBailoutWorkingSacLPerMin: 50,
  ccrBailoutDecoSacLPerMin: 25,
  ccrBailoutDecoDelayMin: 10,
  ccrO2WorkingWorkload: "Effort",
  ccrO2DecoWorkload: "Rest",
  ccrO2CylinderL: 3,
  ccrO2StartPressureBar: 200,
  ccrLoopVolumeL: 5,
  ccrMaskClearCount: 2,
  ccrMaskClearVolumeL: 1,
  ccrDiluentFlushCount: 1,
  ccrFlushLoopVolumes: 2,
  ccrWingLiftL: 4,
  ccrWingFromDiluent: true,
  ccrDrysuit: true,
  ccrSuitLiftL: 3,
  ccrSuitFromDiluent: false,
  ccrDiluentBufferL: 0,
  ccrGasReserveMultiple: 2,
  scrubberDurationMin: null,
  surfaceIntervalOverrideMin: null,
  airBreaks: {
    enabled: false,
    cnsTriggerPercent: 80,
    runtimeTriggerMin: null,
    decoIntervalMin: 20,
    breakDurationMin: 5,
    breakGasIndex: null,
    breakSetpointBar: null,
  },
  icdConfig: {
    checkN2FractionIncrease: true,
    maxN2FractionIncrease: 20,
    checkHeFractionDecrease: true,
    maxHeFractionDecrease: 15,
    checkPpn2Increase: true,
    maxPpn2Increase: 0.5,
    checkPpheDecrease: true,
    maxPpheDecrease: 0.5,
    checkCeilingSwitch: true,
    checkEadConsistency: true,
    eadToleranceM: 2,
    minDepthM: 80,
  },
};

/** A fresh copy of the built-in settings. */
export function builtInSettings(): BuiltInSettings {
  return structuredClone(BUILT_IN);
}

/** The built-in value of one setting (shared; copy before changing it). */
export const BUILT_IN_SETTINGS: Readonly<BuiltInSettings> = BUILT_IN;

/**
 * The value the plan request carries for a setting a stored plan lacks. A
 * record may lack any key (every key is optional, and older records were
 * written before a setting existed); such a plan was always planned with the
 * engine's own value, which is not always the value a new plan starts from:
 * 20 L/min working SAC (new plans start at 15) and a 3 m last stop (new plans
 * start at 6 m).
 */
const REQUEST_FILLS: Partial<PlannerSettings> = {
  workingSacLPerMin: 20,
  lastStopDepthM: 3,
  hybridBuhlmannWeight: 0.5,
  hybridCeilingPolicy: "max-ceiling",
};

/**
 * The settings a plan is planned with: its own, and for every key it lacks
 * the value the plan request fills in. The request is built from these and
 * the views show them, so what a diver reads is what the schedule was
 * computed with, whatever filled it in.
 */
export function computedSettings(settings: PlannerSettings): PlannerSettings & BuiltInSettings {
  const out: Record<string, unknown> = { ...builtInSettings(), ...REQUEST_FILLS };
  for (const [key, value] of Object.entries(settings)) if (value !== undefined) out[key] = value;
  return out as PlannerSettings & BuiltInSettings;
}

/** The contingency rows of a plan that has none. */
export function defaultOverrunConfig(): NonNullable<PlannerSettings["overrunConfig"]> {
  return {
    enabled: true,
    rows: [
      { extraTimeMin: 5, extraDepthM: 3 },
      { extraTimeMin: 5, extraDepthM: 6 },
    ],
  };
}

// ---------------------------------------------------------------------------
// Planner defaults

export interface PlannerDefaults {
  oc: PlannerSettings;
  ccr: PlannerSettings;
  /** Epoch milliseconds of the last change. */
  updatedAt: number;
}

/** Settings that belong to one plan and never become a default. */
const PLAN_ONLY_KEYS = new Set(["ccrMode", "surfaceIntervalOverrideMin", "ccrO2RowSeeded"]);

/** Keys without a built-in default that a stored default may still carry. */
const OPTIONAL_DEFAULT_KEYS = new Set(["hybridBuhlmannWeight", "hybridCeilingPolicy", "overrunConfig", "gasReserve"]);

/**
 * The settings of a plan as a planner default: without the plan's own keys
 * and undefined values, and with no break gas (a gas index means nothing in
 * another plan).
 */
export function cleanDefaults(settings: PlannerSettings): PlannerSettings {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(settings)) {
    if (value === undefined || PLAN_ONLY_KEYS.has(key)) continue;
    out[key] = value;
  }
  const cleaned = JSON.parse(JSON.stringify(out)) as PlannerSettings;
  if (cleaned.airBreaks && typeof cleaned.airBreaks === "object") cleaned.airBreaks.breakGasIndex = null;
  return cleaned;
}

type Kind = "null" | "number" | "list" | "object" | "string" | "boolean" | "other";

function kindOf(v: unknown): Kind {
  if (v === null) return "null";
  if (Array.isArray(v)) return "list";
  switch (typeof v) {
    case "number":
      return "number";
    case "string":
      return "string";
    case "boolean":
      return "boolean";
    case "object":
      return "object";
    default:
      return "other";
  }
}

/**
 * A stored value laid over a built-in one, or undefined when it does not fit:
 * a default of null takes null or a finite number (and an object, when
 * `nullTakesObject`), a list takes a list, any other default a value of its
 * own type (finite, for numbers). Objects are laid over field by field by the
 * same rule, so one bad field keeps its built-in value and the rest of the
 * stored object still counts.
 */
export function fitted(builtIn: unknown, stored: unknown, nullTakesObject = false): unknown {
  const want = kindOf(builtIn);
  const got = kindOf(stored);
  if (got === "number" && !Number.isFinite(stored)) return undefined;
  if (want === "null") return got === "null" || got === "number" || (nullTakesObject && got === "object") ? stored : undefined;
  if (want !== got) return undefined;
  if (want !== "object") return stored;
  const merged: Record<string, unknown> = { ...(builtIn as Record<string, unknown>) };
  for (const [key, value] of Object.entries(stored as Record<string, unknown>)) {
    if (!(key in merged)) {
      if (value !== undefined) merged[key] = value;
      continue;
    }
    const field = fitted(merged[key], value, nullTakesObject);
    if (field !== undefined) merged[key] = field;
  }
  return merged;
}

/** The built-in settings with the stored defaults of one breathing mode laid over them. */
export function settingsFromDefaults(stored: unknown): PlannerSettings {
  const settings: Record<string, unknown> = builtInSettings();
  if (kindOf(stored) !== "object") return settings as PlannerSettings;
  for (const [key, value] of Object.entries(stored as Record<string, unknown>)) {
    if (PLAN_ONLY_KEYS.has(key)) continue;
    if (!(key in BUILT_IN)) {
      if (OPTIONAL_DEFAULT_KEYS.has(key) && value !== undefined) settings[key] = value;
      continue;
    }
    const value2 = fitted(settings[key], value);
    if (value2 !== undefined) settings[key] = value2;
  }
  return settings as PlannerSettings;
}

/** Planner defaults read from storage or the account, or null when they are not an object. */
export function readPlannerDefaults(value: unknown): PlannerDefaults | null {
  if (kindOf(value) !== "object") return null;
  const v = value as Record<string, unknown>;
  return {
    oc: kindOf(v.oc) === "object" ? (v.oc as PlannerSettings) : {},
    ccr: kindOf(v.ccr) === "object" ? (v.ccr as PlannerSettings) : {},
    updatedAt: typeof v.updatedAt === "number" && Number.isFinite(v.updatedAt) ? v.updatedAt : 0,
  };
}
