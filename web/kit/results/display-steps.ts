// Display steps: the schedule rows of a plan result in the form the views
// draw and tabulate.

import { isNum } from "../ui/figures";
import type { GasDetail, PlanStep } from "./types";

export type DisplayType = "descent" | "level" | "stop" | "ascent" | "setpointSwitch";
export type SwitchKind = "gas" | "diluent" | "setpoint";

export interface DisplayStep {
  time: number;
  depth: number;
  ceiling: number | null;
  gas: string;
  /** ppO₂ with 2 decimals; absent when the row has none. */
  ppO2?: string;
  gasDetail?: GasDetail | null;
  cnsPercent: number | null;
  otu: number | null;
  mode: "CC" | "OC";
  type: DisplayType;
  switchKind?: SwitchKind;
}

const TYPES: Record<string, DisplayType> = {
  Descent: "descent",
  Level: "level",
  Stop: "stop",
  Ascent: "ascent",
  GasSwitch: "level",
  SetpointSwitch: "setpointSwitch",
};

/** The members of a schedule row the display reads: a team member's rows carry no gas detail or exposure. */
export type StepSource = Pick<PlanStep, "timeMin" | "depthM" | "ceilingM" | "gas" | "ppo2" | "mode" | "stepType"> &
  Partial<Pick<PlanStep, "gasDetail" | "cnsPercent" | "otu">>;

export function toDisplayStep(step: StepSource): DisplayStep {
  const mode = step.mode === "CC" ? "CC" : "OC";
  const out: DisplayStep = {
    time: step.timeMin,
    depth: step.depthM,
    ceiling: isNum(step.ceilingM) ? step.ceilingM : null,
    gas: step.gas,
    gasDetail: step.gasDetail ?? null,
    cnsPercent: isNum(step.cnsPercent) ? step.cnsPercent : null,
    otu: isNum(step.otu) ? step.otu : null,
    mode,
    type: TYPES[step.stepType] ?? "level",
  };
  if (isNum(step.ppo2)) out.ppO2 = step.ppo2.toFixed(2);
  if (step.stepType === "GasSwitch") out.switchKind = mode === "CC" ? "diluent" : "gas";
  else if (step.stepType === "SetpointSwitch") out.switchKind = "setpoint";
  return out;
}

export const toDisplaySteps = (steps: readonly PlanStep[]): DisplayStep[] => steps.map(toDisplayStep);

/** The mix a gas label names ("air", "100%", "50%", "18/45"), or null for any other text. */
export function mixOfLabel(label: string): { o2: number; he: number } | null {
  const t = label.trim().toLowerCase();
  if (t === "air") return { o2: 21, he: 0 };
  const tx = /^(\d+(?:\.\d+)?)\/(\d+(?:\.\d+)?)$/.exec(t);
  if (tx) return { o2: Number(tx[1]), he: Number(tx[2]) };
  const nx = /^(\d+(?:\.\d+)?)%$/.exec(t);
  if (nx) return { o2: Number(nx[1]), he: 0 };
  return null;
}

/** The plan gas of the mix a schedule label names: the first of the same rounded O₂ and He. */
export function planGasOfLabel<G extends { o2: number; he: number }>(gases: readonly G[], label: string): G | undefined {
  const mix = mixOfLabel(label);
  if (!mix) return undefined;
  return gases.find((g) => Math.round(g.o2) === Math.round(mix.o2) && Math.round(g.he) === Math.round(mix.he));
}

/** A schedule label as the diver named that gas in the plan, else the label itself. */
export function gasNameOfLabel(gases: readonly { o2: number; he: number; name?: string | null }[], label: string): string {
  return planGasOfLabel(gases, label)?.name?.trim() || label;
}

/** The label of a mix: "{O₂}/{He}" with helium, "air", "100%", else "{O₂}%". */
export function gasLabel(o2: number, he: number): string {
  const o = Math.round(o2);
  const h = Math.round(he);
  if (h > 0) return `${o}/${h}`;
  if (o === 21) return "air";
  if (o === 100) return "100%";
  return `${o}%`;
}
