// The plan's settings as labelled groups: shown by the Settings view, by
// Finalize and in the plan report, so all three word them alike.

import type { PlannerSettings } from "@quorvane/contract";
import { airBreakOnLoop, decoModelOf, isHybrid, labelWithSet } from "@quorvane/contract";
import { builtInSettings, computedSettings } from "@quorvane/contract";
import { DASH, isNum, setting, typedDepth } from "../../kit/ui/figures";
import type { GasMixView, LevelView, SettingsView } from "./plan-shape";
import type { GfSolverOutput } from "../../kit/results/types";

export interface SettingRow {
  label: string;
  value: string;
}
export interface SettingsGroup {
  title: string;
  rows: SettingRow[];
}

const THALMANN_SETS: Record<string, string> = {
  VVal79: "VVal-79",
  XValHe9023: "XVal-He-9_023",
  XValHe9040: "XVal-He-9_040",
  XValHe9050: "XVal-He-9_050",
  XValHe8023: "XVal-He-8_023",
  XValHe8040: "XVal-He-8_040",
  XValHe8050: "XVal-He-8_050",
};

/** The parameter set's name, "VVal-79" when none is set. */
export function thalmannSetName(variant: string | null | undefined): string {
  if (!variant) return "VVal-79";
  return THALMANN_SETS[variant] ?? variant;
}

export function algorithmLabel(algorithm: string | null | undefined, variant?: string | null): string {
  const label = decoModelOf(algorithm)?.labels.settings;
  return label === undefined ? "Legacy model" : labelWithSet(label, thalmannSetName(variant));
}

const CEILING_POLICIES: Record<string, string> = {
  "max-ceiling": "Max ceiling",
  "buhlmann-only": "Bühlmann only",
  "thalmann-only": "Thalmann only",
  "weighted-risk": "Weighted risk",
};

const unit = (x: unknown, u: string) => (isNum(x) ? `${setting(x)}${u}` : DASH);
const capitalised = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
const onOff = (on: boolean | null | undefined) => (on === false ? "Disabled" : "Enabled");

/** "{n} min" for whole minutes, else "{n} sec". */
export function stopTimeText(seconds: unknown): string {
  if (!isNum(seconds)) return DASH;
  return seconds % 60 === 0 ? `${setting(seconds / 60)} min` : `${setting(seconds)} sec`;
}


