// The plan request: a plan's levels, gases and settings as the planning
// commands read them (`PlanInput`). Absent values are left out, so the engine
// applies its own defaults to them.

import type { PlanInput } from "./engine";
import { decoModelOf, isHybrid, readsThalmannSet } from "./deco-models";
import type { Strict } from "./engine-results";
import type { PlannerGasMix, PlannerLevel, PlannerSettings } from "./plan-record";
import { cylinderSetOf, effectiveLoopLimits, effectiveOcLimits, gasCircuits } from "./planner-gases";
import { BUILT_IN_SETTINGS, computedSettings } from "./planner-settings";

export type PrecedingDiveInput = NonNullable<PlanInput["precedingDives"]>[number];

// The records the translation builds: only the members the contract names,
// so a misspelt or renamed member does not compile.
type ConfigInput = Strict<PlanInput["config"]>;
type GasInput = Strict<PlanInput["gases"][number]>;

export interface PlanInputOptions {
  /** Whether the result carries the compartment report (true when not given). */
  includeTissues?: boolean;
  /** The dives found before this one; only a non-empty list is sent. */
  precedingDives?: PrecedingDiveInput[];
  /** This dive's start, in minutes after the earliest preceding dive. */
  startOffsetMin?: number | null;
}

/** The longest surface interval a diver can set by hand: two days. */
export const MAX_SURFACE_INTERVAL_MIN = 2880;

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

const CEILING_POLICIES: Record<string, NonNullable<ConfigInput["hybridConfig"]>["ceilingPolicy"]> = {
  "max-ceiling": "MaxCeiling",
  "buhlmann-only": "BuhlmannOnly",
  "thalmann-only": "ThalmannOnly",
  "weighted-risk": "WeightedRisk",
};
const GAS_USES: Record<string, string> = {
  "Bottom Gas": "BottomGas",
  "Deco Gas": "DecoGas",
  "Travel Gas": "TravelGas",
  "OC Bailout": "OcBailout",
  "Onboard Diluent": "CcrDiluent",
  "Offboard Diluent": "CcrDiluent",
  "Diluent + Bailout": "DiluentBailout",
  "CCR Oxygen": "CcrOxygen",
};

/** The surface interval a diver typed as hours and minutes, in minutes within 0–2,880. */
export function surfaceIntervalFromHoursMinutes(hours: number, minutes: number): number {
  return clampInterval(hours * 60 + minutes);
}

function clampInterval(min: number): number {
  return Math.min(MAX_SURFACE_INTERVAL_MIN, Math.max(0, Math.round(min)));
}

function levelInput(level: PlannerLevel): PlanInput["levels"][number] {
  const out: PlanInput["levels"][number] = { depthM: level.depth, bottomTimeMin: level.bottomTime };
  if (level.timeMode !== undefined) out.timeMode = level.timeMode;
  if (level.ndlMarginMin !== undefined) out.ndlMarginMin = level.ndlMarginMin;
  return out;
}

function gasInput(gas: PlannerGasMix): GasInput {
  const cylinders = cylinderSetOf(gas);
  const circuits = gasCircuits(gas);
  const limits = (l: { maxPpO2Bar: number; switchDepthM?: number | null }) => ({
    maxPpo2: l.maxPpO2Bar,
    switchDepthM: l.switchDepthM ?? null,
  });
  return {
    o2Percent: gas.o2,
    hePercent: gas.he,
    switchDepthM: gas.switchDepth ?? null,
    offboardDiluent: gas.useType === "Offboard Diluent",
    useType: GAS_USES[gas.useType ?? ""] ?? "BottomGas",
    volumeMultiplier: cylinders.count,
    tankSizeL: cylinders.sizeL ?? null,
    workingPressureBar: cylinders.workingPressureBar ?? null,
    color: gas.color ?? null,
    maxPpo2: gas.maxPpO2 ?? null,
    limitsOc: circuits.oc ? limits(effectiveOcLimits(gas)) : null,
    limitsCcr: circuits.loop ? limits(effectiveLoopLimits(gas)) : null,
  };
}

