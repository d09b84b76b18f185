// What the user can do with the agent's proposals: make a proposed plan a
// plan of their own (once per tool result, however often the chat is shown
// again), apply a computed variation to the open plan, and restore what the
// variation replaced.

import type { GasRole, PlannerLevel, PlannerSettings } from "@quorvane/contract";
import { z } from "zod";
import { readJson, writeJson } from "../app/storage";
import { nextGasColor } from "@quorvane/contract";
import { usePlanStore } from "../planner/store/plan-store";

const asRecord = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const text = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

// ---- Proposed plans -----------------------------------------------------------

const CREATED_KEY = "quorvane.assistant.createdPlans";

const ROLES: Record<string, GasRole> = {
  bottom: "Bottom Gas",
  deco: "Deco Gas",
  travel: "Travel Gas",
  ccr_diluent: "Onboard Diluent",
  offboard_diluent: "Offboard Diluent",
  oc_bailout: "OC Bailout",
  diluent_bailout: "Diluent + Bailout",
  ccr_oxygen: "CCR Oxygen",
};

function createdPlans(): Record<string, string> {
  return readJson(CREATED_KEY, z.record(z.string(), z.string())) ?? {};
}

/** The plan made from the card of a tool result, if one was made on this device. */
export function planFromCard(toolId: string): string | null {
  const id = createdPlans()[toolId];
  return typeof id === "string" && usePlanStore.getState().plans.some((p) => p.id === id) ? id : null;
}

/** Makes the proposed plan a plan (once per tool result) and answers its id. */
export function createPlanFromCard(toolId: string, data: unknown): string {
  const known = createdPlans()[toolId];
  if (typeof known === "string") return known;
  const d = asRecord(data);
  const store = usePlanStore.getState();
  const plan = store.createPlan(
    { name: text(d.name) || "New Plan", date: text(d.date), time: text(d.time) || "09:00", location: text(d.location), invites: [] },
    { ccrMode: d.ccr === true },
  );
  // Remember it before anything else can render the card again.
  writeJson(CREATED_KEY, { ...createdPlans(), [toolId]: plan.id });
  const levels: PlannerLevel[] = (Array.isArray(d.levels) ? d.levels : []).map(asRecord).map((l, i) => ({
    id: i + 1,
    depth: num(l.depth) ?? 0,
    bottomTime: num(l.bottomTime) ?? 0,
    label: text(l.label),
  }));
  if (levels.length > 0) store.setLevels(levels);
  const gases = (Array.isArray(d.gases) ? d.gases : []).map(asRecord);
  if (gases.length > 0) {
    for (const g of usePlanStore.getState().plans.find((p) => p.id === plan.id)?.gasMixes ?? []) store.removeGasMix(g.id);
    for (const g of gases) {
      const current = usePlanStore.getState().plans.find((p) => p.id === plan.id)?.gasMixes ?? [];
      store.addGasMix({
        name: "",
        o2: num(g.o2) ?? 21,
        he: num(g.he) ?? 0,
        color: nextGasColor(current),
        useType: ROLES[text(g.role)] ?? "Bottom Gas",
        switchDepth: num(g.switchDepth),
        maxPpO2: num(g.ppo2Limit),
      });
    }
  }
  store.updateConfig({ gfLow: num(d.gfLow) ?? 40, gfHigh: num(d.gfHigh) ?? 70 });
  return plan.id;
}

// ---- Variations -----------------------------------------------------------------

export interface VariationOverrides {
  gfOverridden: boolean;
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

type SetpointKey = "ccrDescentSetpoint" | "ccrWorkingSetpoint" | "ccrDecoSetpoint";
const SETPOINTS: Array<{ key: SetpointKey; from: keyof VariationOverrides; short: string }> = [
  { key: "ccrDescentSetpoint", from: "descentSetpoint", short: "desc" },
  { key: "ccrWorkingSetpoint", from: "workingSetpoint", short: "work" },
  { key: "ccrDecoSetpoint", from: "decoSetpoint", short: "deco" },
];

/** What a restore card holds: the applied variation's name and the settings it replaced. */
export interface RestoreData {
  planId: string;
  variationId: string;
  name: string;
  gfLow: number | null;
  gfHigh: number | null;
  levels: PlannerLevel[];
  setpoints: Partial<Record<SetpointKey, number | null>>;
}

/** "GF 30/70, 40m × 25 min, SP desc 0.70/work 1.30", or "GF {low}/{high}" without any part. */
export function appliedName(o: VariationOverrides, current: Pick<PlannerSettings, "gfLow" | "gfHigh">): string {
  const gf = `GF ${o.gfLow ?? current.gfLow ?? "-"}/${o.gfHigh ?? current.gfHigh ?? "-"}`;
  const parts: string[] = [];
  if (o.gfOverridden) parts.push(gf);
  if (o.levels.length > 0) parts.push(o.levels.map((l) => `${l.depth}m × ${l.bottomTime} min`).join(", "));
  const sp = SETPOINTS.filter((s) => o[s.from] !== null).map((s) => `${s.short} ${(o[s.from] as number).toFixed(2)}`);
  if (sp.length > 0) parts.push(`SP ${sp.join("/")}`);
  return parts.length > 0 ? parts.join(", ") : gf;
}

/** Applies the variation to the plan (opening it first); answers the restore data, or null when the plan is not here. */
export function applyVariation(planId: string, variationId: string, data: unknown): RestoreData | null {
  const store = usePlanStore.getState();
  const plan = store.plans.find((p) => p.id === planId);
  if (!plan) return null;
  if (store.activePlanId !== planId) store.setActivePlan(planId);
  const o = overridesOf(data);
  const restore: RestoreData = {
    planId,
    variationId,
    name: appliedName(o, plan.config),
    gfLow: plan.config.gfLow ?? null,
    gfHigh: plan.config.gfHigh ?? null,
    levels: plan.levels,
    setpoints: {},
  };
  const config: Partial<PlannerSettings> = {};
  if (o.gfOverridden) {
    if (o.gfLow !== null) config.gfLow = o.gfLow;
    if (o.gfHigh !== null) config.gfHigh = o.gfHigh;
  }
  for (const s of SETPOINTS) {
    const value = o[s.from] as number | null;
    if (value === null) continue;
    restore.setpoints[s.key] = plan.config[s.key] ?? null;
    config[s.key] = value;
  }
  if (o.levels.length > 0) store.setLevels(o.levels.map((l, i) => ({ id: i + 1, depth: l.depth, bottomTime: l.bottomTime, label: plan.levels[i]?.label ?? "" })));
  if (Object.keys(config).length > 0) store.updateConfig(config);
  return restore;
}

/** Puts back what a variation replaced; false when the plan is not here. */
export function restoreVariation(data: unknown): boolean {
  const r = asRecord(data) as Partial<RestoreData>;
  const store = usePlanStore.getState();
  if (typeof r.planId !== "string" || !store.plans.some((p) => p.id === r.planId)) return false;
  if (store.activePlanId !== r.planId) store.setActivePlan(r.planId);
  if (Array.isArray(r.levels)) store.setLevels(r.levels);
  const config: Partial<PlannerSettings> = {};
  if (typeof r.gfLow === "number") config.gfLow = r.gfLow;
  if (typeof r.gfHigh === "number") config.gfHigh = r.gfHigh;
  for (const [key, value] of Object.entries(r.setpoints ?? {})) if (value !== null) config[key as SetpointKey] = value;
  store.updateConfig(config);
  return true;
}