export function settingsGroups(
  stored: SettingsView,
  gases: readonly GasMixView[],
  gfSolverOutput?: GfSolverOutput | null,
): SettingsGroup[] {
  // The values the plan is computed with, also where the record lacks a key.
  const config = computedSettings(stored as PlannerSettings) as SettingsView;
  const algorithm = config.algorithm ?? "buhlmann";
  const model = decoModelOf(algorithm);
  const hybrid = isHybrid(model);
  const solver = model?.planner === "GfSolver";
  const rebreather = config.ccrMode === true;

  const algo: SettingRow[] = [{ label: "Algorithm", value: algorithmLabel(algorithm, config.thalmannVariant) }];
  if (model?.planner === "Thalmann") algo.push({ label: "Thalmann Variant", value: thalmannSetName(config.thalmannVariant) });
  if (hybrid) {
    algo.push({ label: "Hybrid Bühlmann Weight", value: setting(config.hybridBuhlmannWeight ?? 0.5) });
    const policy = config.hybridCeilingPolicy ?? "max-ceiling";
    algo.push({ label: "Hybrid Ceiling Policy", value: CEILING_POLICIES[policy] ?? policy });
  }
  algo.push({ label: "First Stop Policy", value: capitalised(config.firstStopPolicy ?? "committed") });
  if (solver) algo.push({ label: "GF Solver Mode", value: config.gfSolverManual ? "Manual" : "Auto-fit" });
  algo.push({ label: "GF Low/High", value: `${setting(config.gfLow)}/${setting(config.gfHigh)}` });
  if (gfSolverOutput && isNum(gfSolverOutput.fittedGfLow) && isNum(gfSolverOutput.fittedGfHigh)) {
    algo.push({ label: "Fitted GF", value: `${Math.round(gfSolverOutput.fittedGfLow * 100)}%/${Math.round(gfSolverOutput.fittedGfHigh * 100)}%` });
  }

  const environment: SettingRow[] = [
    { label: "Water Type", value: config.waterType === "fresh" ? "Fresh water" : "Salt water" },
    { label: "Altitude", value: unit(config.altitude, " m") },
  ];

  const discipline: SettingRow[] = [
    { label: "Stop Increment", value: unit(config.stopIncrementM, " m") },
    { label: "Last Stop Depth", value: unit(config.lastStopDepthM, " m") },
    { label: "Minimum Stop Time", value: stopTimeText(config.minStopTimeSec) },
  ];

  const rates: SettingRow[] = (config.descentSegments ?? []).map((s, i) => ({
    label: `Descent Segment ${i + 1} (${isNum(s.toDepthM) ? `${setting(s.toDepthM)} m` : "to max depth"})`,
    value: unit(s.rateMPerMin, " m/min"),
  }));
  const a = config.ascentRates ?? {};
  rates.push(
    { label: "Ascent · Max Depth to First Stop", value: unit(a.maxDepthToFirstStop, " m/min") },
    { label: "Ascent · Between Stops", value: unit(a.betweenStops, " m/min") },
    { label: "Ascent · Last Stop to Surface", value: unit(a.lastStopToSurface, " m/min") },
  );

  const sac: SettingRow[] = [
    { label: "Working SAC", value: unit(config.workingSacLPerMin, " L/min") },
    { label: "Deco SAC", value: unit(config.decoSacLPerMin, " L/min") },
  ];

  let ccr: SettingRow[];
  if (rebreather) {
    ccr = [
      { label: "Descent Setpoint", value: unit(config.ccrDescentSetpoint, " bar") },
      { label: "Working Setpoint", value: unit(config.ccrWorkingSetpoint, " bar") },
      { label: "Deco Setpoint", value: unit(config.ccrDecoSetpoint, " bar") },
    ];
    const custom = [...(config.ccrCustomSetpoints ?? [])].sort((x, y) => x.depthM - y.depthM);
    if (custom.length === 0) ccr.push({ label: "Custom Setpoints", value: "None" });
    for (const c of custom) ccr.push({ label: `Custom Setpoint @ ${setting(c.depthM)} m`, value: unit(c.ppo2Bar, " bar") });
    ccr.push(
      { label: "Bailout Working SAC", value: unit(config.ccrBailoutWorkingSacLPerMin, " L/min") },
      { label: "Bailout Deco SAC", value: unit(config.ccrBailoutDecoSacLPerMin, " L/min") },
      { label: "Bailout Settling Window", value: unit(config.ccrBailoutDecoDelayMin, " min") },
      { label: "Scrubber Duration", value: isNum(config.scrubberDurationMin) && config.scrubberDurationMin > 0 ? unit(config.scrubberDurationMin, " min") : "Off" },
    );
  } else {
    ccr = [{ label: "CCR Mode", value: "Off" }];
  }

  const icd = { ...builtInSettings().icdConfig, ...(config.icdConfig ?? {}) };
  const check = (on: boolean | null | undefined, limit: unknown) => `${onOff(on)} (max ${setting(limit)})`;
  const icdRows: SettingRow[] = [
    { label: "Minimum Dive Depth", value: isNum(icd.minDepthM) && icd.minDepthM > 0 ? `${setting(icd.minDepthM)} m` : "Every switch" },
    { label: "N₂ Fraction Increase", value: check(icd.checkN2FractionIncrease, icd.maxN2FractionIncrease) },
    { label: "He Fraction Decrease", value: check(icd.checkHeFractionDecrease, icd.maxHeFractionDecrease) },
    { label: "ppN₂ Increase", value: check(icd.checkPpn2Increase, icd.maxPpn2Increase) },
    { label: "ppHe Decrease", value: check(icd.checkPpheDecrease, icd.maxPpheDecrease) },
    { label: "Ceiling Switch Check", value: onOff(icd.checkCeilingSwitch) },
    { label: "EAD Consistency Check", value: `${onOff(icd.checkEadConsistency)} (tolerance ${setting(icd.eadToleranceM)} m)` },
  ];

  const breaks = config.airBreaks;
  let breakRows: SettingRow[];
  if (!breaks?.enabled) {
    breakRows = [{ label: "Air Breaks", value: "Disabled" }];
  } else {
    breakRows = [
      { label: "CNS Trigger", value: isNum(breaks.cnsTriggerPercent) ? `${setting(breaks.cnsTriggerPercent)}%` : "Off" },
      { label: "Runtime Trigger", value: isNum(breaks.runtimeTriggerMin) ? `${setting(breaks.runtimeTriggerMin)} min` : "Off" },
      { label: "Deco Interval", value: unit(breaks.decoIntervalMin, " min") },
      { label: "Break Duration", value: unit(breaks.breakDurationMin, " min") },
    ];
    if (airBreakOnLoop(config as PlannerSettings)) {
      breakRows.push({ label: "Break On", value: "Rebreather" }, { label: "Break Setpoint", value: unit(breaks.breakSetpointBar, " bar") });
    } else if (rebreather) {
      const gas = isNum(breaks.breakGasIndex) ? gases[breaks.breakGasIndex] : undefined;
      breakRows.push({ label: "Break On", value: "Open circuit" }, { label: "Break Gas", value: gas?.name || DASH });
    }
  }

  return [
    { title: "Algorithm", rows: algo },
    { title: "Environment", rows: environment },
    { title: "Decompression Discipline", rows: discipline },
    { title: "Descent & Ascent Rates", rows: rates },
    { title: "Gas Consumption Rates", rows: sac },
    { title: "CCR", rows: ccr },
    { title: "ICD Checks", rows: icdRows },
    { title: "Air Breaks", rows: breakRows },
  ];
}

// The Settings view's tables, as the report prints them too.

export const LEVEL_COLUMNS = ["Depth", "Bottom Time", "Label"] as const;

/** The "Dive Levels" rows: depth as typed, bottom time and label. */
export function levelRows(levels: readonly LevelView[]): string[][] {
  return levels.map((l) => [typedDepth(l.depth), isNum(l.bottomTime) ? `${setting(l.bottomTime)} min` : DASH, l.label || DASH]);
}

export const GAS_MIX_COLUMNS = ["Name", "O₂%", "He%", "Use", "Switch Depth", "Cylinders", "Working Pressure"] as const;

/** The "Gas Mixes" rows: each gas by the name the diver gave it, with its mix, use and cylinders. */
export function gasMixRows(gases: readonly GasMixView[]): string[][] {
  return gases.map((g) => {
    const c = g.cylinders;
    const cylinders = c && isNum(c.sizeL) ? `${isNum(c.count) && c.count > 1 ? `${c.count}× ` : ""}${setting(c.sizeL)} L` : DASH;
    return [g.name || DASH, setting(g.o2), setting(g.he), g.useType || DASH, typedDepth(g.switchDepth), cylinders, c && isNum(c.workingPressureBar) ? `${setting(c.workingPressureBar)} bar` : DASH];
  });
}
