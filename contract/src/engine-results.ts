// The records of the planning commands' answers: a plan result (the answer
// of `plan_dive` and every scenario's `output`), its schedule rows, summary,
// gas ledgers and model analyses, and the entries of the scenario set.
//
// Members the engine writes on every record are required; a member it may
// write as null is nullable. Where the answers checked against the real
// engine do not show a member on every record, it stays optional and the
// views show its absence ("-").

import { z } from "zod";

const loose = <T extends z.core.$ZodLooseShape>(shape: T) => z.looseObject(shape);
const num = z.number();
/** A number the engine may write as null or leave out. */
const optNum = z.number().nullish();
/** A number, or null where there is none (the engine also writes a value that is not finite as null). */
const numOrNull = z.number().nullable();
const optText = z.string().nullish();

export const issueSchema = loose({
  severity: z.enum(["Error", "Warning", "Info"]),
  code: z.string(),
  message: z.string(),
});
export const planIssueSchema = issueSchema.extend({
  timeMin: numOrNull,
  scope: loose({
    kind: z.enum(["primary", "overrun", "lossOfDeco", "contingency", "bailout"]),
    scenarioId: z.string().optional(),
    label: z.string().optional(),
    bailoutAtMin: optNum,
    bailoutDepthM: optNum,
  }),
});

export const compartmentRowSchema = loose({
  compartment: num,
  halfTimeMin: num,
  saturationPercent: num,
  gfPercent: num,
  isLeading: z.boolean(),
  isControlling: z.boolean(),
});

/** The breathing gas at a row's depth. */
export const gasDetailSchema = loose({
  ppN2Bar: optNum,
  ppHeBar: optNum,
  fo2Percent: optNum,
  fn2Percent: optNum,
  fhePercent: optNum,
  densityGl: optNum,
  endM: optNum,
});

export const stepTypeSchema = z.enum(["Descent", "Level", "Stop", "Ascent", "GasSwitch", "SetpointSwitch", "SafetyStop"]);

export const planStepSchema = loose({
  timeMin: num,
  depthM: num,
  ceilingM: num,
  gas: z.string(),
  /** The engine writes null on a row that carries no ppO2 of its own. */
  ppo2: numOrNull,
  mode: z.enum(["OC", "CC"]),
  stepType: stepTypeSchema,
  cnsPercent: num,
  otu: num,
  /** Only on rows that carry a compartment report. */
  tissues: z.array(compartmentRowSchema).optional(),
  gasDetail: gasDetailSchema.nullish(),
  loopMode: z.string().optional(),
  limitUsedPercent: optNum,
});

/** One cylinder's (or gas's) consumption in the summary. */
export const consumptionRowSchema = loose({
  gasId: optText,
  gasIndex: optNum,
  gasIndices: z.array(num).optional(),
  role: optText,
  o2Percent: num,
  hePercent: num,
  volumeLiters: optNum,
  remainingBar: optNum,
  deficitL: optNum,
  deficitBar: optNum,
  openingVolumeL: optNum,
  effectiveSizeL: optNum,
  fillPressureBar: optNum,
  deliveredL: optNum,
  endVolumeL: optNum,
  loopDrawL: optNum,
  loopDrawBar: optNum,
});

/** The gas figures at the end of one level. */
export const levelGasEntrySchema = loose({
  levelIndex: num,
  depthM: optNum,
  runtimeMin: optNum,
  gasName: optText,
  startPressureBar: optNum,
  waypointRemainingBar: optNum,
  gasToNextSwitchBar: optNum,
  reserveBar: optNum,
  minimumGasBar: optNum,
  deficitBar: optNum,
  deficitL: optNum,
  belowTurnPressure: z.boolean().nullish(),
});

export const ledgerPhaseSchema = loose({
  kind: z.string(),
  label: z.string(),
  levelIndex: optNum,
  startDepthM: optNum,
  endDepthM: optNum,
  startTimeMin: optNum,
  endTimeMin: optNum,
  durationMin: optNum,
  sacLPerMin: optNum,
  usedL: optNum,
  usedBar: optNum,
  balanceL: optNum,
  balanceBar: optNum,
  exhausted: z.boolean().optional(),
  belowTurnPressure: z.boolean().nullish(),
  minimumGasBar: optNum,
  minimumGasL: optNum,
  gasToNextSwitchBar: optNum,
});

/** One gas's account over the dive: what it holds, what each phase draws, what is left. */
export const gasLedgerEntrySchema = loose({
  gasId: optText,
  gasIndices: z.array(num).optional(),
  gasName: z.string(),
  o2Percent: num,
  hePercent: num,
  cylinderLabel: optText,
  effectiveSizeL: optNum,
  fillPressureBar: optNum,
  openingVolumeL: optNum,
  phases: z.array(ledgerPhaseSchema).optional(),
  requiredL: optNum,
  deliveredL: optNum,
  closingVolumeL: optNum,
  closingPressureBar: optNum,
  shortfallL: optNum,
  shortfallBar: optNum,
  reserveVolumeL: optNum,
  reservePressureBar: optNum,
  reserveRule: optText,
  marginL: optNum,
  marginBar: optNum,
  verdict: z.string(),
  firstBreathedAtMin: optNum,
  firstBreathedDepthM: optNum,
});

