// What a diver signs off and prints is what was planned: a plan the engine
// refused cannot be finalized and says why wherever it is listed; the PDF
// says what the review's views say, for the plan and every scenario; a value
// the planner did not apply is shown as not applied; a stored plan that lacks
// settings keys shows the values it is computed with. On the real service
// and engine, in Chromium.

import { mkdirSync } from "node:fs";
import path from "node:path";
import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { printableText } from "../../planner/export/printable";
import { artifactDir, frameReady, useHarness } from "./harness";
import { exportedPages, openPlan, review } from "./open-plan";
import { CCR_BAILOUTS, createAccountPlan, createWalkPlan, planGas, WALK_PLAN_NAME, type AccountPlan } from "./walk-plan";

const wide = { viewport: { width: 1440, height: 900 } };

/** The same dive with EAN50 its only bailout: no bailout gas is breathable where the loop fails. */
const CCR_NO_BAILOUT: AccountPlan = { ...CCR_BAILOUTS, name: "CCR 60 short bailout", gasMixes: [...CCR_BAILOUTS.gasMixes.slice(0, 2), CCR_BAILOUTS.gasMixes[3]!] };

/** 40 m for 20 min on 10/70 alone: the engine plans no schedule. */
const HYPOXIC: AccountPlan = { name: "Air40 on 10/70", levels: [{ depth: 40, bottomTime: 20 }], gasMixes: [planGas(1, "Hypoxic", 10, 70, "Bottom Gas", 12, "back", 1.4, "#4a9eca")] };

/** A text as the PDF can print it, in lower case, as words (brackets around units dropped). */
function words(text: string): string[] {
  return printableText(text)
    .toLowerCase()
    .replace(/[()]/g, " ")
    .split(/\s+/)
    .filter((w) => w !== "");
}

/** The first word of `part` that `whole` does not hold in order, or null when all are there. */
function missingInOrder(part: readonly string[], whole: readonly string[]): string | null {
  let at = 0;
  for (const [i, w] of part.entries()) {
    while (at < whole.length && whole[at] !== w) at++;
    if (at === whole.length) return `${w} (word ${i + 1} of "${part.join(" ")}")`;
    at++;
  }
  return null;
}

/** Figures with a gas unit ("1234 L", "-28.5 bar") in a text. */
const gasFigures = (text: string) => [...printableText(text).matchAll(/([-+]?\d[\d.]*)\s?(L|bar)(?![\w/])/g)].map((m) => `${m[1]} ${m[2]}`);

/** What an element shows, each text apart from the next, without the text only a screen reader hears. */
const shown = (l: Locator) =>
  l.evaluate((el) => {
    const texts: string[] = [];
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n.parentElement?.closest(".visually-hidden")) continue;
      texts.push(n.textContent ?? "");
    }
    return texts.join(" ");
  });

interface ViewTexts {
  /** The scenario control's text for this choice (its page's title in the PDF). */
  choice: string;
  figures: string;
  verdict: string;
  gas: string;
  slate: string;
  warnings: string[];
}

/** What the review shows for the focused plan: Overview figures and verdict, the gas view, the slate and the warnings. */
async function viewTexts(page: Page): Promise<ViewTexts> {
  const view = page.locator(".review-view");
  const text = async (l: Locator) => ((await l.count()) > 0 ? shown(l.first()) : "");
  const tab = async (name: RegExp) => {
    await page.getByRole("tab", { name }).click();
    await page.waitForTimeout(50);
  };
  await tab(/^Overview$/);
  const choice = (await page.locator(".scenario-control").innerText()).replace(/^Scenarios\s*/, "");
  const figures = await text(view.locator(".results-figures"));
  const verdict = await text(page.locator(".review-verdict"));
  await tab(/^Gas Consumption$/);
  const gas = await text(view.locator(".gas-view"));
  await tab(/^Schedule$/);
  await page.getByRole("radio", { name: "Slate" }).click();
  const slate = await text(view.locator(".schedule-table"));
  await page.locator(".warnings-button").click();
  const dialog = page.getByRole("dialog");
  const warnings = await dialog.locator("li").allInnerTexts();
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  return { choice, figures, verdict, gas, slate, warnings };
}

