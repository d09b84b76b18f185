// The records the result views read: a plan result as the engine answers
// `plan_dive` (and as every scenario's `output`), the scenario set, and the
// parts of the plan record the views show beside it. Members are typed as the
// engine writes them; a member it may leave out or write as null is optional
// here, and every view treats a missing number as "-".

import type { PlanResult as ContractPlanResult } from "@quorvane/contract";

type Num = number | null | undefined;

export type StepType = "Descent" | "Level" | "Stop" | "Ascent" | "GasSwitch" | "SetpointSwitch" | "SafetyStop";

export interface GasDetail {
  ppN2Bar: Num;
  ppHeBar: Num;
  fo2Percent: Num;
  fn2Percent: Num;
  fhePercent: Num;
  densityGl: Num;
  endM: Num;
}

export interface CompartmentRow {
  compartment: number;
  halfTimeMin: number;
  saturationPercent: number;
  gfPercent: number;
  isLeading: boolean;
  isControlling: boolean;
}

/** One schedule row of a plan result. */
export interface PlanStep {
  timeMin: number;
  depthM: number;
  ceilingM: Num;
  gas: string;
  ppo2: Num;
  mode: string;
  stepType: string;
  cnsPercent: Num;
  otu: Num;
  tissues?: CompartmentRow[];
  gasDetail?: GasDetail | null;
  loopMode?: string;
  limitUsedPercent?: Num;
}

export type Severity = "Error" | "Warning" | "Info";

export interface IssueScope {
  kind: string;
  scenarioId?: string;
  label?: string;
  bailoutAtMin?: Num;
  bailoutDepthM?: Num;
}

/** A planner issue: a plan warning with its time and scenario. */
export interface PlanIssue {
  severity: string;
  code: string;
  message: string;
  timeMin?: Num;
  scope?: IssueScope | null;
}

/** A warning of the gas tools (no time, no scope). */
export interface GasWarning {
  severity: string;
  code: string;
  message: string;
}

export interface ConsumptionRow {
  gasId?: string | null;
  gasIndex?: Num;
  gasIndices?: number[];
  role?: string | null;
  o2Percent: number;
  hePercent: number;
  volumeLiters?: Num;
  remainingBar?: Num;
  deficitL?: Num;
  deficitBar?: Num;
  openingVolumeL?: Num;
  effectiveSizeL?: Num;
  fillPressureBar?: Num;
  deliveredL?: Num;
  endVolumeL?: Num;
  loopDrawL?: Num;
  loopDrawBar?: Num;
}

export interface LevelGasEntry {
  levelIndex: number;
  depthM?: Num;
  runtimeMin?: Num;
  gasName?: string | null;
  startPressureBar?: Num;
  waypointRemainingBar?: Num;
  gasToNextSwitchBar?: Num;
  reserveBar?: Num;
  minimumGasBar?: Num;
  deficitBar?: Num;
  deficitL?: Num;
  belowTurnPressure?: boolean | null;
}

export interface LedgerPhase {
  kind: string;
  label: string;
  levelIndex?: Num;
  startDepthM?: Num;
  endDepthM?: Num;
  startTimeMin?: Num;
  endTimeMin?: Num;
  durationMin?: Num;
  sacLPerMin?: Num;
  usedL?: Num;
  usedBar?: Num;
  balanceL?: Num;
  balanceBar?: Num;
  exhausted?: boolean;
  belowTurnPressure?: boolean | null;
  minimumGasBar?: Num;
  minimumGasL?: Num;
  gasToNextSwitchBar?: Num;
}

export type GasVerdict = "Ok" | "IntoReserve" | "Short" | "Unknown";

export interface GasLedgerEntry {
  gasId?: string | null;
  gasIndices?: number[];
  gasName: string;
  o2Percent: number;
  hePercent: number;
  cylinderLabel?: string | null;
  effectiveSizeL?: Num;
  fillPressureBar?: Num;
  openingVolumeL?: Num;
  phases?: LedgerPhase[];
  requiredL?: Num;
  deliveredL?: Num;
  closingVolumeL?: Num;
  closingPressureBar?: Num;
  shortfallL?: Num;
  shortfallBar?: Num;
  reserveVolumeL?: Num;
  reservePressureBar?: Num;
  reserveRule?: string | null;
  marginL?: Num;
  marginBar?: Num;
  verdict: string;
  firstBreathedAtMin?: Num;
  firstBreathedDepthM?: Num;
}