export const ccrGasTermSchema = loose({ kind: z.string(), litresL: num, bar: optNum });

export const ccrOxygenBudgetSchema = loose({
  requiredL: optNum,
  requiredBar: optNum,
  breakdown: loose({ metabolicL: optNum, loopFillL: optNum }).optional(),
  terms: z.array(ccrGasTermSchema).optional(),
  availableL: optNum,
  sufficiency: z.string().optional(),
  metabolicLPerMin: optNum,
});

export const ccrDiluentBudgetSchema = loose({
  gasIndex: optNum,
  gasId: optText,
  gasName: z.string(),
  depthM: optNum,
  offboard: z.boolean().optional(),
  requiredL: optNum,
  requiredBar: optNum,
  breakdown: loose({ descentFillL: optNum, maskClearL: optNum, flushL: optNum, wingL: optNum, suitL: optNum, bufferL: optNum }).optional(),
  terms: z.array(ccrGasTermSchema).optional(),
  availableL: optNum,
  sufficiency: z.string().optional(),
});

/** The rebreather's oxygen and diluent budget. */
export const ccrGasPlanSchema = loose({
  oxygen: ccrOxygenBudgetSchema,
  diluents: z.array(ccrDiluentBudgetSchema),
  loopConfig: loose({ maskClearCount: optNum, diluentFlushCount: optNum }).optional(),
  reserveMultiple: optNum,
});

/** Why a plan has no schedule. */
export const unresolvableSchema = loose({ reason: z.string().optional(), detail: z.string(), depthM: optNum });

export const planResultSummarySchema = loose({
  maxDepthM: num,
  totalRuntimeMin: num,
  ttsMin: num,
  firstStopDepthM: numOrNull,
  cnsPercent: num,
  otu: num,
  gasConsumption: z.array(consumptionRowSchema),
  levelGasLedger: z.array(levelGasEntrySchema),
  gasLedger: z.array(gasLedgerEntrySchema),
  ccrGasPlan: ccrGasPlanSchema.nullish(),
  unresolvable: unresolvableSchema.nullish(),
});

// The hybrid planners' frontier and the models' ceilings along the dive.

export const hybridStopSchema = loose({
  depthM: optNum,
  durationS: optNum,
  controllingModel: optText,
  gasLabel: optText,
  /** The two models' ceilings on arrival at the stop. */
  buhlmannCeilingBeforeM: optNum,
  thalmannCeilingBeforeM: optNum,
  bhlCeilingM: optNum,
  thalCeilingM: optNum,
});

export const frontierScheduleSchema = loose({
  label: z.string(),
  lambda: optNum,
  totalRuntimeS: optNum,
  totalDecoS: optNum,
  hybridRisk: optNum,
  stops: z.array(hybridStopSchema).optional(),
});

export const ceilingPointSchema = loose({
  timeMin: num,
  depthM: num,
  bhlCeilingM: optNum,
  thalCeilingM: optNum,
  divergenceM: optNum,
});

export const hybridOutputSchema = loose({
  frontier: z.array(frontierScheduleSchema).optional(),
  selectedLabel: optText,
  buhlmannFinalRisk: optNum,
  thalmannFinalRisk: optNum,
  maxModelDisagreementM: optNum,
  meanModelDisagreementM: optNum,
  fractionBuhlmannControlled: optNum,
  fractionThalmannControlled: optNum,
  fallbackUsed: z.boolean().optional(),
  fallbackReason: optText,
  solverStats: loose({ labelsCreated: optNum, labelsPruned: optNum, runtimeMs: optNum, timeoutHit: z.boolean().optional() }).nullish(),
  timeline: z.array(ceilingPointSchema).optional(),
});

/** The gradient factors fitted to the Thalmann schedule, and that schedule. */
export const gfSolverOutputSchema = loose({
  fittedGfLow: optNum,
  fittedGfHigh: optNum,
  rawGfLow: optNum,
  rawGfHigh: optNum,
  rmseGfError: optNum,
  samplesUsed: optNum,
  samplesDiscarded: optNum,
  thalmannSteps: z.array(planStepSchema).optional(),
  thalmannVariant: optText,
  maxDivergenceM: optNum,
  ttsDifferenceMin: optNum,
  searchFitness: optNum,
  timeline: z.array(ceilingPointSchema).optional(),
});

/** One dive of a repetitive series. */
export const seriesLegSchema = loose({
  index: num,
  isPlannedDive: z.boolean().optional(),
  startOffsetMin: optNum,
  runtimeMin: optNum,
  maxDepthM: optNum,
  surfaceIntervalMin: optNum,
  entryMaxInertBar: optNum,
  surfaceEquilibriumInertBar: optNum,
  entryCnsPercent: optNum,
});

