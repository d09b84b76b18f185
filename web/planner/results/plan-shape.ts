// The parts of a plan record that the result views show beside a result:
// its levels, gases and settings. Every member is optional here, so any
// stored plan (old records included) can be shown.

export interface LevelView {
  id?: number;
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

export interface GasMixView {
  id?: number;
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
  enabled?: boolean;
  cnsTriggerPercent?: number | null;
  runtimeTriggerMin?: number | null;
  decoIntervalMin?: number | null;
  breakDurationMin?: number | null;
  breakGasIndex?: number | null;
  breakSetpointBar?: number | null;
  breakOn?: string | null;
}

export interface IcdConfigView {
  checkN2FractionIncrease?: boolean;
  maxN2FractionIncrease?: number;
  checkHeFractionDecrease?: boolean;
  maxHeFractionDecrease?: number;
  checkPpn2Increase?: boolean;
  maxPpn2Increase?: number;
  checkPpheDecrease?: boolean;
  maxPpheDecrease?: number;
  checkCeilingSwitch?: boolean;
  checkEadConsistency?: boolean;
  eadToleranceM?: number;
  minDepthM?: number | null;
}

export interface SettingsView {
  algorithm?: string;
  thalmannVariant?: string | null;
  gfLow?: number;
  gfHigh?: number;
  gfSolverManual?: boolean;
  firstStopPolicy?: string;
  hybridBuhlmannWeight?: number | null;
  hybridCeilingPolicy?: string | null;
  ccrMode?: boolean;
  waterType?: string;
  altitude?: number;
  minStopTimeSec?: number;
  stopIncrementM?: number;
  lastStopDepthM?: number;
  descentSegments?: DescentSegmentView[];
  ascentRates?: { maxDepthToFirstStop?: number; betweenStops?: number; lastStopToSurface?: number };
  workingSacLPerMin?: number;
  decoSacLPerMin?: number;
  ccrDescentSetpoint?: number;
  ccrWorkingSetpoint?: number;
  ccrDecoSetpoint?: number;
  ccrCustomSetpoints?: { depthM: number; ppo2Bar: number }[];
  ccrBailoutWorkingSacLPerMin?: number;
  ccrBailoutDecoSacLPerMin?: number;
  ccrBailoutDecoDelayMin?: number;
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
