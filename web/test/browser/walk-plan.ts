// The plan the screen walk shows: 60 m for 25 min on trimix 18/45 with EAN50
// and oxygen for the ascent, made on the account through the probe, so the
// app restores it at sign-in as any plan of the user's.

import type { Page } from "playwright-core";
import { loadProbe, withProbe } from "./harness";

export const WALK_PLAN_NAME = "Wreck 60";

export async function createWalkPlan(page: Page): Promise<{ serverPlanId: string; planId: string }> {
  await page.goto("/__probe/blank.html");
  await loadProbe(page);
  const made = await withProbe(
    page,
    async (p, name) => {
      const record = p.plans.store.getState().createPlan({ name, date: "2026-03-05", time: "09:00" }, { ccrMode: false });
      const gas = (id: number, gasName: string, o2: number, he: number, useType: string, sizeL: number, mount: string, maxPpO2Bar: number, color: string) => ({
        id,
        name: gasName,
        o2,
        he,
        color,
        useType,
        cylinders: { sizeL, count: mount === "back" ? 2 : 1, workingPressureBar: 232, mount },
        limitsOc: { maxPpO2Bar },
      });
      const plan = {
        ...record,
        levels: [{ id: 1, depth: 60, bottomTime: 25, label: "" }],
        gasMixes: [
          gas(1, "Tx 18/45", 18, 45, "Bottom Gas", 12, "back", 1.4, "#4a9eca"),
          gas(2, "EAN50", 50, 0, "Deco Gas", 7, "sling", 1.6, "#64c88c"),
          gas(3, "Oxygen", 100, 0, "Deco Gas", 7, "sling", 1.6, "#d4b832"),
        ],
      };
      const plannedAt = new Date(2026, 2, 5, 9, 0).getTime();
      const created = (await p.api("create", { token: p.plans.auth.getState().token, body: { name, payload: { format: 1, plan }, plannedAt } })) as { id: string };
      return { serverPlanId: created.id, planId: plan.id };
    },
    WALK_PLAN_NAME,
  );
  if (made.error !== undefined) throw new Error(made.error);
  return made.value!;
}
