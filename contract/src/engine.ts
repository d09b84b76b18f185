// The engine commands that run in both settings: inside the desktop shell as
// native commands, in a browser through POST /api/engine/{command}. Their
// argument objects are the native commands' own, so a screen builds one
// object for both roads; `callEngine` takes its types from this table.
//
// The engine reads the arguments itself and answers its own error texts, the
// same on both roads, so these schemas give types and check only what every
// reader relies on; unknown members pass through to the engine untouched.

import { z } from "zod";
import { engineAlgorithms } from "./deco-models";
import { compartmentRowSchema, issueSchema, planIssueSchema, planResultSchema, scenarioSetSchema, type Strict } from "./engine-results";
import { plannerSettingsSchema } from "./plan-record";

const loose = <T extends z.core.$ZodLooseShape>(shape: T) => z.looseObject(shape);
const num = z.number();
const optNum = z.number().nullish();
/** A number, or null where there is none (the engine also writes a value that is not finite as null). */
const numOrNull = z.number().nullable();
/** `CheckStatus`, written by its lower-case name. */
const status = z.enum(["ok", "warning", "error"]);

export const waterTypeSchema = z.enum(["Salt", "Fresh", "En13319"]);
export const calculatorWaterTypeSchema = z.enum(["salt", "fresh", "en13319"]);
export const gasMixSchema = loose({ o2Percent: num, hePercent: num });
const optWater = z.union([calculatorWaterTypeSchema, waterTypeSchema]).nullish();

export const diveLevelSchema = loose({
  depthM: num,
  bottomTimeMin: num,
  timeMode: z.string().optional(),
  ndlMarginMin: optNum,
});

export const plannedGasSchema = loose({
  o2Percent: num,
  hePercent: num,
  useType: z.string(),
  switchDepthM: optNum,
  tankSizeL: optNum,
  workingPressureBar: optNum,
  volumeMultiplier: optNum,
  offboardDiluent: z.boolean().optional(),
  color: z.string().nullish(),
  maxPpo2: optNum,
  limitsOc: loose({ maxPpo2: num, switchDepthM: optNum }).nullish(),
  limitsCcr: loose({ maxPpo2: num, switchDepthM: optNum }).nullish(),
});

// The settings a plan passes on to the engine as they are stored.
const stored = plannerSettingsSchema.shape;
const optNumber = num.optional();

export const planConfigSchema = loose({
  algorithm: z.enum(engineAlgorithms).optional(),
  thalmannVariant: z.string().optional(),
  firstStopPolicy: z.enum(["Committed", "Continuous"]).optional(),
  hybridConfig: loose({
    buhlmannWeight: num,
    thalmannWeight: num,
    ceilingPolicy: z.enum(["MaxCeiling", "BuhlmannOnly", "ThalmannOnly", "WeightedRisk"]),
  }).optional(),
  gfLow: optNumber,
  gfHigh: optNumber,
  gfSolverManual: z.boolean().optional(),
  ccrMode: z.boolean().optional(),
  ccrSetpoints: z.array(loose({ ppo2Bar: num, switch: loose({ type: z.string(), value: num }) })).optional(),
  waterType: waterTypeSchema.optional(),
  waterTemperatureC: stored.waterTemperatureC,
  altitudeM: optNumber,
  descentSegments: stored.descentSegments,
  ascentRates: stored.ascentRates,
  stopIncrementM: stored.stopIncrementM,
  lastStopDepthM: stored.lastStopDepthM,
  maxPpo2Bottom: optNumber,
  maxPpo2Deco: optNumber,
  minStopTimeMin: optNumber,
  icdConfig: stored.icdConfig,
  includeTissues: z.boolean().optional(),
  workingSacLPerMin: optNumber,
  decoSacLPerMin: optNumber,
  // The rebreather's settings, sent on a loop plan only.
  ccrDecoSetpointBar: optNumber,
  ccrBailoutWorkingSacLPerMin: optNumber,
  ccrBailoutDecoSacLPerMin: optNumber,
  ccrBailoutDecoDelayMin: optNumber,
  ccrO2CylinderL: optNumber,
  ccrO2StartPressureBar: optNumber,
  ccrO2WorkingWorkload: stored.ccrO2WorkingWorkload,
  ccrO2DecoWorkload: stored.ccrO2DecoWorkload,
  ccrLoopVolumeL: optNumber,
  ccrMaskClearCount: optNumber,
  ccrMaskClearVolumeL: optNumber,
  ccrDiluentFlushCount: optNumber,
  ccrFlushLoopVolumes: optNumber,
  ccrWingLiftL: optNumber,
  ccrWingFromDiluent: z.boolean().optional(),
  ccrSuitFromDiluent: z.boolean().optional(),
  ccrDiluentBufferL: optNumber,
  ccrGasReserveMultiple: optNumber,
  ccrSuitLiftL: optNumber,
  scrubberDurationMin: optNumber,
  airBreaks: loose({
    enabled: z.boolean(),
    decoIntervalMin: num,
    breakDurationMin: num,
    cnsTriggerPercent: optNumber,
    runtimeTriggerMin: optNumber,
    breakSetpointBar: optNumber,
    breakGasIndex: optNumber,
  }).optional(),
  gasReserve: stored.gasReserve,
  overrunConfig: loose({ enabled: z.boolean(), rows: z.array(loose({ extraTimeMin: num, extraDepthM: num })) }).optional(),
});

