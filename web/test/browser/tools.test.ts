// The Tools screen and the gas card's blending calculator in the browser,
// against the account service and the real engine (canned answers where an
// engine answer cannot be steered).

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { expectGolden, settle } from "./golden";
import { frameReady, type Harness, useHarness } from "./harness";

const wide = { viewport: { width: 1280, height: 900 } };
const POLL = { timeout: 30_000 };

const engineCalls = async (h: Harness, command: string) => (await h.journal()).filter((e) => e.path === `/api/engine/${command}`);

async function openTool(h: Harness, path: string, options: Parameters<Harness["newPage"]>[0] = {}): Promise<Page> {
  const page = await h.newPage({ signedIn: true, ...wide, ...options });
  await page.goto(path);
  await frameReady(page);
  return page;
}

const verdict = (page: Page) => page.locator(".tool-verdict");
/** The value of the figure labelled `label`, once it shows one. */
const figure = (page: Page, label: string) =>
  page.locator(".tool-figure", { has: page.locator("dt", { hasText: new RegExp(`^${label}$`) }) }).first().locator(".tool-figure-value");

describe("tools", () => {
  const h = useHarness();

  it("Mix at depth answers air at 30 m, and refuses a mix over 100 % without asking the engine", async () => {
    const page = await openTool(h, "/tools/mix");
    await page.getByRole("heading", { name: "Mix at depth" }).waitFor();
    expect(await page.locator(".tool-meta").textContent()).toBe(
      "Tools · Gas. Worked out by Quorvane online. In the desktop and mobile apps the tools also work offline.",
    );
    await page.getByLabel("Oxygen", { exact: true }).fill("21");
    await page.getByLabel("Depth", { exact: true }).fill("30");
    await expect.poll(() => verdict(page).textContent(), POLL).toBe("Breathable at 30 m, inside every limit.");
    expect(await figure(page, "ppO₂").textContent()).toBe("0.85");
    expect(await figure(page, "MOD").textContent()).toBe("56");
    expect(await figure(page, "EAD").textContent()).toBe("30");

    await page.getByLabel("Oxygen", { exact: true }).fill("80");
    await page.getByLabel("Helium", { exact: true }).fill("30");
    await expect.poll(() => verdict(page).textContent(), POLL).toBe("Oxygen and helium add to 110 %; the most is 100 %.");
    await page.locator(".tool-stale").first().waitFor();
    const sent = (await engineCalls(h, "analyze_gas")).map((e) => (e.body as { input: { mix: { o2Percent: number; hePercent: number } } }).input.mix);
    expect(sent).not.toContainEqual({ o2Percent: 80, hePercent: 30 });
  });

  it("sends the reserve and the twin cylinders as the engine reads them", async () => {
    const page = await openTool(h, "/tools/turn-pressure");
    await page.getByRole("button", { name: "Twin" }).click();
    await page.getByRole("button", { name: "Custom" }).click();
    await page.getByLabel("Keep", { exact: true }).fill("40");
    // The journal lists calls as they finish: an earlier call (the default
    // 33 % the Custom choice sent) can finish after a later one, so the
    // calls are looked for, not taken as the last one.
    const sent = async () =>
      (await engineCalls(h, "consumption_turn_pressure")).map((e) => e.body as { reserveFraction?: number; tank?: unknown });
    const custom = (calls: { reserveFraction?: number }[]) => calls.findIndex((b) => b.reserveFraction === 0.4);
    await expect.poll(async () => custom(await sent()), POLL).toBeGreaterThanOrEqual(0);
    const calls = await sent();
    expect(calls[custom(calls)]?.tank).toEqual({ sizeL: 24, startPressureBar: 232 });
    await page.getByRole("button", { name: "Thirds" }).click();
    const thirdsAfterCustom = async () => {
      const now = await sent();
      return now.slice(custom(now) + 1).some((b) => b.reserveFraction === 1 / 3);
    };
    await expect.poll(thirdsAfterCustom, POLL).toBe(true);
    await verdict(page).waitFor();
  });

  it("adopts a measured RMV as the shared one", async () => {
    // Adopting changes the shared inputs, which runs the tool again: it gets the same canned answer.
    await h.control("engine", {
      command: "tools_rmv_from_dive",
      times: 3,
      data: { gasUsedL: 1558, rmvLPerMin: 17.3, sacBarPerMin: 1.44, avgAmbientBar: 2.5 },
    });
    const page = await openTool(h, "/tools/rmv");
    await page.getByRole("button", { name: "Use 17.5 L/min" }).click();
    await page.getByRole("button", { name: "In use" }).waitFor();
    // Still in use once the run that the change started has answered.
    await expect.poll(async () => (await engineCalls(h, "tools_rmv_from_dive")).length, POLL).toBe(2);
    await page.getByRole("button", { name: "In use" }).waitFor();
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("quorvane.tools.v1") ?? "{}").shared);
    expect(stored).toMatchObject({ rmvLPerMin: 17.5, rmvSource: "measured" });
  });

  it("loads stored inputs by the merge rule and opens the first tool for an unknown last one", async () => {
    const stored = JSON.stringify({ lastToolId: "nope", shared: { siteAltitudeM: 7000 }, inputs: {} });
    const page = await openTool(h, "/tools", { storage: { "quorvane.tools.v1": stored } });
    await page.waitForURL((url) => url.pathname === "/tools/mix");
    expect(await page.getByLabel("Site altitude").inputValue()).toBe("0");
    await page.getByRole("link", { name: /^Next/ }).click();
    await page.getByRole("heading", { name: "Max depth for a mix" }).waitFor();
    await page.goto("/tools/unknown-tool");
    await page.waitForURL((url) => url.pathname === "/tools/mix-limits");
  });

  it("No-deco limit beyond the command's cap", async () => {
    await h.control("engine", {
      command: "tools_no_deco_limit",
      data: { ndlMin: null, capMin: 300, freshNdlMin: null, limitingCompartment: null, ppo2Bar: 0.9, warnings: [] },
    });
    const page = await openTool(h, "/tools/ndl");
    await expect.poll(() => verdict(page).textContent(), POLL).toBe(
      "At 18 m on 32% the limit is beyond 300 minutes; gas, not decompression, ends this dive.",
    );
    expect(await figure(page, "No-deco limit").textContent()).toBe("300+");
  });

  it("words Best mix, Gas switch and Partial-pressure fill", async () => {
    const page = await openTool(h, "/tools/best-mix");
    await page.getByLabel("Depth", { exact: true }).fill("40");
    await expect.poll(() => figure(page, "Breathe").textContent(), POLL).toBe("Trimix 27/25");
    expect(await verdict(page).textContent()).toBe(
      "Density set the helium: the most oxygen your ppO₂ allows at 40 m, with enough helium to keep density to 5.2 g/L.",
    );

    await page.getByRole("link", { name: /^Next/ }).click();
    await expect.poll(() => verdict(page).textContent(), POLL).toBe(
      "3 checks fail. Choose a gas with less nitrogen, or switch at a different depth.",
    );
    expect(await figure(page, "18/45 to 50% at 21 m").textContent()).toBe("At risk");
    expect(await figure(page, "N₂ fraction rise").textContent()).toBe("Pass");
    expect(await figure(page, "ppN₂ rise").textContent()).toBe("Pass");

    await page.goto("/tools/blend");
    await page.getByLabel("Pressure", { exact: true }).nth(1).fill("200");
    await page.locator(".tool-figure-note", { hasText: "200 bar · 32 % O₂" }).waitFor(POLL);
    expect(await verdict(page).textContent()).toBe("2 steps from 21% at 50 bar. Analyse the mix before you dive it.");
    expect(await figure(page, "Fill to").textContent()).toBe("EAN32");
    expect(await page.locator(".tool-step-amount").allTextContents()).toEqual(["+28 bar", "+122 bar"]);
  });

  for (const theme of ["dark", "light"] as const) {
    it(`draws the Mix at depth rails and the best-mix bar as the ${theme} goldens`, async () => {
      const air = JSON.stringify({ inputs: { mix: { o2: 21, he: 0, depthM: 30, maxPpo2: 1.4 } } });
      const page = await openTool(h, "/tools/mix", { storage: { "quorvane.theme": theme, "quorvane.tools.v1": air } });
      await expect.poll(() => verdict(page).textContent(), POLL).toBe("Breathable at 30 m, inside every limit.");
      await settle(page);
      await expectGolden(page.locator(".tool-readout"), `tools-mix-readout-${theme}`);
      await page.goto("/tools/best-mix");
      // A new load puts the boot veil over the page for its minimum time.
      await frameReady(page);
      await page.locator(".tool-mix-bar").waitFor(POLL);
      await settle(page);
      await expectGolden(page.locator(".tool-mix-bar"), `tools-best-mix-bar-${theme}`);
    });
  }

  it("the narrow list says where the figures are worked out", async () => {
    const page = await openTool(h, "/tools", { viewport: { width: 390, height: 800 } });
    await page.getByText("Worked out by Quorvane online. In the desktop and mobile apps the tools also work offline.").waitFor();
    await page.getByRole("link", { name: /Gas switch/ }).waitFor();
  });

  it("the gas card's blending calculator holds Next until the cylinder is below the target", async () => {
    const page = await openTool(h, "/plans");
    await page.locator("#app-main").getByRole("button", { name: "New plan" }).click();
    const dialog = page.getByRole("dialog", { name: "New Dive Plan" });
    await dialog.getByLabel("Dive Name").fill("Blend check");
    await dialog.getByRole("button", { name: "Next →" }).click();
    await page.getByRole("dialog", { name: "Invite your team" }).getByRole("button", { name: "Create plan" }).click();
    await page.waitForURL((url) => url.pathname.startsWith("/plans/"));
    await page.locator(".section-bar").getByRole("button", { name: "Gases" }).click();
    await page.getByRole("button", { name: /^Blend / }).first().click();
    const calc = page.getByRole("dialog", { name: /^Gas Blending Calculator · / });
    await calc.getByLabel("Target Pressure").fill("232");
    await calc.getByText("Ready to calculate blending requirements").waitFor(POLL);
    await calc.getByLabel("Current Pressure (bar)").fill("250");
    await calc.getByText("Current pressure must be less than target pressure").waitFor();
    expect(await calc.getByRole("button", { name: "Next →" }).isDisabled()).toBe(true);
    await calc.getByLabel("Current Pressure (bar)").fill("50");
    await calc.getByText("Ready to calculate blending requirements").waitFor(POLL);
    await calc.getByRole("button", { name: "Next →" }).click();
    await calc.getByText(/^Step 1 of \d+$/).waitFor();
  });
});
