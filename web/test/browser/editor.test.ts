// The plans list, the plan details form and the planner screen in the app,
// against the account service and the real engine.

import path from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { seededScenarioSet, seededScenarioTissues } from "../fixtures/scenarios";
import { artifactDir, frameReady, type Harness, useHarness } from "./harness";

const wide = { viewport: { width: 1280, height: 900 } };
// A hang guard: engine runs can be slow on a loaded machine.
const POLL = { timeout: 30_000 };

const planDiveCalls = async (h: Harness) => (await h.journal()).filter((e) => e.path === "/api/engine/plan_dive").length;

/** Creates a plan through "New Dive Plan" and waits for its first computation. */
async function createPlan(h: Harness, page: Page, name: string, options: { rebreather?: boolean } = {}): Promise<void> {
  const runsBefore = await planDiveCalls(h);
  // The plans panel's own action: "/plans" shows a plan as soon as there is one.
  await page.getByRole("complementary", { name: "Plans" }).getByRole("button", { name: "New", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "New Dive Plan" });
  await dialog.getByLabel("Dive Name").fill(name);
  if (options.rebreather) await dialog.getByLabel("Rebreather (CCR)").check();
  await dialog.getByRole("button", { name: "Next →" }).click();
  const invite = page.getByRole("dialog", { name: "Invite your team" });
  await invite.getByRole("button", { name: "Create plan" }).click();
  await page.waitForURL((url) => url.pathname.startsWith("/plans/"));
  await page.getByRole("heading", { name: "Depth Profile" }).waitFor();
  await expect.poll(() => planDiveCalls(h), POLL).toBe(runsBefore + 1);
}

/**
 * Goes to the bare "/plans", which on a wide window opens the plan there is
 * and computes it, and waits for that run: a plan created next counts the
 * engine's runs, and a late answer of this one would be taken for its own.
 */
async function openListedPlan(h: Harness, page: Page): Promise<void> {
  const runsBefore = await planDiveCalls(h);
  await page.goto("/plans");
  await frameReady(page);
  await page.waitForURL((url) => url.pathname.startsWith("/plans/"));
  await expect.poll(() => planDiveCalls(h), POLL).toBe(runsBefore + 1);
}