function ccrSetpoints(s: PlannerSettings, levels: readonly PlannerLevel[]): NonNullable<ConfigInput["ccrSetpoints"]> {
  if (s.ccrMode !== true) return [];
  const deepest = levels.length > 0 ? Math.max(...levels.map((l) => l.depth)) : 30;
  const custom = [...(s.ccrCustomSetpoints ?? [])].sort((a, b) => a.depthM - b.depthM);
  return [
    { ppo2Bar: s.ccrDescentSetpoint ?? 0.7, switch: { type: "atDepth", value: 0 } },
    { ppo2Bar: s.ccrWorkingSetpoint ?? 1.3, switch: { type: "atDepth", value: deepest } },
    ...custom.map((c) => ({ ppo2Bar: c.ppo2Bar, switch: { type: "atDepth", value: c.depthM } })),
  ];
}

// Loop-gas settings sent on a rebreather, each with its built-in default.
const LOOP_GAS_KEYS = [
  "ccrO2WorkingWorkload",
  "ccrO2DecoWorkload",
  "ccrLoopVolumeL",
  "ccrMaskClearCount",
  "ccrMaskClearVolumeL",
  "ccrDiluentFlushCount",
  "ccrFlushLoopVolumes",
  "ccrWingLiftL",
  "ccrWingFromDiluent",
  "ccrSuitFromDiluent",
  "ccrDiluentBufferL",
  "ccrGasReserveMultiple",
] as const;

function airBreaks(s: PlannerSettings): ConfigInput["airBreaks"] {
  const a = s.airBreaks;
  if (!a?.enabled) return undefined;
  const out: NonNullable<ConfigInput["airBreaks"]> = {
    enabled: true,
    decoIntervalMin: a.decoIntervalMin,
    breakDurationMin: a.breakDurationMin,
  };
  if (a.cnsTriggerPercent != null) out.cnsTriggerPercent = a.cnsTriggerPercent;
  if (a.runtimeTriggerMin != null) out.runtimeTriggerMin = a.runtimeTriggerMin;
  if (airBreakOnLoop(s)) {
    if (a.breakSetpointBar != null) out.breakSetpointBar = a.breakSetpointBar;
  } else if (a.breakGasIndex != null) {
    out.breakGasIndex = a.breakGasIndex;
  }
  return out;
}

/**
 * Whether the air break is taken on the loop. Without a stored choice a
 * rebreather diver breaks on the loop unless a break gas has been picked.
 */
export function airBreakOnLoop(s: Pick<PlannerSettings, "ccrMode" | "airBreaks">): boolean {
  const a = s.airBreaks;
  return s.ccrMode === true && (a?.breakOn === "loop" || (a?.breakOn === undefined && a?.breakGasIndex == null));
}

function overrunConfig(s: PlannerSettings): ConfigInput["overrunConfig"] {
  const o = s.overrunConfig;
  if (!o?.enabled) return undefined;
  const usable = (v: unknown): v is number => finite(v) && v >= 0;
  return {
    enabled: true,
    rows: (o.rows ?? [])
      .flatMap((r) => (usable(r.extraTimeMin) && usable(r.extraDepthM) ? [{ extraTimeMin: r.extraTimeMin, extraDepthM: r.extraDepthM }] : [])),
  };
}