/** A dive before the planned one, as the planning commands read it. */
export const precedingDiveSchema = loose({
  startOffsetMin: num,
  levels: z.array(diveLevelSchema),
  gases: z.array(plannedGasSchema),
  config: planConfigSchema,
});

/** `PlanInput`, the argument `input` of the planning commands. */
export const planInputSchema = loose({
  levels: z.array(diveLevelSchema),
  gases: z.array(plannedGasSchema),
  config: planConfigSchema,
  precedingDives: z.array(precedingDiveSchema).optional(),
  startOffsetMin: optNum,
  surfaceIntervalOverrideMin: optNum,
});
export type PlanInput = z.infer<typeof planInputSchema>;

const withWarnings = <T extends z.core.$ZodLooseShape>(shape: T) =>
  loose({ ...shape, warnings: z.array(issueSchema) });

const inputArg = <T extends z.ZodType>(input: T) => z.looseObject({ input });
const count = z.number().int().nonnegative();

// The calculators' records (consumption and dive tools).
const diveSegment = loose({ startTimeMin: num, depthM: num, durationMin: num });
const tank = loose({ sizeL: num, startPressureBar: num });
const breathingConfig = loose({ sacLPerMin: num, surfacePressureBar: num, waterType: calculatorWaterTypeSchema, altitudeM: optNum });
const toolAlgorithm = z.enum(["buhlmann", "thalmann"]);
const previousDive = loose({ depthM: num, bottomMin: num, gas: gasMixSchema });
const decoToolSettings = {
  algorithm: toolAlgorithm,
  gfLow: num,
  gfHigh: num,
  thalmannVariant: z.string().nullish(),
  waterType: calculatorWaterTypeSchema,
  altitudeM: optNum,
};
// The blend plan: its fill steps, each with the decanting from the bank
// when a supply is given, and what the bank holds afterwards.
const decantStage = loose({ sourceIndex: num, sourceSizeL: num, sourceAfterBar: num, transferredBar: num, transferredVolumeL: num });
const blendStep = loose({
  number: num,
  action: z.string(),
  amountBar: num,
  afterO2Percent: num,
  afterHePercent: num,
  afterPressureBar: num,
  instruction: z.string(),
  decant: loose({ gas: z.string(), achievable: z.boolean(), achievedPressureBar: num, shortfallBar: num, stages: z.array(decantStage) }).optional(),
});
const supplyReport = loose({
  achievable: z.boolean(),
  remaining: z.array(loose({ gas: z.string(), sourceIndex: num, sizeL: num, remainingPressureBar: num, deliveredVolumeL: num })),
  warnings: z.array(loose({ message: z.string() })),
});

/** The no-stop time search's answer: null when no stop is needed even past `capMin`. */
const ndl = z.number().int().nullable();

