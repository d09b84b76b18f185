// What the user can do with the agent's proposals: make a proposed plan a
// plan of their own (once per card, ever, wherever the chat is opened),
// apply a computed variation to the open plan, and restore what the
// variation replaced; and the plan each card stands for, so that the card's
// figures are those of the plan "Open" or "Apply" gives.

import {
  overridesOf,
  type PlanInput,
  type PlannerLevel,
  type PlannerSettings,
  type PlanRecord,
  proposalOf,
  proposalPlanId,
  proposedPlan as proposalAsPlan,
  type SetpointKey,
  VARIATION_SETPOINTS,
  type VariationOverrides,
  variedPlan,
} from "@quorvane/contract";
import { z } from "zod";
import { readJson } from "../kit/platform/storage";
import { chainedPlanRequest } from "../kit/plan-model/chain";
import { readLocalDefaults } from "../kit/plans/planner-defaults";
import { usePlanStore } from "../kit/plans/plan-store";

const asRecord = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});

// ---- Proposed plans -----------------------------------------------------------

/** Where an earlier version remembered, on the device only, the plans its cards made. */
const CREATED_KEY = "quorvane.assistant.createdPlans";

/** A card's key among the plans an earlier version remembered: its chat and its call id. */
export const cardKey = (chatId: string, toolId: string) => `${chatId}/${toolId}`;

/**
 * Call ids an earlier service made up itself when the provider sent none
 * ("call_0", "call_1", … in every answer): the same id stood for different
 * cards, so a plan remembered under one of them cannot be told apart.
 */
const NUMBERED_CALL_ID = /^call_\d+$/;

const proposedName = (data: unknown) => proposalOf(data).name || "New Plan";

/**
 * The plan an earlier version made from a card on this device: its id when
 * it is still here, remembered under the card's key, or under the provider's
 * call id alone when that id is not one of the numbered ones and the plan
 * carries the card's name; null when the card made a plan that cannot be
 * found or told apart (it makes none again); undefined when it made none.
 */
function rememberedPlan(chatId: string, toolId: string, data: unknown): string | null | undefined {
  const known = readJson(CREATED_KEY, z.record(z.string(), z.string())) ?? {};
  const plans = usePlanStore.getState().plans;
  const own = known[cardKey(chatId, toolId)];
  if (own !== undefined) return plans.some((p) => p.id === own) ? own : null;
  const legacy = Object.hasOwn(known, toolId) ? known[toolId] : undefined;
  if (legacy === undefined || toolId === "") return undefined;
  if (NUMBERED_CALL_ID.test(toolId)) return null;
  const plan = plans.find((p) => p.id === legacy);
  return plan && plan.meta.name === proposedName(data) ? plan.id : null;
}

/**
 * The plan a card made, by what the chat records, then by the plan of the
 * card's own id (made by another copy of the chat that has not told the
 * account yet), then by what an earlier version remembered on this device:
 * its id, null when it made one that cannot be found here, undefined when
 * it made none.
 */
export function cardPlanId(chatId: string, message: { toolId?: string; planId?: string; card?: { data?: unknown } }): string | null | undefined {
  if (message.planId !== undefined) return message.planId;
  const toolId = message.toolId ?? "";
  const own = proposalPlanId(chatId, toolId);
  if (usePlanStore.getState().plans.some((p) => p.id === own)) return own;
  return rememberedPlan(chatId, toolId, message.card?.data);
}

/** The plan a card stands for: the plan it made, else the plan it makes, as the planner makes a new plan now. */
export function proposedPlan(data: unknown, planId: string): PlanRecord {
  const store = usePlanStore.getState();
  return store.plans.find((p) => p.id === planId) ?? proposalAsPlan(data, { id: planId, defaults: readLocalDefaults(), plans: store.plans });
}

/**
 * Makes the card's plan, marked as the assistant's proposal, and opens it.
 * Its id is the card's own, so that another tab or device making it again
 * makes the very same plan, which the account creates once.
 */
export function createPlanFromCard(chatId: string, toolId: string, data: unknown): string {
  return usePlanStore.getState().loadFromAI(proposedPlan(data, proposalPlanId(chatId, toolId))).id;
}

/** The request of a plan as the planner sends it, chained to the earlier dives of the day. */
export function planRequestOf(plan: PlanRecord): PlanInput {
  return chainedPlanRequest(plan, usePlanStore.getState().plans);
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