/** The rebreather's settings, each with its built-in default. */
function loopSettings(s: PlannerSettings): Partial<ConfigInput> {
  const loopGas: Partial<ConfigInput> = {};
  for (const key of LOOP_GAS_KEYS) assign(loopGas, key, s[key] ?? BUILT_IN_SETTINGS[key]);
  return {
    ccrDecoSetpointBar: s.ccrDecoSetpoint ?? 1.3,
    ccrBailoutWorkingSacLPerMin: s.ccrBailoutWorkingSacLPerMin ?? 50,
    ccrBailoutDecoSacLPerMin: s.ccrBailoutDecoSacLPerMin ?? 25,
    ccrBailoutDecoDelayMin: s.ccrBailoutDecoDelayMin ?? 10,
    // The oxygen cylinder of the loop is the built-in one; a "CCR Oxygen"
    // gas of the plan describes the real cylinder to the engine.
    ccrO2CylinderL: BUILT_IN_SETTINGS.ccrO2CylinderL,
    ccrO2StartPressureBar: BUILT_IN_SETTINGS.ccrO2StartPressureBar,
    ...loopGas,
    ccrSuitLiftL: (s.ccrDrysuit ?? BUILT_IN_SETTINGS.ccrDrysuit) ? (s.ccrSuitLiftL ?? BUILT_IN_SETTINGS.ccrSuitLiftL) : 0,
    scrubberDurationMin: finite(s.scrubberDurationMin) && s.scrubberDurationMin > 0 ? s.scrubberDurationMin : undefined,
  };
}

/** Sets one member; the key and its value are checked against each other. */
function assign<T, K extends keyof T>(target: T, key: K, value: T[K]): void {
  target[key] = value;
}

/** The lowest and highest oxygen limit the engine accepts, of a gas or of the plan. */
export const MIN_PPO2_LIMIT_BAR = 0.16;
export const MAX_PPO2_LIMIT_BAR = 1.65;
/** The plan's decompression oxygen limit when no cylinder asks for more. */
const DECO_PPO2_BAR = 1.6;

/**
 * The plan's decompression oxygen limit: 1.6 bar, or the highest open-circuit
 * limit a diver set for a cylinder (at most 1.65 bar). The engine breathes
 * each cylinder to the smaller of its own limit and the plan's, so a limit
 * the diver chose (oxygen at 1.62 bar to reach a 6 m stop) takes effect only
 * when the plan's allows it.
 */
export function decoPpo2Cap(gases: readonly PlannerGasMix[]): number {
  let cap = DECO_PPO2_BAR;
  for (const gas of gases) {
    if (!gasCircuits(gas).oc) continue;
    const limit = effectiveOcLimits(gas).maxPpO2Bar;
    if (finite(limit) && limit > cap) cap = limit;
  }
  return Math.min(cap, MAX_PPO2_LIMIT_BAR);
}

function configInput(
  stored: PlannerSettings,
  levels: readonly PlannerLevel[],
  gases: readonly PlannerGasMix[],
  includeTissues: boolean,
): ConfigInput {
  const s = computedSettings(stored);
  const model = decoModelOf(s.algorithm);
  const ccr = s.ccrMode === true;
  const w = s.hybridBuhlmannWeight ?? 0.5;
  const config: ConfigInput = {
    // A stored record may name a model this version does not know.
    algorithm: model?.name ?? "Buhlmann",
    thalmannVariant: readsThalmannSet(model) ? (s.thalmannVariant ?? "VVal79") : undefined,
    firstStopPolicy: s.firstStopPolicy === "continuous" ? "Continuous" : "Committed",
    hybridConfig: isHybrid(model)
      ? { buhlmannWeight: w, thalmannWeight: 1 - w, ceilingPolicy: CEILING_POLICIES[s.hybridCeilingPolicy ?? "max-ceiling"] ?? "MaxCeiling" }
      : undefined,
    gfLow: (finite(s.gfLow) ? s.gfLow : 40) / 100,
    gfHigh: (finite(s.gfHigh) ? s.gfHigh : 70) / 100,
    gfSolverManual: model?.planner === "GfSolver" ? (s.gfSolverManual ?? false) : undefined,
    ccrMode: ccr,
    ccrSetpoints: ccrSetpoints(s, levels),
    waterType: s.waterType === "fresh" ? "Fresh" : s.waterType === "en13319" ? "En13319" : "Salt",
    waterTemperatureC: s.waterTemperatureC,
    altitudeM: finite(s.altitude) ? s.altitude : 0,
    descentSegments: s.descentSegments,
    ascentRates: s.ascentRates,
    stopIncrementM: s.stopIncrementM,
    lastStopDepthM: s.lastStopDepthM,
    maxPpo2Bottom: 1.4,
    maxPpo2Deco: decoPpo2Cap(gases),
    minStopTimeMin: (s.minStopTimeSec ?? 60) / 60,
    icdConfig: s.icdConfig ?? null,
    includeTissues,
    workingSacLPerMin: s.workingSacLPerMin,
    decoSacLPerMin: s.decoSacLPerMin,
    ...(ccr ? loopSettings(s) : {}),
    airBreaks: airBreaks(s),
    gasReserve: s.gasReserve,
    overrunConfig: overrunConfig(s),
  };
  // Absent values are left out: the engine applies its own defaults.
  for (const key of Object.keys(config) as (keyof ConfigInput)[]) if (config[key] === undefined) delete config[key];
  return config;
}

