// The plans behind the assistant's two plan cards, shared by the service
// (which plans them for the model) and the app (which makes them and shows
// their figures), so that what the model is told, what the card shows and
// what "Open" or "Apply" makes are one plan.
//
// A proposed plan is a new plan with the proposal's levels, gases and
// gradient factors laid over the settings every new plan starts from. A
// variation is the chat's plan with the variation's gradient factors,
// levels and setpoints.

import type { PlanInput } from "./engine";
import { newPlanRecord, type PlanDetails } from "./new-plan";
import type { GasRole, PlannerGasMix, PlannerLevel, PlannerSettings, PlanRecord } from "./plan-record";
import { nextGasColor, nextId } from "./planner-gases";
import type { PlannerDefaults } from "./planner-settings";

const asRecord = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const text = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

/** The roles a proposal may give a gas, and the planner's role each one becomes. */
export const PROPOSAL_ROLES: Readonly<Record<string, GasRole>> = {
  bottom: "Bottom Gas",
  deco: "Deco Gas",
  travel: "Travel Gas",
  ccr_diluent: "Onboard Diluent",
  offboard_diluent: "Offboard Diluent",
  oc_bailout: "OC Bailout",
  diluent_bailout: "Diluent + Bailout",
  ccr_oxygen: "CCR Oxygen",
};

export const PROPOSAL_DEFAULT_GF = { low: 40, high: 70 } as const;

export interface ProposedLevel {
  depth: number;
  bottomTime: number;
  label: string;
}

export interface ProposedGas {
  o2: number;
  he: number;
  /** One of the keys of PROPOSAL_ROLES. */
  role: string;
  switchDepth: number | null;
  ppo2Limit: number | null;
}

/** A proposed plan as a "dive_plan" card carries it. */
export interface Proposal {
  name: string;
  date: string;
  time: string;
  location: string;
  levels: ProposedLevel[];
  gases: ProposedGas[];
  gfLow: number;
  gfHigh: number;
  ccr: boolean;
}

/** The proposal of a card's data, read as leniently as the cards saved by earlier versions need. */
export function proposalOf(data: unknown): Proposal {
  const d = asRecord(data);
  return {
    name: text(d.name),
    date: text(d.date),
    time: text(d.time),
    location: text(d.location),
    levels: (Array.isArray(d.levels) ? d.levels : []).map(asRecord).map((l) => ({
      depth: num(l.depth) ?? 0,
      bottomTime: num(l.bottomTime) ?? 0,
      label: text(l.label),
    })),
    gases: (Array.isArray(d.gases) ? d.gases : []).map(asRecord).map((g) => ({
      o2: num(g.o2) ?? 21,
      he: num(g.he) ?? 0,
      role: typeof g.role === "string" && Object.hasOwn(PROPOSAL_ROLES, g.role) ? g.role : "bottom",
      switchDepth: num(g.switchDepth),
      ppo2Limit: num(g.ppo2Limit),
    })),
    gfLow: num(d.gfLow) ?? PROPOSAL_DEFAULT_GF.low,
    gfHigh: num(d.gfHigh) ?? PROPOSAL_DEFAULT_GF.high,
    ccr: d.ccr === true,
  };
}

/** The gas a proposed gas becomes when it is added to a plan that already holds `current`. */
export function proposedGasMix(g: ProposedGas, current: readonly PlannerGasMix[]): PlannerGasMix {
  return {
    id: nextId(current),
    name: "",
    o2: g.o2,
    he: g.he,
    color: nextGasColor(current),
    useType: PROPOSAL_ROLES[g.role] ?? "Bottom Gas",
    switchDepth: g.switchDepth,
    maxPpO2: g.ppo2Limit,
  };
}

/**
 * The id of the plan a proposal card makes: named after the chat and the
 * card's call id, so that every copy of the chat that makes it (another tab,
 * another device) makes the same plan, which the account creates once.
 */
export const proposalPlanId = (chatId: string, toolId: string) => `proposal-${chatId}-${toolId}`;

/** The plan details a proposal gives its plan: name "New Plan" and entry time 09:00 when it names none, no invitees. */
export function proposalDetails(p: Proposal): PlanDetails {
  return { name: p.name || "New Plan", date: p.date, time: p.time || "09:00", location: p.location, invites: [] };
}

/**
 * The plan a proposal becomes: a new plan as the planner makes one from
 * `defaults` (after `plans`), named `id`, with the proposal laid over it and
 * the proposal mark until the diver opens it.
 */
export function proposedPlan(data: unknown, from: { id: string; defaults: PlannerDefaults | null; plans: readonly PlanRecord[]; now?: number }): PlanRecord {
  const p = proposalOf(data);
  const fresh = newPlanRecord(proposalDetails(p), { ccrMode: p.ccr }, from.defaults, from.plans, from.now);
  return { ...withProposal({ ...fresh, id: from.id }, p), proposal: true };
}

export interface PlanParts {
  levels: PlannerLevel[];
  gasMixes: PlannerGasMix[];
  config: PlannerSettings;
}

/**
 * A new plan (its seeded levels, gases and starting settings) with the
 * proposal laid over it: the proposal's levels and gases replace the seeded
 * ones, and its gradient factors are set.
 */
