// Plans made on the account through the probe, so the app restores them at
// sign-in as any plan of the user's. The walk's plan: 60 m for 25 min on
// trimix 18/45 with EAN50 and oxygen for the ascent.

import type { Page } from "playwright-core";
import { loadProbe, withProbe } from "./harness";

export const WALK_PLAN_NAME = "Wreck 60";

/** A gas of a plan record: its cylinders at 232 bar, twin on the back. */
export function planGas(id: number, name: string, o2: number, he: number, useType: string, sizeL: number, mount: string, maxPpO2Bar: number, color: string) {
  return { id, name, o2, he, color, useType, cylinders: { sizeL, count: mount === "back" ? 2 : 1, workingPressureBar: 232, mount }, limitsOc: { maxPpO2Bar } };
}

export interface AccountPlan {
  name: string;
  ccrMode?: boolean;
  levels: { depth: number; bottomTime: number }[];
  gasMixes: ReturnType<typeof planGas>[];
  /** Laid over the new plan's settings; `replaceConfig` stores exactly this instead (an older record's few keys). */
  config?: Record<string, unknown>;
  replaceConfig?: boolean;
  /** The account's status of the plan ("draft" unless given). */
  status?: "draft" | "finalized";
  /** The dive's date, YYYY-MM-DD (2026-03-05 unless given), at 09:00. */
  date?: string;
}

/** Makes a plan dated 2026-03-05 (or its own date) 09:00 on the account; answers its server id and local id. */
export async function createAccountPlan(page: Page, spec: AccountPlan): Promise<{ serverPlanId: string; planId: string }> {
  await page.goto("/__probe/blank.html");
  await loadProbe(page);
  const made = await withProbe(
    page,
    async (p, s) => {
      const date = s.date ?? "2026-03-05";
      const record = p.plans.store.getState().createPlan({ name: s.name, date, time: "09:00" }, { ccrMode: s.ccrMode === true });
      const status = s.status ?? "draft";
      const plan = {
        ...record,
        status,
        levels: s.levels.map((l, i) => ({ id: i + 1, depth: l.depth, bottomTime: l.bottomTime, label: "" })),
        gasMixes: s.gasMixes,
        config: s.replaceConfig ? (s.config ?? {}) : { ...record.config, ...(s.config ?? {}) },
      };
      const [y, m, d] = date.split("-").map(Number);
      const plannedAt = new Date(y!, m! - 1, d!, 9, 0).getTime();
      const created = (await p.api("create", { token: p.plans.auth.getState().token, body: { name: s.name, payload: { format: 1, plan }, plannedAt, status } })) as { id: string };
      return { serverPlanId: created.id, planId: plan.id };
    },
    spec,
  );
  if (made.error !== undefined) throw new Error(made.error);
  return made.value!;
}

export function createWalkPlan(page: Page): Promise<{ serverPlanId: string; planId: string }> {
  return createAccountPlan(page, {
    name: WALK_PLAN_NAME,
    levels: [{ depth: 60, bottomTime: 25 }],
    gasMixes: [
      planGas(1, "Tx 18/45", 18, 45, "Bottom Gas", 12, "back", 1.4, "#4a9eca"),
      planGas(2, "EAN50", 50, 0, "Deco Gas", 7, "sling", 1.6, "#64c88c"),
      planGas(3, "Oxygen", 100, 0, "Deco Gas", 7, "sling", 1.6, "#d4b832"),
    ],
  });
}

/** The CCR plan of 60 m for 30 min with bailouts 18/45 (11 L) and EAN50 (7 L). */
export const CCR_BAILOUTS: AccountPlan = {
  name: "CCR 60 bailouts",
  ccrMode: true,
  levels: [{ depth: 60, bottomTime: 30 }],
  gasMixes: [
    planGas(1, "Dil 10/50", 10, 50, "Onboard Diluent", 3, "onboard", 1.4, "#4a9eca"),
    planGas(2, "O₂", 100, 0, "CCR Oxygen", 3, "onboard", 1.6, "#d4b832"),
    planGas(3, "Tx 18/45", 18, 45, "OC Bailout", 11, "sling", 1.4, "#e8954a"),
    planGas(4, "EAN50", 50, 0, "OC Bailout", 7, "sling", 1.6, "#64c88c"),
  ],
};
