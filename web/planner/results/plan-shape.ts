import type { GasLimitSource, PlanRecord } from "@quorvane/contract";

// The parts of a plan record that the result views show beside a result:
// its levels, gases and settings. Every member is optional here, so any
// stored plan (old records included) can be shown.

export interface LevelView {
  id?: number | null;
  depth?: number | null;
  bottomTime?: number | null;
  label?: string | null;
}

export interface CylindersView {
  sizeL?: number | null;
  count?: number | null;
  workingPressureBar?: number | null;
  mount?: string | null;
}

/** A plan gas; its circuit limits are read from the members they come from. */
export interface GasMixView extends GasLimitSource {
  id?: number | null;
  name?: string | null;
  o2: number;
  he: number;
  color?: string | null;
  useType?: string | null;
  cylinders?: CylindersView | null;
  switchDepth?: number | null;
  dropDepthM?: number | null;
}

export interface DescentSegmentView {
  toDepthM?: number | null;
  rateMPerMin?: number | null;
}

export interface AirBreaksView {
  enabled?: boolean | null;
  cnsTriggerPercent?: number | null;
  runtimeTriggerMin?: number | null;
  decoIntervalMin?: number | null;
  breakDurationMin?: number | null;
  breakGasIndex?: number | null;
  breakSetpointBar?: number | null;
  breakOn?: string | null;
}

export interface IcdConfigView {
  checkN2FractionIncrease?: boolean | null;
  maxN2FractionIncrease?: number | null;
  checkHeFractionDecrease?: boolean | null;
  maxHeFractionDecrease?: number | null;
  checkPpn2Increase?: boolean | null;
  maxPpn2Increase?: number | null;
  checkPpheDecrease?: boolean | null;
  maxPpheDecrease?: number | null;
  checkCeilingSwitch?: boolean | null;
  checkEadConsistency?: boolean | null;
  eadToleranceM?: number | null;
  minDepthM?: number | null;
}

export interface SettingsView {
  algorithm?: string | null;
  thalmannVariant?: string | null;
  gfLow?: number | null;
  gfHigh?: number | null;
  gfSolverManual?: boolean | null;
  firstStopPolicy?: string | null;
  hybridBuhlmannWeight?: number | null;
  hybridCeilingPolicy?: string | null;
  ccrMode?: boolean | null;
  waterType?: string | null;
  altitude?: number | null;
  minStopTimeSec?: number | null;
  stopIncrementM?: number | null;
  lastStopDepthM?: number | null;
  descentSegments?: DescentSegmentView[] | null;
  ascentRates?: { maxDepthToFirstStop?: number | null; betweenStops?: number | null; lastStopToSurface?: number };
  workingSacLPerMin?: number | null;
  decoSacLPerMin?: number | null;
  ccrDescentSetpoint?: number | null;
  ccrWorkingSetpoint?: number | null;
  ccrDecoSetpoint?: number | null;
  ccrCustomSetpoints?: { depthM: number; ppo2Bar: number }[] | null;
  ccrBailoutWorkingSacLPerMin?: number | null;
  ccrBailoutDecoSacLPerMin?: number | null;
  ccrBailoutDecoDelayMin?: number | null;
  scrubberDurationMin?: number | null;
  airBreaks?: AirBreaksView | null;
  icdConfig?: IcdConfigView | null;
}

/** A plan as the result views read it. */
export interface PlanView {
  meta?: { name?: string | null };
  levels: readonly LevelView[];
  gasMixes: readonly GasMixView[];
  config: SettingsView;
}

// Every stored plan record can be shown.
type Fits<T extends PlanView> = T;
export type _RecordFits = Fits<PlanRecord>;
