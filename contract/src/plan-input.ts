// The plan request: a plan's levels, gases and settings as the planning
// commands read them (`PlanInput`). Absent values are left out, so the engine
// applies its own defaults to them.

import type { PlanInput } from "./engine";
import { decoModelOf, isHybrid, readsThalmannSet } from "./deco-models";
import type { PlannerGasMix, PlannerLevel, PlannerSettings } from "./plan-record";
import { cylinderSetOf, effectiveLoopLimits, effectiveOcLimits, gasCircuits } from "./planner-gases";
import { BUILT_IN_SETTINGS } from "./planner-settings";

export interface PrecedingDiveInput {
  startOffsetMin: number;
  levels: PlanInput["levels"];
  gases: PlanInput["gases"];
  config: PlanInput["config"];
}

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

const CEILING_POLICIES: Record<string, string> = {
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

function gasInput(gas: PlannerGasMix): PlanInput["gases"][number] {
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

function ccrSetpoints(s: PlannerSettings, levels: readonly PlannerLevel[]): unknown[] {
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

function airBreaks(s: PlannerSettings): Record<string, unknown> | undefined {
  const a = s.airBreaks;
  if (!a?.enabled) return undefined;
  const out: Record<string, unknown> = {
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

function overrunConfig(s: PlannerSettings): Record<string, unknown> | undefined {
  const o = s.overrunConfig;
  if (!o?.enabled) return undefined;
  const usable = (v: unknown): v is number => finite(v) && v >= 0;
  return {
    enabled: true,
    rows: (o.rows ?? [])
      .filter((r) => usable(r.extraTimeMin) && usable(r.extraDepthM))
      .map((r) => ({ extraTimeMin: r.extraTimeMin, extraDepthM: r.extraDepthM })),
  };
}

function configInput(s: PlannerSettings, levels: readonly PlannerLevel[], includeTissues: boolean): PlanInput["config"] {
  const model = decoModelOf(s.algorithm);
  const ccr = s.ccrMode === true;
  const c: Record<string, unknown> = {
    algorithm: model?.name ?? "Buhlmann",
  };
  if (readsThalmannSet(model)) c.thalmannVariant = s.thalmannVariant ?? "VVal79";
  c.firstStopPolicy = s.firstStopPolicy === "continuous" ? "Continuous" : "Committed";
  if (isHybrid(model)) {
    const w = s.hybridBuhlmannWeight ?? 0.5;
    c.hybridConfig = {
      buhlmannWeight: w,
      thalmannWeight: 1 - w,
      ceilingPolicy: CEILING_POLICIES[s.hybridCeilingPolicy ?? "max-ceiling"] ?? "MaxCeiling",
    };
  }
  c.gfLow = (finite(s.gfLow) ? s.gfLow : 40) / 100;
  c.gfHigh = (finite(s.gfHigh) ? s.gfHigh : 70) / 100;
  if (model?.planner === "GfSolver") c.gfSolverManual = s.gfSolverManual ?? false;
  c.ccrMode = ccr;
  c.ccrSetpoints = ccrSetpoints(s, levels);
  c.waterType = s.waterType === "fresh" ? "Fresh" : s.waterType === "en13319" ? "En13319" : "Salt";
  if (s.waterTemperatureC !== undefined) c.waterTemperatureC = s.waterTemperatureC;
  c.altitudeM = finite(s.altitude) ? s.altitude : 0;
  c.descentSegments = s.descentSegments;
  c.ascentRates = s.ascentRates;
  c.stopIncrementM = s.stopIncrementM;
  c.lastStopDepthM = s.lastStopDepthM;
  c.maxPpo2Bottom = 1.4;
  c.maxPpo2Deco = 1.6;
  c.minStopTimeMin = (s.minStopTimeSec ?? 60) / 60;
  c.icdConfig = s.icdConfig ?? null;
  c.includeTissues = includeTissues;
  c.workingSacLPerMin = s.workingSacLPerMin ?? 20;
  c.decoSacLPerMin = s.decoSacLPerMin ?? 12;
  if (ccr) {
    c.ccrDecoSetpointBar = s.ccrDecoSetpoint ?? 1.3;
    c.ccrBailoutWorkingSacLPerMin = s.ccrBailoutWorkingSacLPerMin ?? 50;
    c.ccrBailoutDecoSacLPerMin = s.ccrBailoutDecoSacLPerMin ?? 25;
    c.ccrBailoutDecoDelayMin = s.ccrBailoutDecoDelayMin ?? 10;
    // The oxygen cylinder of the loop is the built-in one; a "CCR Oxygen"
    // gas of the plan describes the real cylinder to the engine.
    c.ccrO2CylinderL = BUILT_IN_SETTINGS.ccrO2CylinderL;
    c.ccrO2StartPressureBar = BUILT_IN_SETTINGS.ccrO2StartPressureBar;
    for (const key of LOOP_GAS_KEYS) c[key] = s[key] ?? BUILT_IN_SETTINGS[key];
    c.ccrSuitLiftL = (s.ccrDrysuit ?? BUILT_IN_SETTINGS.ccrDrysuit) ? (s.ccrSuitLiftL ?? BUILT_IN_SETTINGS.ccrSuitLiftL) : 0;
    if (finite(s.scrubberDurationMin) && s.scrubberDurationMin > 0) c.scrubberDurationMin = s.scrubberDurationMin;
  }
  c.airBreaks = airBreaks(s);
  c.gasReserve = s.gasReserve;
  c.overrunConfig = overrunConfig(s);
  for (const key of Object.keys(c)) if (c[key] === undefined) delete c[key];
  return c as PlanInput["config"];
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
    config: configInput(settings, levels, options.includeTissues ?? true),
  };
  const preceding = options.precedingDives ?? [];
  if (preceding.length > 0) {
    input.precedingDives = preceding as unknown as PlanInput["precedingDives"];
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