export function withProposal<P extends PlanParts>(plan: P, p: Proposal): P {
  let gasMixes = plan.gasMixes;
  let config = plan.config;
  if (p.gases.length > 0) {
    gasMixes = [];
    for (const g of p.gases) gasMixes = [...gasMixes, proposedGasMix(g, gasMixes)];
    // The break gas is named by its place in the list; the seeded gases it could name are gone.
    if (config.airBreaks != null && config.airBreaks.breakGasIndex != null) config = { ...config, airBreaks: { ...config.airBreaks, breakGasIndex: null } };
  }
  return {
    ...plan,
    levels: p.levels.length > 0 ? p.levels.map((l, i) => ({ id: i + 1, depth: l.depth, bottomTime: l.bottomTime, label: l.label })) : plan.levels,
    gasMixes,
    config: { ...config, gfLow: p.gfLow, gfHigh: p.gfHigh },
  };
}

// ---- Variations ------------------------------------------------------------

export interface VariationOverrides {
  gfOverridden: boolean;
  /** Percent; with `gfOverridden` the pair the variation plans with. */
  gfLow: number | null;
  gfHigh: number | null;
  levels: Array<{ depth: number; bottomTime: number }>;
  descentSetpoint: number | null;
  workingSetpoint: number | null;
  decoSetpoint: number | null;
}

export function overridesOf(data: unknown): VariationOverrides {
  const o = asRecord(asRecord(data).overrides);
  return {
    gfOverridden: o.gfOverridden === true,
    gfLow: num(o.gfLow),
    gfHigh: num(o.gfHigh),
    levels: (Array.isArray(o.levels) ? o.levels : []).map(asRecord).map((l) => ({ depth: num(l.depth) ?? 0, bottomTime: num(l.bottomTime) ?? 0 })),
    descentSetpoint: num(o.descentSetpoint),
    workingSetpoint: num(o.workingSetpoint),
    decoSetpoint: num(o.decoSetpoint),
  };
}

export type SetpointKey = "ccrDescentSetpoint" | "ccrWorkingSetpoint" | "ccrDecoSetpoint";

export const VARIATION_SETPOINTS: ReadonlyArray<{ key: SetpointKey; from: "descentSetpoint" | "workingSetpoint" | "decoSetpoint"; short: string }> = [
  { key: "ccrDescentSetpoint", from: "descentSetpoint", short: "desc" },
  { key: "ccrWorkingSetpoint", from: "workingSetpoint", short: "work" },
  { key: "ccrDecoSetpoint", from: "decoSetpoint", short: "deco" },
];

/** The plan's levels and settings with the variation applied, as "Apply" leaves them. */
export function variedPlan<P extends Pick<PlanParts, "levels" | "config">>(plan: P, o: VariationOverrides): P {
  const config: PlannerSettings = { ...plan.config };
  if (o.gfOverridden) {
    if (o.gfLow !== null) config.gfLow = o.gfLow;
    if (o.gfHigh !== null) config.gfHigh = o.gfHigh;
  }
  for (const s of VARIATION_SETPOINTS) {
    const value = o[s.from];
    if (value !== null) config[s.key] = value;
  }
  const levels = o.levels.length > 0 ? o.levels.map((l, i) => ({ id: i + 1, depth: l.depth, bottomTime: l.bottomTime, label: plan.levels[i]?.label ?? "" })) : plan.levels;
  return { ...plan, levels, config };
}

/**
 * The plan request of a variation, from the chat plan's own request: what
 * `buildPlanInput` makes of the varied plan. The rebreather's setpoints sit
 * where that builder puts them: the descent setpoint from the surface, the
 * working setpoint from the deepest level, the deco setpoint apart.
 */
export function varyPlanInput(base: PlanInput, o: VariationOverrides): PlanInput {
  const config: Record<string, unknown> = { ...base.config };
  if (o.gfOverridden) {
    if (o.gfLow !== null) config.gfLow = o.gfLow / 100;
    if (o.gfHigh !== null) config.gfHigh = o.gfHigh / 100;
  }
  const input: PlanInput = { ...base, config: config as PlanInput["config"] };
  if (o.levels.length > 0) input.levels = o.levels.map((l) => ({ depthM: l.depth, bottomTimeMin: l.bottomTime }));
  if (config.ccrMode === true) {
    const setpoints = (Array.isArray(config.ccrSetpoints) ? config.ccrSetpoints : []).map((sp) => structuredClone(asRecord(sp)));
    const descent = setpoints[0];
    const working = setpoints[1];
    if (descent && o.descentSetpoint !== null) descent.ppo2Bar = o.descentSetpoint;
    if (working) {
      if (o.workingSetpoint !== null) working.ppo2Bar = o.workingSetpoint;
      if (o.levels.length > 0) working.switch = { ...asRecord(working.switch), value: Math.max(...o.levels.map((l) => l.depth)) };
    }
    config.ccrSetpoints = setpoints;
    if (o.decoSetpoint !== null) config.ccrDecoSetpointBar = o.decoSetpoint;
  }
  return input;
}
