// The blending calculator of a planner gas card: its argument object, when
// its "Next →" opens, and the names it gives mixes and supply gases.

import type { EngineArgs, EngineResult } from "@quorvane/contract";
import { isNum } from "../kit/ui/figures";

export interface SourceCylinder {
  sizeL: number;
  pressureBar: number;
}

export type SupplyGas = "oxygen" | "helium" | "topUp";
export const SUPPLY_GASES: readonly { key: SupplyGas; label: string }[] = [
  { key: "oxygen", label: "Oxygen" },
  { key: "helium", label: "Helium" },
  { key: "topUp", label: "Air Top-up" },
];
export const MAX_SOURCES = 2;

export interface BlendConditions {
  currentO2: number;
  currentHe: number;
  currentBar: number;
  targetO2: number;
  targetHe: number;
  targetBar: number;
  decant: boolean;
  targetSizeL: number;
  sources: Record<SupplyGas, SourceCylinder[]>;
}

export function initialConditions(gas: { o2: number; he: number; workingPressureBar?: number | null }): BlendConditions {
  return {
    currentO2: 21,
    currentHe: 0,
    currentBar: 50,
    targetO2: gas.o2,
    targetHe: gas.he,
    targetBar: isNum(gas.workingPressureBar) && gas.workingPressureBar > 0 ? gas.workingPressureBar : 232,
    decant: false,
    targetSizeL: 12,
    sources: { oxygen: [], helium: [], topUp: [] },
  };
}

const usable = (list: SourceCylinder[]) => list.filter((s) => s.sizeL > 0 && s.pressureBar > 0);

/** The argument object: `supply` only while decanting, with the sources that hold gas. */
export function blendArgs(c: BlendConditions): EngineArgs<"calculate_gas_blend"> {
  const input: EngineArgs<"calculate_gas_blend">["input"] = {
    current: { o2Percent: c.currentO2, hePercent: c.currentHe, pressureBar: c.currentBar },
    target: { o2Percent: c.targetO2, hePercent: c.targetHe },
    targetPressureBar: c.targetBar,
  };
  if (c.decant)
    input.supply = {
      targetSizeL: c.targetSizeL,
      oxygenSources: usable(c.sources.oxygen),
      heliumSources: usable(c.sources.helium),
      topUpSources: usable(c.sources.topUp),
    };
  return { input };
}

/** The blend plan, its fill steps with their decanting, and what the bank holds afterwards. */
export type BlendPlan = EngineResult<"calculate_gas_blend">;
export type BlendStep = BlendPlan["steps"][number];
export type DecantStage = NonNullable<BlendStep["decant"]>["stages"][number];
export type SourceLeft = NonNullable<BlendPlan["supplyReport"]>["remaining"][number];

export interface Readiness {
  ready: boolean;
  text: string;
}

/** The line above "Next →", and whether it opens. */
export function readiness(c: BlendConditions, plan: BlendPlan | null, error: string | null): Readiness {
  if (c.currentBar >= c.targetBar) return { ready: false, text: "Current pressure must be less than target pressure" };
  if (error) return { ready: false, text: error };
  if (!plan) return { ready: false, text: "Calculating…" };
  if (plan.isValid) return { ready: true, text: "Ready to calculate blending requirements" };
  return { ready: false, text: plan.warnings?.[0]?.message ?? "Current pressure must be less than target pressure" };
}

/** "TMX 18/45", "Air", "O₂" or "Nitrox 32". */
export function blendMixName(o2: number, he: number): string {
  const o = Math.round(o2);
  const h = Math.round(he);
  if (h > 0) return `TMX ${o}/${h}`;
  if (o === 100) return "O₂";
  return o === 21 ? "Air" : `Nitrox ${o}`;
}

const ADDED: Record<string, string> = { "Add Oxygen": "Oxygen", "Add Helium": "Helium", "Add Air": "Air" };
/** The gas a step adds, from its action. */
export const addedGas = (action: string) => ADDED[action] ?? action.replace(/^Add /, "");

const SUPPLY_NAMES: Record<string, string> = { Oxygen: "Oxygen", Helium: "Helium", TopUp: "Air Top-up" };
export const supplyName = (gas: string) => SUPPLY_NAMES[gas] ?? gas;
