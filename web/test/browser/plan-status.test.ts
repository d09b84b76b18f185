// A plan's state is shown the same wherever it is shown: a finalized plan
// edited into one that is no plan (its schedule refused, or a scenario the
// diver relies on failed) says so in the planner's status line, the plans
// list, Home, Finalize and its PDF, and is finalized again once mended; a
// plan whose run time the review withholds has none in the plans list or on
// Home either, only why. On the real service and engine, in Chromium, at
// both window sizes, with screenshots.

import { mkdirSync } from "node:fs";
import path from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { artifactDir, frameReady, useHarness } from "./harness";
import { exportedPages, openPlan, review } from "./open-plan";
import { CCR_BAILOUTS, createAccountPlan, planGas, type AccountPlan } from "./walk-plan";

const SIZES = { medium: { width: 1000, height: 600 }, wide: { width: 1440, height: 900 } } as const;
type Size = keyof typeof SIZES;

/** A dive a week ahead, so a finalized plan is shown as finalized (not yet completed). */
function weekAhead(): string {
  const d = new Date(Date.now() + 7 * 24 * 3600_000);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

const shots = () => {
  const dir = path.join(artifactDir(), "plan-status");
  mkdirSync(dir, { recursive: true });
  return dir;
};

/** The plans list's row of a plan (the list opened over the page on a medium window). */
async function listRow(page: Page, name: string) {
  await page.goto("/plans");
  await frameReady(page);
  const row = page.locator(".plan-row", { hasText: name });
  await row.waitFor();
  return row;
}

interface VoidCase {
  name: string;
  size: Size;
  plan: AccountPlan;
  /** Turns the plan into one that is no plan, from the planner's "Plan" step. */
  spoil(page: Page): Promise<void>;
  /** Mends the plan, or takes its sign-off back; answers the status line then shown (null: none). */
  mend(page: Page): Promise<string | null>;
}

const bottomTime = (minutes: string) => async (page: Page) => {
  const field = page.getByLabel("Bottom Time");
  await field.fill(minutes);
  await field.blur();
};

const CASES: VoidCase[] = [
  {
    name: "its schedule refused",
    size: "wide",
    plan: { name: "Air 40 signed", levels: [{ depth: 40, bottomTime: 20 }], gasMixes: [planGas(1, "Air", 21, 0, "Bottom Gas", 12, "back", 1.4, "#4a9eca")] },
    spoil: bottomTime("1500"),
    // Mended, it is the finalized plan again: the sign-off was never taken back.
    mend: async (page) => {
      await page.getByRole("tab", { name: "Plan", exact: true }).click();
      await bottomTime("20")(page);
      return "Finalized";
    },
  },
  {
    name: "the bailout it relies on failed",
    size: "medium",
    plan: { ...CCR_BAILOUTS, name: "CCR 60 signed" },
    spoil: async (page) => {
      await page.getByRole("navigation", { name: "Plan sections" }).getByRole("button", { name: "Gases" }).click();
      await page.getByRole("button", { name: "Remove Tx 18/45" }).click();
    },
    // The owner takes the sign-off back: a draft, with nothing to say in the status line.
    mend: async (page) => {
      await page.getByRole("tab", { name: "Finalize", exact: true }).click();
      await page.locator(".finalize-actions").getByRole("button", { name: "Unfinalize" }).click();
      return null;
    },
  },
];

describe("a plan's state, the same wherever it is shown", () => {
  const h = useHarness();

  it.each(CASES)("a finalized plan with $name is no plan wherever its status is shown ($size window)", { timeout: 240_000 }, async (c) => {
    const page = await h.newPage({ signedIn: true, viewport: SIZES[c.size], deviceScaleFactor: 1, reducedMotion: "reduce" });
    await createAccountPlan(page, { ...c.plan, status: "finalized", date: weekAhead() });
    await openPlan(page, c.plan.name);
    const banner = page.locator(".plan-status-banner");
    await banner.getByText("Finalized", { exact: true }).waitFor();

    await page.getByRole("tab", { name: "Plan", exact: true }).click();
    await c.spoil(page);
    await review(page);
    const refused = page.locator(".review-banner--refused");
    await refused.waitFor({ timeout: 60_000 });
    const reason = (await refused.locator("li").first().innerText()).trim();

    // The planner's status line: no plan, while its sign-off stands.
    await banner.getByText("Not a Dive Plan", { exact: true }).waitFor();
    expect(await banner.innerText()).not.toContain("Finalized");
    await page.screenshot({ path: path.join(shots(), `void-review-${SIZES[c.size].width}x${SIZES[c.size].height}.png`) });
    const box = (await banner.boundingBox())!;
    expect(box.x + box.width).toBeLessThanOrEqual(SIZES[c.size].width);

    // Finalize: the reason, and the owner's Unfinalize beside "Not a Dive Plan".
    await page.getByRole("tab", { name: "Finalize", exact: true }).click();
    await page.getByRole("region", { name: "Readiness" }).getByText(reason).waitFor();
    const footer = page.locator(".finalize-actions");
    expect(await footer.locator(".finalize-done").innerText()).toBe("Not a Dive Plan");
    await footer.getByRole("button", { name: "Unfinalize" }).waitFor();

    // The PDF is headed as no plan.
    await review(page);
    const pdf = (await exportedPages(page, "plan-status", `void-${c.size}`)).join(" ").replace(/\s+/g, " ");
    expect(pdf).toContain("NOT A DIVE PLAN");
    expect(pdf).not.toContain("FINALIZED");

    // The plans list: under its status, marked no plan, with the reason.
    const row = await listRow(page, c.plan.name);
    await row.locator(".plan-row-void").getByText("Not a Dive Plan").waitFor();
    expect(await row.locator(".plan-row-failure").allInnerTexts()).toContain(reason);
    await page.screenshot({ path: path.join(shots(), `void-list-${SIZES[c.size].width}x${SIZES[c.size].height}.png`) });

    // Home: the same.
    await page.goto("/");
    await frameReady(page);
    const recent = page.locator(".home-list li", { hasText: c.plan.name });
    expect(await recent.locator(".home-badge").innerText()).toBe("Not a Dive Plan");
    await page.screenshot({ path: path.join(shots(), `void-home-${SIZES[c.size].width}x${SIZES[c.size].height}.png`) });

    // The team view shows the team's own schedules and no sign-off to claim.
    await openPlan(page, c.plan.name);
    await page.getByRole("button", { name: "Team view" }).click();
    await page.locator(".shared-plan-team").waitFor();
    expect(await page.locator(".shared-plan").innerText()).not.toMatch(/Finalized|signed off/i);
    await page.screenshot({ path: path.join(shots(), `void-team-${SIZES[c.size].width}x${SIZES[c.size].height}.png`) });
    await page.getByRole("button", { name: "Close shared plan" }).click();

    // Mended or unfinalized, every place says so again.
    const after = await c.mend(page);
    if (after) await banner.getByText(after, { exact: true }).waitFor({ timeout: 60_000 });
    else await banner.waitFor({ state: "detached" });
    const mended = await listRow(page, c.plan.name);
    await expect.poll(() => mended.locator(".plan-row-void").count()).toBe(0);
    await page.goto("/");
    await frameReady(page);
    // A draft again is the plan to continue; still finalized, it is a recent plan with its status.
    if (after) expect(await page.locator(".home-list li", { hasText: c.plan.name }).locator(".home-badge").innerText()).toBe(after);
    else await page.locator(".home-primary", { hasText: c.plan.name }).getByText("Continue planning").waitFor();
  });

  it.each(["medium", "wide"] as const)(
    "shows no run time the review withholds in the plans list or on Home, only why ($0 window)",
    { timeout: 360_000 },
    async (size) => {
      const viewport = SIZES[size];
      const page = await h.newPage({ signedIn: true, viewport, deviceScaleFactor: 1, reducedMotion: "reduce" });
      // 150 m for 200 min on 21/35: nothing in the set can be breathed at 150 m, yet the engine plans a schedule.
      const name = "Deep 150";
      const { serverPlanId } = await createAccountPlan(page, { name, levels: [{ depth: 150, bottomTime: 200 }], gasMixes: [planGas(1, "Tx 21/35", 21, 35, "Bottom Gas", 12, "back", 1.4, "#4a9eca")] });
      await openPlan(page, name);
      const reviewTab = page.getByRole("tab", { name: "Review", exact: true });
      await expect.poll(() => reviewTab.isDisabled()).toBe(true);
      const finding = (await reviewTab.getAttribute("title"))!;

      // Opened again, on its review: the header has no run time, only the critical warnings.
      // A plan opens on its review once its computed summary is stored on the
      // account, which on a busy machine comes a while after the figures are
      // shown: the test waits for that save, then opens the plan again.
      await expect
        .poll(
          async () =>
            (await h.journal()).some(
              (c) => c.method === "PATCH" && c.path === `/api/plans/${serverPlanId}` && !!(c.body as { payload?: { plan?: { summary?: unknown } } }).payload?.plan?.summary,
            ),
          { timeout: 120_000, interval: 1_000 },
        )
        .toBe(true);
      await page.reload();
      await frameReady(page);
      const header = page.locator(".review-header");
      await header.waitFor({ timeout: 60_000 });
      await page.locator(".review-banner", { hasText: "Computing dive plan" }).waitFor({ state: "detached", timeout: 90_000 });
      expect((await header.locator(".review-figure").allInnerTexts()).map((t) => t.trim())).toEqual(["Runtime", "TTS"]);
      expect(await header.locator(".warnings-button").innerText()).toMatch(/^\d+ Critical/);
      await page.screenshot({ path: path.join(shots(), `withheld-review-${viewport.width}x${viewport.height}.png`) });

      // The plans list: the depth the diver set, no run time, and why.
      const row = await listRow(page, name);
      expect(await row.locator(".plan-row-line").innerText()).toMatch(/· 150m · No runtime$/);
      expect(await row.locator(".plan-row-failure").allInnerTexts()).toEqual([finding]);
      expect(await row.innerText()).not.toMatch(/\d min/);
      await page.screenshot({ path: path.join(shots(), `withheld-list-${viewport.width}x${viewport.height}.png`) });

      // Home: the same.
      await page.goto("/");
      await frameReady(page);
      const primary = page.locator(".home-primary");
      await primary.getByText(`150 m · No runtime: ${finding}`, { exact: false }).waitFor();
      expect(await primary.innerText()).not.toMatch(/\d min/);
      await page.screenshot({ path: path.join(shots(), `withheld-home-${viewport.width}x${viewport.height}.png`) });
    },
  );
});
