import { describe, expect, it } from "vitest";
import { frameReady, useHarness } from "./harness";

describe("theme", () => {
  const h = useHarness();

  it("paints the stored theme before the main script runs, dark for anything unknown", async () => {
    const cases = [
      { stored: null, scheme: "light" as const, expected: "dark" },
      { stored: "purple", scheme: "light" as const, expected: "dark" },
      { stored: "", scheme: "light" as const, expected: "dark" },
      { stored: "light", scheme: "dark" as const, expected: "light" },
      { stored: "dark", scheme: "light" as const, expected: "dark" },
      { stored: "system", scheme: "light" as const, expected: "light" },
      { stored: "system", scheme: "dark" as const, expected: "dark" },
    ];
    const page = await h.newPage();
    // Without the main script only the inline one can set the theme.
    await page.route("**/assets/*.js", (route) => route.abort());
    await page.goto("/");
    const seen = [];
    for (const c of cases) {
      await page.evaluate((v) => (v === null ? localStorage.removeItem("quorvane.theme") : localStorage.setItem("quorvane.theme", v)), c.stored);
      await page.emulateMedia({ colorScheme: c.scheme });
      await page.reload();
      expect(await page.locator("#root").innerHTML()).toBe("");
      seen.push({ ...c, expected: await page.getAttribute("html", "data-theme") });
    }
    expect(seen).toEqual(cases);
  });

  it("follows the system setting live under 'system' and raises quorvane:themechange", async () => {
    const page = await h.newPage({ signedIn: true, colorScheme: "dark", storage: { "quorvane.theme": "system" } });
    await page.goto("/");
    await frameReady(page);
    await page.evaluate(() => {
      (window as unknown as { themeEvents: unknown[] }).themeEvents = [];
      window.addEventListener("quorvane:themechange", (e) =>
        (window as unknown as { themeEvents: unknown[] }).themeEvents.push((e as CustomEvent).detail),
      );
    });
    await page.emulateMedia({ colorScheme: "light" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    expect(await page.evaluate(() => (window as unknown as { themeEvents: unknown[] }).themeEvents)).toEqual(["light"]);
    const accent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--accent").trim());
    expect(accent).not.toBe("");
  });
});
