// The walk through every main screen at one window size, as a diver meets
// them: each screen is kept as a golden (see golden.ts) and checked with
// axe-core for contrast and for names of what a screen reader announces.

import { createRequire } from "node:module";
import type { Page } from "playwright-core";
import { expect } from "vitest";
import { expectGolden, settle } from "./golden";
import { frameReady, type Harness } from "./harness";
import { createWalkPlan, WALK_PLAN_NAME } from "./walk-plan";

const axeSource = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

/** What the check holds every screen to: text contrast (WCAG AA) and names. */
const AXE_RULES = [
  "color-contrast",
  "button-name",
  "link-name",
  "image-alt",
  "input-button-name",
  "label",
  "select-name",
  "aria-input-field-name",
  "aria-toggle-field-name",
  "aria-command-name",
  "aria-dialog-name",
  "aria-meter-name",
  "aria-progressbar-name",
  "aria-tooltip-name",
  "role-img-alt",
  "svg-img-alt",
  "document-title",
];

/** The rule ids and the elements they found on the page, as a short list. */
async function axeViolations(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: axeSource });
  const found = await page.evaluate(async (rules) => {
    const axe = (window as unknown as { axe: { run(ctx: unknown, opts: unknown): Promise<{ violations: Array<{ id: string; nodes: Array<{ target: unknown[] }> }> }> } }).axe;
    const result = await axe.run(document, { runOnly: { type: "rule", values: rules }, resultTypes: ["violations"] });
    return result.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(" ")}`));
  }, AXE_RULES);
  return found;
}

export interface WalkSize {
  width: number;
  height: number;
}

/** Keeps the screen as it stands as a golden and checks it with axe. */
async function keep(page: Page, size: WalkSize, screen: string): Promise<void> {
  // No pointer over anything: a hover is not part of the screen.
  await page.mouse.move(size.width - 1, size.height - 1);
  await settle(page);
  expect(await axeViolations(page), screen).toEqual([]);
  await expectGolden(page.locator("body"), `walk-${screen}-${size.width}x${size.height}`);
}

/** Brings a part of the page to the top of its scrolled area. */
const scrollTo = (page: Page, selector: string) => page.locator(selector).first().evaluate((e) => e.scrollIntoView({ block: "start" }));

/** The walk: every main screen, each with a way back. */
export async function walkEveryScreen(h: Harness, size: WalkSize): Promise<void> {
  const page = await h.newPage({
    signedIn: true,
    viewport: size,
    deviceScaleFactor: 1,
    reducedMotion: "reduce",
    locale: "en-GB",
    timezoneId: "UTC",
  });
  // Fixed "now": the plan below lies a few days ahead, so every relative
  // date and the new plan's default day come out the same on each run.
  await page.clock.setFixedTime(new Date("2026-03-01T08:00:00Z"));
  await createWalkPlan(page);

  await page.goto("/");
  await frameReady(page);
  await page.getByText(`Next: ${WALK_PLAN_NAME}`).waitFor();
  await keep(page, size, "home");

  const back = page.getByRole("button", { name: "Back" });
  const rail = page.getByRole("navigation", { name: "Main" });

  // The planner: the plan as the editor shows it, its gases and the gas editor.
  await rail.getByRole("link", { name: "Plans" }).click();
  await page.getByRole("link", { name: new RegExp(WALK_PLAN_NAME) }).first().click();
  await page.getByRole("heading", { name: "Depth Profile" }).waitFor();
  await page.locator(".side-panel.is-open.side-panel--overlay").waitFor({ state: "detached" });
  await keep(page, size, "plan-profile");
  await page.getByRole("navigation", { name: "Plan sections" }).getByRole("button", { name: "Gases" }).click();
  await page.getByRole("heading", { name: "Gas Mixes" }).waitFor();
  await keep(page, size, "plan-gases");
  await page.locator(".gas-card").first().getByRole("button", { name: "Edit" }).click();
  const editor = page.getByRole("dialog");
  await editor.getByRole("button", { name: "Next →" }).or(editor.getByRole("button", { name: /Cylinder & Role →/ })).first().click();
  await editor.getByLabel("Working Pressure").waitFor();
  // Every field of the step lies inside the dialog.
  const dialogBox = (await editor.boundingBox())!;
  for (const label of ["Tank Size", "Quantity", "Working Pressure"]) {
    const box = (await editor.getByLabel(label).boundingBox())!;
    expect(box.x + box.width, label).toBeLessThanOrEqual(dialogBox.x + dialogBox.width);
  }
  await keep(page, size, "gas-editor");
  await page.keyboard.press("Escape");
  await editor.waitFor({ state: "detached" });

  // The review: its overview, the slate schedule and the gas ledgers.
  await page.getByRole("tab", { name: "Review", exact: true }).click();
  await page.locator(".scenario-control").waitFor();
  await keep(page, size, "review-overview");
  await page.getByRole("tab", { name: "Schedule", exact: true }).click();
  await page.getByRole("heading", { name: "Dive Schedule" }).waitFor();
  await scrollTo(page, ".review-view");
  await keep(page, size, "review-schedule");
  await page.getByRole("tab", { name: /^Gas/ }).click();
  await page.locator(".gas-ledger").first().waitFor();
  await scrollTo(page, ".review-view");
  await keep(page, size, "review-gas");
  await page.getByRole("tab", { name: "Finalize", exact: true }).click();
  await page.getByRole("heading", { name: "Finalize Plan" }).waitFor();
  await keep(page, size, "finalize");

  // The other sections, each from the rail.
  for (const [section, screen, ready] of [
    ["Dives", "dives", "No dives yet."],
    ["Reviews", "reviews", null],
    ["Tools", "tools", null],
    ["Assistant", "assistant", null],
  ] as const) {
    await rail.getByRole("link", { name: section, exact: true }).click();
    await page.waitForURL((url) => url.pathname.startsWith(`/${screen === "assistant" ? "chat" : screen}`));
    if (ready) await page.getByText(ready).first().waitFor({ state: "attached" });
    await keep(page, size, screen);
    expect(await back.count(), `${screen} has a way back`).toBe(1);
    // A medium window's panel lies over the page, rail included: Escape puts it away.
    const overlay = page.locator(".side-panel--overlay.is-open");
    if ((await overlay.count()) > 0) {
      await page.keyboard.press("Escape");
      await overlay.waitFor({ state: "detached" });
    }
  }

  // Settings hide the rail: Back is the way out, to where they were opened from.
  await page.getByRole("link", { name: "Account: Rhea" }).click();
  await page.waitForURL((url) => url.pathname === "/settings/profile");
  await page.getByRole("heading", { name: "Settings" }).waitFor();
  await keep(page, size, "settings");
  await back.click();
  await page.waitForURL((url) => url.pathname.startsWith("/chat"));

  await page.goto("/notifications");
  await frameReady(page);
  await page.getByRole("heading", { name: "Notifications", level: 1 }).waitFor();
  await keep(page, size, "notifications");
}
