// The frame at the desktop window's own sizes: the default 1000 × 600 (a
// medium layout) and a 1440 × 900 screen. Every screen has a way back, the
// tour stays inside the window, and the side panel that lies over the page
// on a medium screen opens on the first choice and steps aside for a pick.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { frameReady, TEST_ACCOUNT, useHarness } from "./harness";

const DEFAULT_WINDOW = { viewport: { width: 1000, height: 600 } };
const LARGE_SCREEN = { viewport: { width: 1440, height: 900 } };

const pathOf = (page: Page) => new URL(page.url()).pathname;

describe("the frame at the window's own sizes", () => {
  const h = useHarness();

  it("leaves the settings of a 1000 × 600 window by Back, Escape and, in the desktop app, Alt+Left", async () => {
    const page = await h.newPage({ signedIn: true, shell: {}, ...DEFAULT_WINDOW });
    await page.goto("/tools/mix");
    await frameReady(page);
    const openSettings = async () => {
      await page.getByRole("link", { name: "Account: Rhea" }).click();
      await page.waitForURL((url) => url.pathname === "/settings/profile");
      // The rail is hidden here: the header's Back is the way out. The URL
      // changes before the settings frame has replaced the page's, so wait
      // for the frame rather than reading the rail at once.
      await page.getByRole("navigation", { name: "Settings" }).waitFor();
      await page.locator(".nav-rail").waitFor({ state: "detached" });
    };

    await openSettings();
    await page.getByRole("navigation", { name: "Settings" }).getByRole("link", { name: "Security" }).click();
    await page.waitForURL((url) => url.pathname === "/settings/security");
    await page.getByRole("button", { name: "Back" }).click();
    await page.waitForURL((url) => url.pathname === "/tools/mix");

    await openSettings();
    await page.keyboard.press("Escape");
    await page.waitForURL((url) => url.pathname === "/tools/mix");

    await openSettings();
    await page.keyboard.press("Alt+ArrowLeft");
    await page.waitForURL((url) => url.pathname === "/tools/mix");
    await page.keyboard.press("Alt+ArrowRight");
    await page.waitForURL((url) => url.pathname === "/settings/profile");
    expect(pathOf(page)).toBe("/settings/profile");
  });

  it("opens the tool list on the first choice of Tools and closes the panel over the page once a tool is picked", async () => {
    const page = await h.newPage({ signedIn: true, ...DEFAULT_WINDOW });
    await page.goto("/");
    await frameReady(page);
    await page.getByRole("link", { name: "Tools" }).first().click();
    const panel = page.getByRole("dialog", { name: "Tools" });
    await panel.waitFor();
    await panel.getByRole("link", { name: /Best mix/ }).click();
    await page.waitForURL((url) => url.pathname === "/tools/best-mix");
    await panel.waitFor({ state: "detached" });
    await page.getByRole("heading", { name: "Best mix" }).waitFor();
    expect(await page.locator(".side-panel.is-open").count()).toBe(0);
  });

  for (const [size, window] of [
    ["1000 × 600", DEFAULT_WINDOW],
    ["1440 × 900", LARGE_SCREEN],
  ] as const) {
    it(`keeps every step of the tour, its last "Done" too, inside a ${size} window`, async () => {
      const session = await h.control<{ token: string; user: unknown }>("session", { ...TEST_ACCOUNT, onboarded: false });
      const page = await h.newPage({
        ...window,
        storage: { "quorvane.auth.token": session.token, "quorvane.auth.user": JSON.stringify(session.user) },
      });
      await page.goto("/");
      await frameReady(page);
      const welcome = page.getByRole("dialog", { name: "Welcome to Quorvane" });
      await welcome.getByRole("button", { name: "Continue" }).click();
      await welcome.getByRole("button", { name: "Continue" }).click();
      await welcome.getByRole("button", { name: "Take the tour" }).click();
      const popover = page.locator(".tour-popover");
      const seen: string[] = [];
      for (;;) {
        await popover.waitFor();
        const button = popover.getByRole("button", { name: /^(Next|Done)$/ });
        const box = (await button.boundingBox())!;
        const title = (await popover.getByRole("heading").textContent())!;
        seen.push(title);
        expect(box.y, title).toBeGreaterThanOrEqual(0);
        expect(box.y + box.height, title).toBeLessThanOrEqual(window.viewport.height);
        expect(box.x + box.width, title).toBeLessThanOrEqual(window.viewport.width);
        const last = (await button.textContent()) === "Done";
        await button.click();
        if (last) break;
        await popover.getByText(`${seen.length + 1} of`).waitFor();
      }
      expect(seen.at(-1)).toBe("Account");
      await popover.waitFor({ state: "detached" });
    });
  }
});