/** Every entry of the scenario list (its id and text), the plan itself first. */
async function scenarioEntries(page: Page): Promise<{ id: string; text: string }[]> {
  await page.locator(".scenario-control").click();
  const entries = page.locator(".scenario-entry");
  const list = await entries.evaluateAll((els) => els.map((e) => ({ id: (e as HTMLElement).dataset.id ?? "", text: (e as HTMLElement).innerText })));
  await page.keyboard.press("Escape");
  return list;
}

async function focus(page: Page, id: string): Promise<void> {
  // The scenario bar stands above every view but the settings and the model analyses.
  await page.getByRole("tab", { name: "Overview" }).click();
  await page.locator(".scenario-control").click();
  await page.locator(`.scenario-entry[data-id="${id}"]`).click();
  await page.locator(".scenario-list").waitFor({ state: "detached" });
}

/** Checks that the PDF says what the screen says, view by view, for the plan and every scenario of its list. */
async function expectPdfSaysWhatScreenSays(page: Page, name: string): Promise<{ pages: string[]; own: ViewTexts }> {
  await review(page);
  await page.locator(".scenario-control").waitFor({ timeout: 60_000 });
  const entries = await scenarioEntries(page);
  const own = await viewTexts(page);
  const settings = await (async () => {
    await page.getByRole("tab", { name: "Settings" }).click();
    return shown(page.locator(".settings-view"));
  })();
  const scenarios: ViewTexts[] = [];
  for (const e of entries.slice(1)) {
    await focus(page, e.id);
    scenarios.push(await viewTexts(page));
  }
  await focus(page, "loop");
  const pages = await exportedPages(page, "sign-off", name);
  const all = words(pages.join("\n"));

  const where = (what: string) => `${name}: ${what}`;
  for (const part of ["figures", "verdict", "gas", "slate"] as const) expect(missingInOrder(words(own[part]), all), where(`the plan's ${part}`)).toBeNull();
  for (const w of own.warnings) expect(missingInOrder(words(w), all), where("a warning of the plan")).toBeNull();
  expect(missingInOrder(words(settings), all), where("the settings")).toBeNull();
  // The scenario list: each entry's label and time to surface, in the list's order.
  expect(missingInOrder(words(entries.slice(1).map((e) => e.text).join("\n")), all), where("the scenario list")).toBeNull();

  // Each scenario's own pages (from its title to the next scenario's) say what the screen shows for it.
  const starts = scenarios.map((s) => pages.findIndex((p, i) => i > 0 && p.split("\n").some((line) => line.trim() === printableText(s.choice))));
  scenarios.forEach((s, k) => {
    expect(starts[k], where(`the page of ${s.choice}`)).toBeGreaterThan(0);
    const next = starts.slice(k + 1).find((n) => n > starts[k]!) ?? pages.length;
    const region = words(pages.slice(starts[k], next).join("\n"));
    for (const part of ["figures", "verdict", "gas", "slate"] as const) expect(missingInOrder(words(s[part]), region), where(`${s.choice}: ${part}`)).toBeNull();
    for (const w of s.warnings) expect(missingInOrder(words(w), region), where(`${s.choice}: a warning`)).toBeNull();
  });

  // And the other way: no gas figure in the PDF that the screen does not show.
  const onScreen = new Set([own, ...scenarios].flatMap((v) => gasFigures(`${v.gas}\n${v.warnings.join("\n")}`)).concat(gasFigures(settings)));
  const printed = [...new Set(gasFigures(pages.join("\n")))];
  expect(printed.filter((f) => !onScreen.has(f)), where("gas figures only the PDF shows")).toEqual([]);
  return { pages, own };
}

