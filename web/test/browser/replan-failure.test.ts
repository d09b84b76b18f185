// A replan that fails never leaves the earlier figures on screen as if they
// were the plan's: they stay greyed under a label that says what changed,
// Finalize and export wait, and the failure reads as a sentence.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { frameReady, type Harness, useHarness } from "./harness";

const wide = { viewport: { width: 1280, height: 900 } };
const OUT_OF_DATE = "Out of date: the plan's levels changed after these results were computed. Finalize and export wait until the plan computes again.";

const planDiveRuns = async (h: Harness) => (await h.journal()).filter((e) => e.path === "/api/engine/plan_dive").length;

async function computedPlan(h: Harness, page: Page): Promise<void> {
  await page.goto("/plans");
  await frameReady(page);
  await page.locator("#app-main").getByRole("button", { name: "New plan" }).click();
  const details = page.getByRole("dialog", { name: "New Dive Plan" });
  await details.getByLabel("Dive Name").fill("Shelf");
  await details.getByRole("button", { name: "Next →" }).click();
  await page.getByRole("dialog", { name: "Invite your team" }).getByRole("button", { name: "Create plan" }).click();
  await page.getByRole("heading", { name: "Depth Profile" }).waitFor();
  await expect.poll(() => planDiveRuns(h)).toBe(1);
}

/** Changes the first level's depth and waits until its run has failed. */
async function changeDepth(page: Page, depth: string): Promise<void> {
  await page.getByRole("tab", { name: "Plan", exact: true }).click();
  await page.getByLabel("Depth", { exact: true }).fill(depth);
  await page.getByRole("tab", { name: "Review", exact: true }).click();
  await page.getByText(/^Planner error: /).waitFor();
}

describe("a replan that fails", () => {
  const h = useHarness();

  it("marks the earlier results out of date, holds Finalize and export, and clears once the plan computes", async () => {
    const page = await h.newPage({ signedIn: true, ...wide });
    await computedPlan(h, page);
    await page.getByRole("tab", { name: "Review", exact: true }).click();
    const review = page.locator(".plan-review");
    await review.locator(".review-header").getByText("Runtime").waitFor();
    expect(await page.locator(".plan-review--stale").count()).toBe(0);

    // No connection: the browser's own words never reach the screen.
    await page.context().setOffline(true);
    await changeDepth(page, "45");
    expect(await page.getByRole("alert").filter({ hasText: "Planner error" }).textContent()).toBe(
      "Planner error: Quorvane could not reach the planner. Check your connection, then retry.Retry",
    );
    expect(await page.locator("body").textContent()).not.toContain("Failed to fetch");
    await page.getByText(OUT_OF_DATE).waitFor();
    expect(await page.locator(".plan-review--stale").count()).toBe(1);
    for (const action of ["View report", "Export PDF"]) expect(await review.getByRole("button", { name: action }).isDisabled(), action).toBe(true);
    // The offline bar of a browser does not promise that planning still works.
    // It steps aside 5 s after the change, so it is read in one step, never
    // awaited after it was counted.
    for (const said of await page.locator(".offline-bar").allTextContents()) expect(said).not.toContain("still work");

    await page.getByRole("tab", { name: "Finalize", exact: true }).click();
    await page.getByText(OUT_OF_DATE).waitFor();
    expect(await page.getByRole("button", { name: "Finalize plan" }).isDisabled()).toBe(true);

    // The engine's failure without a message of its own is worded too.
    await page.context().setOffline(false);
    await h.control("fault", { path: "/api/engine/plan_dive", status: 500, text: "" });
    await changeDepth(page, "46");
    await page.getByText("Planner error: The planner stopped before it finished this plan. Retry, or change the plan and try again.").waitFor();
    await page.getByText(OUT_OF_DATE).waitFor();

    // A plan of the current input takes the mark away.
    await page.getByRole("button", { name: "Retry" }).first().click();
    await page.locator(".plan-review--stale").waitFor({ state: "detached" });
    expect(await page.getByText(/^Planner error: /).count()).toBe(0);
    expect(await review.getByRole("button", { name: "Export PDF" }).isDisabled()).toBe(false);
  });
});