/** One failed check of a gas switch, tagged by `kind`. */
const icdViolation = z.discriminatedUnion("kind", [
  loose({ kind: z.literal("n2FractionIncreaseTooLarge"), actualPct: num, limitPct: num }),
  loose({ kind: z.literal("heFractionDecreaseTooLarge"), actualPct: num, limitPct: num }),
  loose({ kind: z.literal("ppN2IncreaseTooLarge"), actualBar: num, limitBar: num }),
  loose({ kind: z.literal("ppHeDecreaseTooLarge"), actualBar: num, limitBar: num }),
  loose({ kind: z.literal("switchAtCeiling"), ceilingM: num }),
  loose({ kind: z.literal("eadMismatch"), fromEadM: num, toEadM: num, diffM: num }),
]);
/** A rating of the adherence report, 0 to 255, or null when it does not apply. */
const ordinal = z.number().int().min(0).max(255).nullable();

/** One engine command: its argument object and its result. */
export interface EngineCommand<A extends z.ZodType = z.ZodType, R extends z.ZodType = z.ZodType> {
  args: A;
  result: R;
}
const command = <A extends z.ZodType, R extends z.ZodType>(args: A, result: R): EngineCommand<A, R> => ({ args, result });

export const engineCommands = {
  plan_dive: command(inputArg(planInputSchema), planResultSchema),
  plan_ccr_bailout: command(inputArg(planInputSchema), scenarioSetSchema),
  plan_scenario_tissues: command(
    z.looseObject({ input: planInputSchema, scenarioId: z.string() }),
    loose({
      scenarioId: z.string(),
      steps: z.array(loose({ timeMin: num, depthM: num, tissues: z.array(compartmentRowSchema) })),
    }),
  ),
  check_gas_set: command(inputArg(planInputSchema), z.array(planIssueSchema)),
  analyze_gas: command(
    inputArg(loose({ mix: gasMixSchema, depthM: num, maxPpo2: num, waterType: optWater, altitudeM: optNum, gasTemperatureC: optNum })),
    withWarnings({
      ppo2: num,
      eadM: num,
      endM: num,
      densityGl: num,
      modM: optNum,
      modAboveSurface: z.boolean(),
      densityAdvisoryGl: num,
      densityLimitGl: num,
      narcosisAdvisoryM: num,
      ppo2LimitBar: num,
      ppo2FloorBar: num,
      minDepthM: num,
      ppo2Status: status,
      modStatus: status,
      densityStatus: status,
      narcosisStatus: status,
    }),
  ),
  compute_optimal_mix: command(
    inputArg(
      loose({ targetDepthM: num, maxPpo2: optNum, maxEadM: optNum, maxDensityGl: optNum, waterType: optWater, altitudeM: optNum, gasTemperatureC: optNum }),
    ),
    loose({
      o2Percent: num,
      hePercent: num,
      n2Percent: num,
      densityGl: num,
      eadM: num,
      densityLimited: z.boolean(),
      densityStatus: status,
      narcosisStatus: status,
    }),
  ),
  calculate_gas_blend: command(
    inputArg(
      loose({
        current: loose({ o2Percent: num, hePercent: num, pressureBar: num }),
        target: loose({ o2Percent: num, hePercent: num }),
        targetPressureBar: num,
        cylinderSizeL: optNum,
        supply: z.unknown().optional(),
        fillTemperatureC: optNum,
        settledTemperatureC: optNum,
      }),
    ),
    // The blend plan writes `warnings` only when there are some, the bleed
    // only when one is needed, the volumes only for a known cylinder and the
    // supply report only when decanting.
    loose({
      steps: z.array(blendStep),
      finalO2Percent: num,
      finalHePercent: num,
      finalN2Percent: num,
      finalPressureBar: num,
      isValid: z.boolean(),
      warnings: z.array(issueSchema).optional(),
      bleedToBar: num.optional(),
      addedVolumes: loose({ oxygenL: num, heliumL: num, topUpL: num }).optional(),
      supplyReport: supplyReport.optional(),
    }),
  ),
  tools_mix_limits: command(
    inputArg(loose({ gas: gasMixSchema, maxPpo2: optNum, maxEndM: optNum, maxDensityGl: optNum, waterType: optWater, altitudeM: optNum, gasTemperatureC: optNum })),
    loose({
      modM: numOrNull,
      modAboveSurface: z.boolean(),
      // Null when the narcotic limit lies deeper than the search reaches.
      endLimitM: numOrNull,
      densityLimitM: num,
      minDepthM: num,
      maxDepthM: num,
      limitedBy: z.enum(["ppo2", "narcosis", "density"]),
    }),
  ),
  tools_diluent_check: command(
    inputArg(loose({ gas: gasMixSchema, depthM: num, setpointBar: num, waterType: optWater, altitudeM: optNum, gasTemperatureC: optNum })),
    withWarnings({
      flushPpo2Bar: num,
      surfacePpo2Bar: num,
      hypoxicAtSurface: z.boolean(),
      minBreathableDepthM: num,
      flushLimitDepthM: numOrNull,
      flushLimitBar: num,
      loopAdvisoryBar: num,
      endM: num,
      densityGl: num,
      flushStatus: status,
    }),
  ),
  tools_oxygen_exposure: command(
    inputArg(loose({ ppo2Bar: num, durationMin: num })),
    loose({
      cnsPercent: num,
      otu: num,
      singleExposureLimitMin: numOrNull,
      otuLimitMin: numOrNull,
      cnsStatus: status,
      otuStatus: status,
      cnsAdvisoryPercent: num,
      cnsLimitPercent: num,
      otuAdvisory: num,
      otuLimit: num,
    }),
  ),
  tools_minimum_gas: command(
    inputArg(
      loose({
        depthM: num,
        targetDepthM: num,
        rmvLPerMin: num,
        stressFactor: num,
        divers: count,
        problemSolvingMin: num,
        ascentRateMPerMin: num,
        stopMin: num,
        cylinderSizeL: num,
        cylinderCount: count,
        waterType: calculatorWaterTypeSchema,
        altitudeM: optNum,
      }),
    ),
    loose({ volumeL: numOrNull, pressureBar: numOrNull, ascentTimeMin: numOrNull, avgAscentAmbientBar: numOrNull }),
  ),
  tools_rmv_from_dive: command(
    inputArg(
      loose({
        cylinderSizeL: num,
        cylinderCount: count,
        startPressureBar: num,
        endPressureBar: num,
        durationMin: num,
        avgDepthM: num,
        waterType: calculatorWaterTypeSchema,
        altitudeM: optNum,
      }),
    ),
    loose({ gasUsedL: numOrNull, rmvLPerMin: numOrNull, sacBarPerMin: numOrNull, avgAmbientBar: numOrNull }),
  ),
  tools_no_deco_limit: command(
    inputArg(
      loose({
        depthM: num,
        gas: gasMixSchema,
        ...decoToolSettings,
        previous: loose({ dive: previousDive, surfaceIntervalMin: num }).nullish(),
      }),
    ),
    withWarnings({
      ndlMin: ndl,
      capMin: num,
      freshNdlMin: ndl,
      limitingCompartment: z.number().int().nullable(),
      ppo2Bar: num,
    }),
  ),
  tools_repetitive_dive: command(
    inputArg(
      loose({
        previous: previousDive,
        surfaceIntervalMin: num,
        next: loose({ depthM: num, gas: gasMixSchema }),
        ...decoToolSettings,
      }),
    ),
    loose({
      cnsAfterDivePercent: num,
      cnsNowPercent: num,
      otu: num,
      nextNdlMin: ndl,
      freshNdlMin: ndl,
      capMin: num,
      leadingLoadingPercent: num,
    }),
  ),
  consumption_calculate: command(
    z.looseObject({ segments: z.array(diveSegment), tank, config: breathingConfig }),
    loose({
      deficitBar: numOrNull,
      deficitL: numOrNull,
      pressureConsumedBar: numOrNull,
      remainingBar: numOrNull,
      remainingFraction: numOrNull,
      volumeConsumedL: numOrNull,
    }),
  ),
  consumption_turn_pressure: command(
    z.looseObject({ outboundSegments: z.array(diveSegment), tank, config: breathingConfig, reserveFraction: num }),
    loose({
      gasToSwitchBar: numOrNull,
      limitedBy: z.enum(["gas", "plan"]),
      outboundAllowanceBar: numOrNull,
      reserveBar: numOrNull,
      turnPressureBar: numOrNull,
    }),
  ),
  icd_check_switch: command(
    z.looseObject({ input: loose({ fromGas: gasMixSchema, toGas: gasMixSchema, depthM: num, ceilingM: optNum }), config: z.null() }),
    loose({ safe: z.boolean(), violations: z.array(icdViolation) }),
  ),
  analyze_adherence: command(
    z.looseObject({
      planned: z.array(loose({ time: num, depth: num, type: z.string().nullish(), ppO2: z.union([num, z.string()]).nullish() })),
      actual: z.array(loose({ timeMin: num, depthM: num, ppo2Bar: optNum, tempC: optNum })),
    }),
    loose({
      adherenceScore: num,
      descentDelayMin: num,
      maxDepthDeltaM: num,
      meanDepthDeviationM: num,
      withinPlanFraction: num,
      runtimeDeltaMin: num,
      peakAscentRateMpm: num,
      stops: z.array(loose({ depthM: num, plannedMin: num, actualMin: num })),
      differences: z.array(loose({ id: z.string(), severity: z.enum(["info", "note", "warn"]), title: z.string(), detail: z.string() })),
      ascentRateOrdinal: ordinal,
      stopPlannedMin: num,
      stopHeldMin: num,
      stopShortfallOrdinal: ordinal,
      stopShapeOrdinal: ordinal,
      plannedDeepStopPercent: numOrNull,
      actualDeepStopPercent: numOrNull,
      sawtoothOscillations: z.number().int().nullable(),
      sawtoothProfile: z.boolean().nullable(),
      sawtoothReversalM: num,
      meanSetpointDeviationBar: numOrNull,
      setpointStabilityOrdinal: ordinal,
      peakPpo2Bar: numOrNull,
      plannedPeakPpo2Bar: numOrNull,
      ppo2LimitBar: num,
      ppo2Exceeded: z.boolean().nullable(),
    }),
  ),
} as const;

