// What the user can do with the agent's proposals: make a proposed plan a
// plan of their own (once per tool result, however often the chat is shown
// again), apply a computed variation to the open plan, and restore what the
// variation replaced; and the plan each card stands for, so that the card's
// figures are those of the plan "Open" or "Apply" gives.

import {
  overridesOf,
  type PlanInput,
  type PlannerLevel,
  type PlannerSettings,
  type PlanRecord,
  proposalOf,
  type SetpointKey,
  VARIATION_SETPOINTS,
  type VariationOverrides,
  variedPlan,
  withProposal,
} from "@quorvane/contract";
import { buildPlanInput } from "@quorvane/contract";
import { z } from "zod";
import { readJson, writeJson } from "../kit/platform/storage";
import { chainPrecedingDives } from "../kit/plan-model/chain";
import { newPlanRecord } from "../kit/plan-model/new-plan";
import { readLocalDefaults } from "../kit/plans/planner-defaults";
import { usePlanStore } from "../kit/plans/plan-store";

const asRecord = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});

// ---- Proposed plans -----------------------------------------------------------

const CREATED_KEY = "quorvane.assistant.createdPlans";

/** A card's key among the created plans: its chat and the call id the service gave it (unique within the chat). */
export const cardKey = (chatId: string, toolId: string) => `${chatId}/${toolId}`;

/**
 * Call ids an earlier service made up itself when the provider sent none
 * ("call_0", "call_1", … in every answer): the same id stood for different
 * cards, so a plan remembered under one of them cannot be told apart.
 */
const NUMBERED_CALL_ID = /^call_\d+$/;

function createdPlans(): Record<string, string> {
  return readJson(CREATED_KEY, z.record(z.string(), z.string())) ?? {};
}

function remember(key: string, planId: string): void {
  writeJson(CREATED_KEY, { ...createdPlans(), [key]: planId });
}

const proposedName = (data: unknown) => proposalOf(data).name || "New Plan";

/**
 * The plan made from a card on this device, if it is still here. Earlier
 * versions remembered plans by the provider's call id alone; such an entry
 * still counts for a card with that id when the id is not one of the
 * numbered ones and the plan carries the card's name (it is then kept under
 * the card's own key).
 */
export function planFromCard(chatId: string, toolId: string, data: unknown): string | null {
  const plans = usePlanStore.getState().plans;
  const known = createdPlans();
  const own = known[cardKey(chatId, toolId)];
  if (own !== undefined) return plans.some((p) => p.id === own) ? own : null;
  const legacy = Object.hasOwn(known, toolId) ? known[toolId] : undefined;
  if (legacy === undefined || toolId === "" || NUMBERED_CALL_ID.test(toolId)) return null;
  const plan = plans.find((p) => p.id === legacy);
  if (!plan || plan.meta.name !== proposedName(data)) return null;
  remember(cardKey(chatId, toolId), plan.id);
  return plan.id;
}

/** The plan a proposal becomes: a new plan, as the planner makes one now, with the proposal laid over it. */
export function proposedPlan(data: unknown, planId?: string): PlanRecord {
  const p = proposalOf(data);
  const plans = usePlanStore.getState().plans;
  const fresh = newPlanRecord({ name: p.name || "New Plan", date: p.date, time: p.time || "09:00", location: p.location, invites: [] }, { ccrMode: p.ccr }, readLocalDefaults(), plans);
  return withProposal({ ...fresh, id: planId ?? fresh.id }, p);
}

/**
 * Makes the proposed plan a plan, once per card, and answers its id. A card
 * whose plan was made before (and deleted since, or remembered under an id
 * that cannot be told apart) makes none: null.
 */
export function createPlanFromCard(chatId: string, toolId: string, data: unknown): string | null {
  const key = cardKey(chatId, toolId);
  const known = createdPlans();
  if (Object.hasOwn(known, key) || (toolId !== "" && Object.hasOwn(known, toolId))) return planFromCard(chatId, toolId, data);
  const p = proposalOf(data);
  const store = usePlanStore.getState();
  const plan = store.createPlan({ name: p.name || "New Plan", date: p.date, time: p.time || "09:00", location: p.location, invites: [] }, { ccrMode: p.ccr });
  // Remember it before anything else can render the card again.
  remember(key, plan.id);
  const target = withProposal(plan, p);
  if (p.levels.length > 0) store.setLevels(target.levels);
  if (p.gases.length > 0) {
    for (const g of plan.gasMixes) store.removeGasMix(g.id);
    for (const { id: _id, ...g } of target.gasMixes) store.addGasMix(g);
  }
  store.updateConfig({ gfLow: p.gfLow, gfHigh: p.gfHigh });
  return plan.id;
}

/** The request of a plan as the planner sends it, chained to the earlier dives of the day. */
export function planRequestOf(plan: PlanRecord): PlanInput {
  return buildPlanInput(plan.levels, plan.gasMixes, plan.config, { ...chainPrecedingDives(plan, usePlanStore.getState().plans), includeTissues: false });
}

// ---- Variations -----------------------------------------------------------------

export { overridesOf, type VariationOverrides };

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
  const sp = VARIATION_SETPOINTS.filter((s) => o[s.from] !== null).map((s) => `${s.short} ${(o[s.from] as number).toFixed(2)}`);
  if (sp.length > 0) parts.push(`SP ${sp.join("/")}`);
  return parts.length > 0 ? parts.join(", ") : gf;
}

/** The chat's plan as applying the variation leaves it, or null when the plan is not here. */
export function variationPlan(planId: string, data: unknown): PlanRecord | null {
  const plan = usePlanStore.getState().plans.find((p) => p.id === planId);
  return plan ? variedPlan(plan, overridesOf(data)) : null;
}

/** Applies the variation to the plan (opening it first); answers the restore data, or null when the plan is not here. */
export function applyVariation(planId: string, variationId: string, data: unknown): RestoreData | null {
  const store = usePlanStore.getState();
  const plan = store.plans.find((p) => p.id === planId);
  if (!plan) return null;
  if (store.activePlanId !== planId) store.setActivePlan(planId);
  const o = overridesOf(data);
  const varied = variedPlan(plan, o);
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
  for (const key of ["gfLow", "gfHigh"] as const) if (varied.config[key] !== plan.config[key]) config[key] = varied.config[key];
  for (const s of VARIATION_SETPOINTS) {
    if (o[s.from] === null) continue;
    restore.setpoints[s.key] = plan.config[s.key] ?? null;
    config[s.key] = varied.config[s.key];
  }
  if (o.levels.length > 0) store.setLevels(varied.levels);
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
