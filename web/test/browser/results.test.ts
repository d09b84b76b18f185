import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { expectGolden, settle } from "./golden";
import { useHarness } from "./harness";

// The review of a plan, planned by the real engine through the account
// service: the results page in the run's probe folder, results/ (see global-setup).
const RESULTS = "/__probe/results/";

const tabs = (page: Page) => page.getByRole("tab").allTextContents();
const engineCalls = async (journal: () => Promise<{ path: string }[]>) =>
  (await journal()).filter((e) => e.path === "/api/engine/plan_dive").length;

describe("planner results", () => {
  const h = useHarness();

  it("shows every view of the trimix plan and keeps the schedule preset across a reload", async () => {
    const page = await h.newPage({ signedIn: true, viewport: { width: 1200, height: 900 } });
    await page.goto(`${RESULTS}?plan=trimix`);
    const chart = page.locator(".chart-plot");
    await chart.waitFor();
    expect(await tabs(page)).toEqual(["Overview", "Schedule", "Gas Consumption", "Tissue Saturation", "Settings"]);
    // The chart is drawn before the engine's answer arrives ("no data"), so
    // its label is waited for, not read at once.
    await expect.poll(() => chart.getAttribute("aria-label")).toBe(
      "Dive profile. Max depth 60 m, runtime 94 min. Gases: Tx 18/45, EAN50, Oxygen. Includes a decompression ceiling. Use the left and right arrow keys to read values.",
    );
    expect(await page.locator(".review-verdict").textContent()).toBe(
      "1 critical warning open. Decompression dive: first stop at 33 m, 66 min to surface.",
    );

    await page.getByRole("tab", { name: "Schedule" }).click();
    const firstColumn = () => page.locator(".schedule-table tbody tr td:first-child").allTextContents();
    expect((await firstColumn()).slice(0, 3)).toEqual(["60", "33", "30"]);
    await page.getByRole("radio", { name: "Basic" }).click();
    expect((await firstColumn()).slice(0, 4)).toEqual(["Surface", "Descent", "Level", "Ascent"]);
    await page.getByRole("radio", { name: "Advanced" }).click();
    expect(await page.locator(".schedule-table tbody tr").count()).toBeGreaterThan(26);
    await page.reload();
    await page.getByRole("tab", { name: "Schedule" }).click();
    expect(await page.getByRole("radio", { name: "Advanced" }).getAttribute("aria-checked")).toBe("true");

    await page.getByRole("tab", { name: "Gas Consumption" }).click();
    expect(await page.locator(".gas-readiness").textContent()).toBe("Tx 18/45 finishes inside its rule of thirds reserve.");
    expect(await page.locator(".gas-card h4").allTextContents()).toEqual(["Tx 18/45", "EAN50", "Oxygen"]);
    await page.getByRole("tab", { name: "Settings" }).click();
    expect(await page.getByRole("heading", { name: "All Parameters" }).isVisible()).toBe(true);
  });

  it("on a narrow screen shows three tabs and More, '?' while the plan failed, and plans again on Retry", async () => {
    await h.control("fault", { path: "/api/engine/plan_dive", status: 422, body: { error: { code: "engine_error", message: "Use at least one cylinder.", details: [] } } });
    const page = await h.newPage({ signedIn: true, viewport: { width: 390, height: 800 } });
    await page.goto(`${RESULTS}?plan=air`);
    await page.getByRole("alert").waitFor();
    expect(await tabs(page)).toEqual(["Schedule", "Gas", "Graph", "More"]);
    expect(await page.getByRole("alert").textContent()).toBe("Planner error: Use at least one cylinder.Retry");
    const bar = page.getByLabel("Plan figures");
    expect(await bar.locator(":scope > span").allTextContents()).toEqual(["Depth ?", "Runtime ?", "TTS ?"]);
    await page.getByRole("button", { name: "Retry" }).click();
    await page.locator(".review-verdict").waitFor();
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(await bar.locator(":scope > span").allTextContents()).toEqual(["Depth 18 m", "Runtime 29 min", "TTS 8 min"]);
    expect(await engineCalls(h.journal)).toBe(2);
  });

  it("draws the profile and the gas cards as the goldens in both themes, and follows a theme switch", async () => {
    const page = await h.newPage({
      signedIn: true,
      viewport: { width: 1000, height: 900 },
      deviceScaleFactor: 1,
      reducedMotion: "reduce",
      storage: { "quorvane.theme": "dark" },
    });
    await page.goto(`${RESULTS}?plan=trimix`);
    const chart = page.locator(".profile-chart");
    await page.locator(".chart-depth").first().waitFor();
    await settle(page);
    await expectGolden(chart, "profile-chart-dark");

    const inkOf = () =>
      page.evaluate(() => ({
        theme: getComputedStyle(document.documentElement).getPropertyValue("--chart-ink").trim(),
        axis: document.querySelector(".chart-axis text")!.getAttribute("fill"),
      }));
    const dark = await inkOf();
    expect(dark.axis).toBe(dark.theme);
    await page.evaluate(() => (window as unknown as { __qvSetTheme: (p: string) => void }).__qvSetTheme("light"));
    await page.waitForFunction((before) => document.querySelector(".chart-axis text")!.getAttribute("fill") !== before, dark.axis);
    const light = await inkOf();
    expect(light.axis).toBe(light.theme);
    expect(light.axis).not.toBe(dark.axis);
    await settle(page);
    await expectGolden(chart, "profile-chart-light");

    await page.getByRole("tab", { name: "Gas Consumption" }).click();
    const cards = page.locator(".gas-cards").first();
    await settle(page);
    await expectGolden(cards, "gas-cards-light");
    await page.evaluate(() => (window as unknown as { __qvSetTheme: (p: string) => void }).__qvSetTheme("dark"));
    await settle(page);
    await expectGolden(cards, "gas-cards-dark");
  });
});