export const seriesSchema = loose({
  legs: z.array(seriesLegSchema).optional(),
  seriesOtu: optNum,
  longestSurfaceIntervalMin: optNum,
});

/** The plan result of `plan_dive` (and of every scenario's `output`). */
export const planResultSchema = loose({
  steps: z.array(planStepSchema),
  summary: planResultSummarySchema,
  warnings: z.array(planIssueSchema),
  // Members a plan has only when they apply are left out of the answer.
  hybridOutput: hybridOutputSchema.optional(),
  gfSolverOutput: gfSolverOutputSchema.optional(),
  series: seriesSchema.optional(),
  levelTimes: z.unknown().optional(),
});

// The scenario set: bail-outs, lost gases, overruns and oxygen failures,
// each with its own plan result.

export const scenarioEntrySchema = loose({
  id: z.string(),
  label: z.string(),
  output: planResultSchema,
  bailoutAtMin: optNum,
  bailoutDepthM: optNum,
  loopAssumedToM: optNum,
  /** The cylinders the scenario carries (bailouts and lost gases). */
  gasIndices: z.array(num).optional(),
  lostGasIndices: z.array(num).optional(),
});

export const overrunEntrySchema = scenarioEntrySchema.extend({
  extraTimeMin: optNum,
  extraDepthM: optNum,
  bailouts: z.array(scenarioEntrySchema).optional(),
  lossOfDeco: z.array(scenarioEntrySchema).optional(),
});

/** One gas's requirement after an oxygen failure: a span or a bound where the engine cannot be exact. */
export const contingencyGasFigureSchema = loose({
  gas: z.string(),
  confidence: z.string().optional(),
  volumeLiters: optNum,
  volumeLowL: optNum,
  volumeHighL: optNum,
  verdict: z.string().optional(),
});

/** An oxygen-failure plan: the dive after the oxygen supply fails at a planned point. */
export const contingencyEntrySchema = scenarioEntrySchema.extend({
  atMin: optNum,
  atDepthM: optNum,
  detail: loose({ gasFigures: z.array(contingencyGasFigureSchema).optional() }).nullish(),
});

/** The answer of `plan_ccr_bailout`. */
export const scenarioSetSchema = loose({
  bailoutAtMin: num,
  bailoutDepthM: num,
  scenarios: z.array(scenarioEntrySchema),
  lossOfDeco: z.array(scenarioEntrySchema),
  overruns: z.array(overrunEntrySchema),
  contingencies: z.array(contingencyEntrySchema),
  worstDecoScenarioId: z.string().nullable(),
  worstGasScenarioId: z.string().nullable(),
  warnings: z.array(planIssueSchema),
});

/**
 * A record as the views read it: the members its schema names, without the
 * open rest a loose schema lets through, so a view that reads a member the
 * engine no longer writes does not compile.
 */
export type Strict<T> = T extends readonly (infer E)[]
  ? Strict<E>[]
  : T extends object
    ? { [K in keyof T as string extends K ? never : K]: Strict<T[K]> }
    : T;

type View<S extends z.ZodType> = Strict<z.output<S>>;

export type Issue = View<typeof issueSchema>;
export type PlanIssue = View<typeof planIssueSchema>;
export type IssueScope = PlanIssue["scope"];
export type StepType = z.output<typeof stepTypeSchema>;
export type CompartmentRow = View<typeof compartmentRowSchema>;
export type GasDetail = View<typeof gasDetailSchema>;
export type PlanStep = View<typeof planStepSchema>;
export type ConsumptionRow = View<typeof consumptionRowSchema>;
export type LevelGasEntry = View<typeof levelGasEntrySchema>;
export type LedgerPhase = View<typeof ledgerPhaseSchema>;
export type GasLedgerEntry = View<typeof gasLedgerEntrySchema>;
export type CcrGasTerm = View<typeof ccrGasTermSchema>;
export type CcrOxygenBudget = View<typeof ccrOxygenBudgetSchema>;
export type CcrDiluentBudget = View<typeof ccrDiluentBudgetSchema>;
export type CcrGasPlan = View<typeof ccrGasPlanSchema>;
export type Unresolvable = View<typeof unresolvableSchema>;
export type PlanSummary = View<typeof planResultSummarySchema>;
export type HybridStop = View<typeof hybridStopSchema>;
export type FrontierSchedule = View<typeof frontierScheduleSchema>;
export type CeilingPoint = View<typeof ceilingPointSchema>;
export type HybridOutput = View<typeof hybridOutputSchema>;
export type GfSolverOutput = View<typeof gfSolverOutputSchema>;
export type SeriesLeg = View<typeof seriesLegSchema>;
export type Series = View<typeof seriesSchema>;
export type PlanResult = View<typeof planResultSchema>;
export type ScenarioEntry = View<typeof scenarioEntrySchema>;
export type OverrunEntry = View<typeof overrunEntrySchema>;
export type ContingencyGasFigure = View<typeof contingencyGasFigureSchema>;
export type ContingencyEntry = View<typeof contingencyEntrySchema>;
export type ScenarioSet = View<typeof scenarioSetSchema>;