export type EngineCommandName = keyof typeof engineCommands;

const KIB = 1024;
const MIB = 1024 * KIB;

/**
 * The longest argument text the engine reads for each command, in bytes (the
 * engine's command table, src/dispatch/command_set.hpp): a longer one it
 * refuses unread, and so does the service, before parsing it.
 */
export const engineRequestBytes = {
  plan_dive: 2 * MIB,
  plan_ccr_bailout: 2 * MIB,
  plan_scenario_tissues: 2 * MIB,
  check_gas_set: 2 * MIB,
  analyze_gas: 64 * KIB,
  compute_optimal_mix: 64 * KIB,
  calculate_gas_blend: 64 * KIB,
  tools_mix_limits: 64 * KIB,
  tools_diluent_check: 64 * KIB,
  tools_oxygen_exposure: 64 * KIB,
  tools_minimum_gas: 64 * KIB,
  tools_rmv_from_dive: 64 * KIB,
  tools_no_deco_limit: 64 * KIB,
  tools_repetitive_dive: 64 * KIB,
  consumption_calculate: 256 * KIB,
  consumption_turn_pressure: 256 * KIB,
  icd_check_switch: 64 * KIB,
  analyze_adherence: 8 * MIB,
} as const satisfies Record<EngineCommandName, number>;