describe("what a diver signs off and prints", () => {
  const h = useHarness();

  it("cannot finalize a plan the engine refused; its review, Finalize, the plans list, Home and its PDF say why in the engine's words", { timeout: 180_000 }, async () => {
    const page = await h.newPage({ signedIn: true, ...wide });
    await createAccountPlan(page, HYPOXIC);
    await openPlan(page, HYPOXIC.name);
    await review(page);
    const banner = page.locator(".review-banner--refused");
    await banner.waitFor();
    const reason = (await banner.locator("li").innerText()).trim();
    expect(reason).toBe((await page.locator(".no-schedule p").first().innerText()).trim());
    expect(await page.locator(".warnings-button").innerText()).toBe("1 Critical");

    // Finalize: the reason, no box to tick it away, the button disabled.
    await page.getByRole("tab", { name: "Finalize", exact: true }).click();
    const readiness = page.getByRole("region", { name: "Readiness" });
    await readiness.getByText(reason).waitFor();
    expect(await readiness.getByRole("checkbox").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Finalize plan" }).isDisabled()).toBe(true);
    await page.getByText("There is no plan to finalize until the reasons above are mended.").waitFor();

    // The plans list and Home: no "0 m · 0 min", the engine's sentence.
    const row = page.locator(".plan-row", { hasText: HYPOXIC.name });
    expect(await row.locator(".plan-row-line").innerText()).toContain("No schedule");
    expect(await row.locator(".plan-row-failure").innerText()).toBe(reason);
    await page.getByRole("tab", { name: "Review", exact: true }).click();
    const pages = await exportedPages(page, "sign-off", "refused");
    const text = pages.join("\n").replace(/\s+/g, " ");
    expect(text).toContain("NOT A DIVE PLAN");
    expect(text).not.toContain("FINALIZED");
    expect(text).toContain(printableText(reason).replace(/\s+/g, " "));
    await page.goto("/");
    await frameReady(page);
    await page.locator(".home-primary").getByText(`No schedule: ${reason}`).waitFor();
    expect(await page.locator(".home-figures").innerText()).not.toMatch(/Deepest plan\s+0 m/);
  });

  it("prints what the review shows, view by view, for an OC plan, a CCR plan with bailouts and a plan whose bailout failed", { timeout: 600_000 }, async () => {
    const page = await h.newPage({ signedIn: true, ...wide });
    await createWalkPlan(page);
    await createAccountPlan(page, CCR_BAILOUTS);
    await createAccountPlan(page, CCR_NO_BAILOUT);

    await openPlan(page, WALK_PLAN_NAME);
    await expectPdfSaysWhatScreenSays(page, "oc-trimix");

    await openPlan(page, CCR_BAILOUTS.name);
    const ccr = await expectPdfSaysWhatScreenSays(page, "ccr-bailouts");
    // The loop's gas view shows no whole-dive open-circuit ledger of a bailout cylinder, and neither does the PDF's.
    expect(ccr.own.gas).not.toMatch(/ran dry|Short by/i);
    const gasSection = ccr.pages.filter((p) => p.includes("SECTION 03 · GAS CONSUMPTION")).join("\n");
    expect(gasSection).toContain("Closed circuit");
    expect(gasSection).not.toMatch(/ran dry|Short by/i);
    expect(ccr.pages.join("\n")).not.toMatch(/Bailout sizing/i);

    await openPlan(page, CCR_NO_BAILOUT.name);
    const failed = await expectPdfSaysWhatScreenSays(page, "ccr-failed-bailout");
    expect(failed.pages[0]).toContain("NOT A DIVE PLAN");
    expect(failed.pages.join("\n")).toContain("NO PLAN");
  });

  it("shows a gradient-factor pair and a depth it did not apply as not applied, in Review and Finalize, and holds Finalize", { timeout: 120_000 }, async () => {
    const page = await h.newPage({ signedIn: true, ...wide });
    await createWalkPlan(page);
    await openPlan(page, WALK_PLAN_NAME);
    await page.getByRole("tab", { name: "Plan", exact: true }).click();
    const depth = page.getByLabel("Depth", { exact: true });
    await depth.fill("0");
    await depth.blur();
    // The field keeps what was typed, with its message: it never becomes a 1 m dive.
    expect(await depth.inputValue()).toBe("0");
    await page.getByRole("navigation", { name: "Plan sections" }).getByRole("button", { name: "Decompression" }).click();
    const low = page.getByLabel("GF Low");
    await low.fill("95");
    await low.blur();
    await review(page);
    const held = page.locator(".review-banner--held");
    await held.waitFor();
    expect(await held.locator("li").allInnerTexts()).toEqual([
      "Level 1 · Depth: 0 m was not applied (Depth must be at least 1 m); the plan keeps 60 m.",
      "GF Low/High: 95/70 was not applied (GF Low must be at most GF High (70 %)); the plan keeps 40/70.",
    ]);
    // The review's figures are still the 60 m plan's, at 40/70.
    await page.getByRole("tab", { name: "Settings" }).click();
    await page.locator(".settings-view").getByText("40/70").waitFor();
    for (const action of ["View report", "Export PDF"]) expect(await page.locator(".plan-review").getByRole("button", { name: action }).isDisabled(), action).toBe(true);
    await page.getByRole("tab", { name: "Finalize", exact: true }).click();
    await page.locator(".review-banner--held").waitFor();
    expect(await page.getByRole("button", { name: "Finalize plan" }).isDisabled()).toBe(true);

    // Mended (the fields show what they held), the notice goes.
    await page.getByRole("tab", { name: "Plan", exact: true }).click();
    expect(await page.getByLabel("GF Low").inputValue()).toBe("95");
    await page.getByLabel("GF Low").fill("40");
    await page.getByRole("navigation", { name: "Plan sections" }).getByRole("button", { name: "Profile" }).click();
    expect(await page.getByLabel("Depth", { exact: true }).inputValue()).toBe("0");
    await page.getByLabel("Depth", { exact: true }).fill("60");
    await review(page);
    expect(await page.locator(".review-banner--held").count()).toBe(0);
  });

  it("shows the values a stored plan lacking its settings keys is computed with", { timeout: 120_000 }, async () => {
    const page = await h.newPage({ signedIn: true, ...wide });
    await createAccountPlan(page, { ...HYPOXIC, name: "Old record", gasMixes: [planGas(1, "Air", 21, 0, "Bottom Gas", 12, "back", 1.4, "#4a9eca")], config: { algorithm: "buhlmann", gfLow: 40, gfHigh: 70 }, replaceConfig: true });
    await openPlan(page, "Old record");
    await review(page);
    await page.getByRole("tab", { name: "Gas Consumption" }).click();
    await page.getByText("Working SAC: 20 L/min · Deco SAC: 12 L/min").waitFor();
    await page.getByRole("tab", { name: "Settings" }).click();
    const settings = page.locator(".settings-view");
    const value = (label: string) => settings.locator(".settings-group dl > div", { has: page.locator("dt", { hasText: new RegExp(`^${label}$`) }) }).locator("dd").innerText();
    expect(await Promise.all(["Working SAC", "Deco SAC", "Last Stop Depth", "Stop Increment"].map(value))).toEqual(["20 L/min", "12 L/min", "3 m", "3 m"]);
  });

  it.each([
    { width: 1000, height: 600 },
    { width: 1440, height: 900 },
  ])("reaches every entry of the scenario list at $width × $height", { timeout: 120_000 }, async (size) => {
    const page = await h.newPage({ signedIn: true, viewport: size, deviceScaleFactor: 1, reducedMotion: "reduce" });
    await createWalkPlan(page);
    await openPlan(page, WALK_PLAN_NAME);
    await review(page);
    await page.locator(".scenario-control").waitFor({ timeout: 60_000 });
    await page.locator(".scenario-control").click();
    const list = page.locator(".scenario-list");
    await list.waitFor();
    const dir = path.join(artifactDir(), "sign-off");
    mkdirSync(dir, { recursive: true });
    await page.screenshot({ path: path.join(dir, `scenario-menu-${size.width}x${size.height}.png`) });
    // The list lies inside the window, and the wheel over it brings its last entry into view.
    const box = (await list.boundingBox())!;
    expect(box.y).toBeGreaterThanOrEqual(0);
    expect(box.y + box.height).toBeLessThanOrEqual(size.height);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 20; i++) await page.mouse.wheel(0, 200);
    const last = page.locator(".scenario-entry").last();
    const lastBox = (await last.boundingBox())!;
    expect(lastBox.y + lastBox.height).toBeLessThanOrEqual(box.y + box.height + 1);
    expect(lastBox.y).toBeGreaterThanOrEqual(box.y - 1);
    await page.screenshot({ path: path.join(dir, `scenario-menu-${size.width}x${size.height}-scrolled.png`) });
  });
});