export interface CcrGasTerm {
  kind: string;
  litresL: number;
  bar?: Num;
}

export interface CcrOxygenBudget {
  requiredL?: Num;
  requiredBar?: Num;
  breakdown?: { metabolicL?: Num; loopFillL?: Num };
  terms?: CcrGasTerm[];
  availableL?: Num;
  sufficiency?: string;
  metabolicLPerMin?: Num;
}

export interface CcrDiluentBudget {
  gasIndex?: Num;
  gasId?: string | null;
  gasName: string;
  depthM?: Num;
  offboard?: boolean;
  requiredL?: Num;
  requiredBar?: Num;
  breakdown?: { descentFillL?: Num; maskClearL?: Num; flushL?: Num; wingL?: Num; suitL?: Num; bufferL?: Num };
  terms?: CcrGasTerm[];
  availableL?: Num;
  sufficiency?: string;
}

export interface CcrGasPlan {
  oxygen: CcrOxygenBudget;
  diluents: CcrDiluentBudget[];
  loopConfig?: { maskClearCount?: Num; diluentFlushCount?: Num };
  reserveMultiple?: Num;
}

export interface Unresolvable {
  reason?: string;
  detail: string;
  depthM?: Num;
}

export interface PlanSummary {
  maxDepthM: Num;
  totalRuntimeMin: Num;
  ttsMin: Num;
  firstStopDepthM: Num;
  cnsPercent: Num;
  otu: Num;
  gasConsumption?: ConsumptionRow[];
  levelGasLedger?: LevelGasEntry[];
  gasLedger?: GasLedgerEntry[];
  ccrGasPlan?: CcrGasPlan | null;
  unresolvable?: Unresolvable | null;
}

/** A plan result as the views read it. */
export interface PlanOutput {
  steps: PlanStep[];
  summary: PlanSummary | null;
  warnings: PlanIssue[];
}

/** The whole `plan_dive` answer. */
export interface PlanDiveResult extends PlanOutput {
  summary: PlanSummary;
  hybridOutput?: unknown;
  gfSolverOutput?: GfSolverOutput | null;
  series?: unknown;
}

export interface GfSolverOutput {
  fittedGfLow?: Num;
  fittedGfHigh?: Num;
}

export interface ScenarioEntry {
  id: string;
  label: string;
  output: PlanOutput;
  bailoutAtMin?: Num;
  bailoutDepthM?: Num;
  loopAssumedToM?: Num;
  lostGasIndices?: number[];
}

export interface OverrunEntry extends ScenarioEntry {
  extraTimeMin?: Num;
  extraDepthM?: Num;
  bailouts?: ScenarioEntry[];
  lossOfDeco?: ScenarioEntry[];
}

/** The answer of `plan_ccr_bailout` as the views read it. */
export interface ScenarioSet {
  scenarios?: ScenarioEntry[];
  lossOfDeco?: ScenarioEntry[];
  overruns?: OverrunEntry[];
  contingencies?: ContingencyEntry[];
  worstDecoScenarioId?: string | null;
  worstGasScenarioId?: string | null;
  warnings?: PlanIssue[];
}

/** One gas's requirement after an oxygen failure: a span or a bound where the engine cannot be exact. */
export interface ContingencyGasFigure {
  gas: string;
  confidence?: string;
  volumeLiters?: Num;
  volumeLowL?: Num;
  volumeHighL?: Num;
  verdict?: string;
}

/** An oxygen-failure plan: the dive after the oxygen supply fails at a planned point. */
export interface ContingencyEntry extends ScenarioEntry {
  atMin?: Num;
  atDepthM?: Num;
  detail?: { gasFigures?: ContingencyGasFigure[] } | null;
}

/**
 * The engine's `plan_dive` answer as the views read it. The contract checks
 * only the members every reader relies on; the gas records are the engine's
 * own, written as the types above say.
 */
export const asPlanDiveResult = (answer: ContractPlanResult): PlanDiveResult => answer as unknown as PlanDiveResult;