describe("plan editor", () => {
  const h = useHarness();

  it("creates a plan, replans once after quick edits, and reaches its review", async () => {
    const page = await h.newPage({ signedIn: true, ...wide });
    await page.goto("/plans");
    await frameReady(page);
    const panel = page.getByRole("complementary", { name: "Plans" });
    await panel.getByText("No plans yet.").waitFor();
    await panel.getByText("Create your first dive plan.").waitFor();

    await createPlan(h, page, "Reef drift");
    expect(await page.title()).toBe("Reef drift · Quorvane");
    await panel.getByRole("link", { name: /Reef drift/ }).waitFor();

    // Quick edits of a level are planned together once they stop (the
    // store's tests time the 300 ms); a run plans the last depth. The journal
    // lists runs as they finish, and on a busy machine an earlier run can
    // finish last, so the run is looked for.
    const depth = page.getByLabel("Depth", { exact: true });
    for (const text of ["3", "35", "36"]) await depth.fill(text);
    const plannedDepths = async () =>
      (await h.journal())
        .filter((e) => e.path === "/api/engine/plan_dive")
        .map((e) => (e.body as { input: { levels: { depthM: number }[] } }).input.levels.map((l) => l.depthM));
    await expect.poll(plannedDepths, POLL).toContainEqual([36]);

    // "Add level" appends 20 m for 15 min, with the cursor in its depth.
    await page.getByRole("button", { name: "Add level" }).click();
    expect(await page.getByLabel("Depth", { exact: true }).nth(1).inputValue()).toBe("20");
    expect(await page.getByLabel("Bottom Time").nth(1).inputValue()).toBe("15");
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).value)).toBe("20");

    await page.getByRole("button", { name: "Review plan" }).click();
    await page.locator(".review-verdict").waitFor();
    expect(await page.getByRole("tab", { name: "Schedule" }).count()).toBe(1);
  });

  it("computes the scenario set on the review, focuses a scenario from the list, and names the servers when its tissues cannot be reached", async () => {
    // The scenario commands answer the seeded fixtures until the engine has them.
    await h.control("engine", { command: "plan_ccr_bailout", times: 5, data: seededScenarioSet });
    // Each of the two arrow keys below focuses (and asks for) a scenario.
    await h.control("engine", { command: "plan_scenario_tissues", times: 2, data: seededScenarioTissues("l40:all") });
    const page = await h.newPage({ signedIn: true, ...wide });
    await page.goto("/plans");
    await frameReady(page);
    await createPlan(h, page, "Wall scenarios");
    await page.getByRole("button", { name: "Review plan" }).click();
    const control = page.getByRole("button", { name: /^Scenarios/ });
    await control.waitFor(POLL);
    expect(await control.textContent()).toBe("Scenarios Planned dive");
    const bailouts = (await h.journal()).filter((e) => e.path === "/api/engine/plan_ccr_bailout");
    expect(bailouts).toHaveLength(1);
    expect((bailouts[0]!.body as { input: { precedingDives?: unknown[]; config: { includeTissues: boolean } } }).input.config.includeTissues).toBe(false);

    await control.click();
    const list = page.getByRole("radiogroup", { name: "Scenarios" });
    expect(await list.getByRole("group").evaluateAll((groups) => groups.map((g) => g.getAttribute("aria-label")))).toEqual([
      null,
      null,
      "BAILOUT AT 40 M · 25 MIN IN",
      "BAILOUT AT 30 M · 32 MIN IN",
      "+5 min / +3 m",
      "+10 min / +6 m",
    ]);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    expect(await control.textContent()).toBe("Scenarios All cylinders · 40 m @ 25 min");
    await page.getByRole("tab", { name: "Tissue Saturation" }).click();
    await page.locator(".tissue-map svg").waitFor(POLL);
    expect(await page.locator(".tissue-map svg").getAttribute("aria-label")).toContain("5 compartments");

    // A scenario whose tissues cannot be reached: the servers text, in a browser.
    await page.route("**/api/engine/plan_scenario_tissues", (route) => route.abort("connectionreset"));
    await page.getByRole("tab", { name: "Overview" }).click();
    await control.click();
    await list.getByRole("radio", { name: /Lose 15\/55/ }).first().click();
    await page.getByRole("tab", { name: "Tissue Saturation" }).click();
    await page.getByText(/Tissue loading for From 40 m - Lose 15\/55 is computed on Quorvane's servers, so it needs a connection\./).waitFor(POLL);
  });

  it("holds a GF pair with low above high, and keeps the review back without a bottom gas", async () => {
    const page = await h.newPage({ signedIn: true, ...wide });
    await page.goto("/plans");
    await frameReady(page);
    await createPlan(h, page, "Wall");

    await page.locator(".section-bar").getByRole("button", { name: "Decompression" }).click();
    await page.getByLabel("GF High").fill("60");
    await page.getByText("Custom 40/60").waitFor();
    await page.getByLabel("GF Low").fill("80");
    await page.getByText("GF Low must be at most GF High (60 %)").waitFor();
    await page.getByText("GF High must be at least GF Low (80 %)").waitFor();
    expect(await page.getByText("Custom 40/60").count()).toBe(1);
    await page.getByLabel("GF Low").fill("55");
    await page.getByText("Custom 55/60").waitFor();
    await page.getByLabel("GF Low").fill("150");
    await page.getByText("Enter 1–100 %").waitFor();

    await page.getByRole("group", { name: "Air Breaks" }).getByRole("button", { name: "On" }).click();
    await page.getByLabel("CNS Trigger").fill("");
    await page.getByText("Set a CNS or runtime trigger: with neither, breaks never start.").waitFor();
    await page.getByText("Choose the gas to breathe during breaks.").waitFor();

    // Two default overrun rows, four more, then the planner's limit.
    await page.locator(".section-bar").getByRole("button", { name: "Contingency" }).click();
    const addOverrun = page.getByRole("button", { name: "Add overrun" });
    for (let i = 0; i < 4; i++) await addOverrun.click();
    expect(await addOverrun.isDisabled()).toBe(true);
    expect(await addOverrun.getAttribute("title")).toBe("6 rows is the planner's limit");

    await page.locator(".section-bar").getByRole("button", { name: "ICD Safety" }).click();
    await page.getByText("Isobaric counter-diffusion applies to helium mixes.", { exact: false }).waitFor();

    await page.locator(".section-bar").getByRole("button", { name: "Gases" }).click();
    const card = page.locator(".gas-cards-grid .gas-card").first();
    // The back gas is analysed at the plan's deepest depth.
    await card.locator(".circuit-figures dd").first().filter({ hasText: "30 m" }).waitFor();
    await mkShots(page, card, "gas-card");

    await page.getByRole("button", { name: "Add gas mix" }).click();
    const editor = page.getByRole("dialog");
    await editor.getByLabel("Oxygen").fill("80");
    await editor.getByLabel("Helium").fill("30");
    await editor.getByText("O₂ and He together exceed 100 %. Lower one of them.").waitFor();
    await editor.getByLabel("Helium").fill("0");
    await editor.getByLabel("Oxygen").fill("50");
    await editor.getByRole("button", { name: "Cylinder & Role →" }).click();
    const mounts = await editor.getByLabel("Cylinder Configuration").locator("option").allTextContents();
    expect(mounts).toEqual(["Stage Tank", "Drop Tank"]);
    expect(await editor.getByLabel("Gas Role").locator("option:checked").textContent()).toBe("Deco Gas");
    await editor.getByRole("button", { name: "Next →" }).click();
    expect(await editor.getByLabel("ppO₂ Limit").inputValue()).toBe("1.6");
    await editor.getByRole("button", { name: "Next →" }).click();
    await editor.getByRole("button", { name: "Next →" }).click();
    await editor.getByRole("button", { name: "Add gas" }).click();
    await page.locator(".gas-cards-grid .gas-card", { hasText: "EAN50" }).waitFor();

    await page.getByRole("button", { name: "Remove Air" }).click();
    const review = page.getByRole("button", { name: "Review plan" });
    await expect.poll(() => review.isDisabled(), POLL).toBe(true);
    expect(await review.getAttribute("title")).toBe("Open circuit mode requires a Bottom Gas to be configured.");
  });

  it("shows the CCR section on a rebreather plan only, and plans with what it sets", async () => {
    const page = await h.newPage({ signedIn: true, ...wide });
    await page.goto("/plans");
    await frameReady(page);
    await createPlan(h, page, "Open water");
    const bar = page.locator(".section-bar");
    expect(await bar.getByRole("button", { name: "CCR" }).count()).toBe(0);
    await openListedPlan(h, page);
    await createPlan(h, page, "Loop", { rebreather: true });
    expect(await bar.getByRole("button").allTextContents()).toEqual([
      "Profile", "Gases", "Work Rates", "Decompression", "Contingency", "Travel", "Environment", "CCR", "ICD Safety",
    ]);
    await bar.getByRole("button", { name: "CCR" }).click();

    // Runs are journaled as they finish, and on a busy machine an earlier run
    // can finish last, so the run with a setting is looked for.
    const configs = async () =>
      (await h.journal())
        .filter((e) => e.path === "/api/engine/plan_dive")
        .map((e) => (e.body as { input: { config: Record<string, unknown> } }).input.config);
    const loopVolumes = async () => (await configs()).map((c) => c.ccrLoopVolumeL);
    const loop = page.getByLabel("Loop volume (L)");
    await loop.fill("13");
    await page.getByText("Loop volume must be between 2 and 12 L").waitFor();
    await loop.fill("6.5");
    await expect.poll(loopVolumes, POLL).toContain(6.5);

    await page.getByRole("button", { name: "Add custom setpoint" }).click();
    expect(await page.locator(".custom-setpoint").getByLabel("Depth (m)").inputValue()).toBe("20");
    expect(await page.locator(".custom-setpoint").getByLabel("Setpoint (bar)").inputValue()).toBe("1.3");

    // The drysuit's own fields go with it.
    await page.getByRole("group", { name: "Drysuit" }).getByRole("button", { name: "No" }).click();
    expect(await page.getByLabel("Drysuit gas used").count()).toBe(0);

    // An emptied scrubber duration switches tracking off.
    const scrubber = page.getByLabel("Scrubber Duration");
    await scrubber.fill("180");
    const tracked = (runs: Record<string, unknown>[]) => runs.findIndex((c) => c.scrubberDurationMin === 180);
    await expect.poll(async () => tracked(await configs()), POLL).toBeGreaterThanOrEqual(0);
    await scrubber.fill("");
    await scrubber.blur();
    const untrackedAfter = async () => {
      const runs = await configs();
      return runs.slice(tracked(runs) + 1).some((c) => !("scrubberDurationMin" in c));
    };
    await expect.poll(untrackedAfter, POLL).toBe(true);
  });

  it("lists plans, finds them by name and deletes one after asking", async () => {
    const page = await h.newPage({ signedIn: true, ...wide });
    await page.goto("/plans");
    await frameReady(page);
    await createPlan(h, page, "Reef drift");
    await openListedPlan(h, page);
    await createPlan(h, page, "Wreck");
    const panel = page.getByRole("complementary", { name: "Plans" });
    await mkShots(page, panel, "plans-list");
    await panel.getByLabel("Search plans").fill("reef");
    expect(await panel.locator(".plan-row-name").allTextContents()).toEqual(["Reef drift"]);
    await panel.getByLabel("Search plans").fill("zzz");
    await panel.getByText("No plans match “zzz”.").waitFor();
    await panel.getByLabel("Search plans").fill("");
    await panel.getByRole("button", { name: "Delete Reef drift" }).click();
    const confirm = page.getByRole("dialog", { name: "Delete Plan" });
    await confirm.getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => panel.locator(".plan-row-name").allTextContents(), POLL).toEqual(["Wreck"]);
  });
});

/** Screenshots of one element in the dark and the light theme, kept as artefacts. */
async function mkShots(page: Page, target: ReturnType<Page["locator"]>, name: string): Promise<void> {
  for (const theme of ["dark", "light"]) {
    await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
    await target.screenshot({ path: path.join(artifactDir(), `${name}-${theme}.png`) });
  }
  await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
}