/** The `PlanInput` of a plan's levels, gases and settings. */
export function buildPlanInput(
  levels: readonly PlannerLevel[],
  gases: readonly PlannerGasMix[],
  settings: PlannerSettings,
  options: PlanInputOptions = {},
): PlanInput {
  const input: PlanInput = {
    levels: levels.map(levelInput),
    gases: gases.map(gasInput),
    config: configInput(settings, levels, gases, options.includeTissues ?? true),
  };
  const preceding = options.precedingDives ?? [];
  if (preceding.length > 0) {
    input.precedingDives = preceding;
    input.startOffsetMin = options.startOffsetMin ?? null;
    const override = settings.surfaceIntervalOverrideMin;
    if (finite(override)) input.surfaceIntervalOverrideMin = clampInterval(override);
  }
  return input;
}

/**
 * The gas-set key: what the gas-set check depends on. The check runs again
 * only when this text changes.
 */
export function gasSetKey(levels: readonly PlannerLevel[], gases: readonly PlannerGasMix[], ccrMode: boolean): string {
  const maxDepthM = levels.length > 0 ? Math.max(...levels.map((l) => l.depth)) : 0;
  return JSON.stringify({
    maxDepthM,
    ccrMode,
    gases: gases.map((g) => ({
      id: g.id,
      o2: g.o2,
      he: g.he,
      useType: g.useType ?? null,
      ocPpo2: effectiveOcLimits(g).maxPpO2Bar,
      ccrPpo2: effectiveLoopLimits(g).maxPpO2Bar,
    })),
  });
}

// ---- What keeps a plan's figures from view -----------------------------------

/** The gas-set check's finding that keeps a plan from its review: no gas of the set is breathable at the deepest level. */
export const GAS_SET_BLOCKING_CODE = "gasSetNoBreathableAtMaxDepth";

/** The blocking finding among the gas-set check's issues, or null. */
export function gasSetFindingOf(issues: ReadonlyArray<{ code: string; message: string }>): string | null {
  return issues.find((i) => i.code === GAS_SET_BLOCKING_CODE)?.message ?? null;
}

/** Whether the plan has its primary gas: a bottom gas, or the onboard diluent on a rebreather. */
export function hasPrimaryGas(gases: readonly { useType?: string | null }[], rebreather: boolean): boolean {
  const role = rebreather ? "Onboard Diluent" : "Bottom Gas";
  return gases.some((g) => g.useType === role);
}

export const NO_DILUENT = "CCR mode requires an Onboard Diluent gas to be configured.";
export const NO_BOTTOM_GAS = "Open circuit mode requires a Bottom Gas to be configured.";

/**
 * Why a plan's runtime and TTS are not shown, or null when they are: it lacks
 * its primary gas, or the gas-set check has a finding. The review's header,
 * the assistant's cards and tools, the plans list and Home all withhold a
 * plan's figures by this one rule.
 */
export function withheldFigures(gases: readonly { useType?: string | null }[], rebreather: boolean, gasSetFinding: string | null | undefined): string | null {
  if (!hasPrimaryGas(gases, rebreather)) return rebreather ? NO_DILUENT : NO_BOTTOM_GAS;
  return gasSetFinding || null;
}
