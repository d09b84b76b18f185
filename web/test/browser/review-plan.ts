// The plan the review cases are built on: 40 m for 20 min on air, dated
// 2026-03-05 09:00 where the device is, created on the account through the
// probe and so not in this page's plan list.

import type { Page } from "playwright-core";
import { loadProbe, withProbe } from "./harness";

export async function createPastPlan(page: Page): Promise<{ planId: string; localPlanId: string }> {
  await page.goto("/__probe/blank.html");
  await loadProbe(page);
  const made = await withProbe(
    page,
    async (p) => {
      const record = p.plans.store.getState().createPlan({ name: "Wall 40", date: "2026-03-05", time: "09:00" }, { ccrMode: false });
      const plan = { ...record, levels: [{ id: 1, depth: 40, bottomTime: 20, label: "" }] };
      const plannedAt = new Date(2026, 2, 5, 9, 0).getTime();
      const created = (await p.api("create", { token: p.plans.auth.getState().token, body: { name: "Wall 40", payload: { format: 1, plan }, plannedAt } })) as { id: string };
      return { planId: created.id, localPlanId: plan.id };
    },
    null,
  );
  if (made.error !== undefined) throw new Error(made.error);
  return made.value!;
}