const PLANNING = new Set<EngineCommandName>(["plan_dive", "plan_ccr_bailout", "plan_scenario_tissues", "check_gas_set"]);

/** The engine's sentence for an argument text past `command`'s bound. */
export function engineRequestTooLarge(command: EngineCommandName): string {
  const bytes = engineRequestBytes[command];
  const size = bytes % MIB === 0 ? `${bytes / MIB} MiB` : `${bytes / KIB} KiB`;
  return PLANNING.has(command)
    ? `This plan is too large to read: its request is more than ${size} of text, far more than any dive needs. Remove levels, gases or earlier dives and plan again.`
    : `This request is too large to read: ${command} takes at most ${size} of text, far more than any of its requests needs. Send a smaller request.`;
}
export type EngineArgs<C extends EngineCommandName> = z.input<(typeof engineCommands)[C]["args"]>;
/** A command's answer as the screens read it: the members its schema names (see `Strict`). */
export type EngineResult<C extends EngineCommandName> = Strict<z.output<(typeof engineCommands)[C]["result"]>>;

export const engineCommandNames = Object.keys(engineCommands) as EngineCommandName[];

export function isEngineCommand(name: string): name is EngineCommandName {
  return Object.hasOwn(engineCommands, name);
}

/** POST /api/engine/{command}: the body is the command's argument object. */
export const ENGINE_PATH_PREFIX = "/api/engine/";
export const engineBodySchema = z.record(z.string(), z.unknown());
