import path from "node:path";
import { describe, expect, it } from "vitest";
import { artifactDir, frameReady, useHarness } from "./harness";

const wide = { viewport: { width: 1280, height: 800 } };
const narrow = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };

describe("routes and the navigation frame", () => {
  const h = useHarness();

  it("redirects old and retired addresses", async () => {
    const cases = [
      ["/logs/dev/12", "/dives/dev/12"],
      ["/logs/dev", "/dives/computers/dev"],
      ["/logs", "/dives"],
      ["/logs/a/b/c", "/dives"],
      ["/gas", "/tools/blend"],
      ["/post-dive", "/reviews"],
      ["/post-dive/p1", "/reviews/p1"],
      ["/dives/review/p2", "/reviews/p2"],
      ["/dives/review/x/p2", "/reviews"],
      ["/ledger/invoices/7", "/"],
      ["/affiliations/abc", "/"],
      ["/invites", "/"],
    ];
    const page = await h.newPage({ signedIn: true, ...wide });
    // One full page load, then the rest inside the running app.
    await page.goto(cases[0][0]);
    await frameReady(page);
    const landed: string[][] = [];
    for (const [from, to] of cases) {
      await page.evaluate((p) => {
        history.pushState(null, "", p);
        window.dispatchEvent(new PopStateEvent("popstate"));
      }, from);
      await page.waitForURL((url) => url.pathname === to).catch(() => {});
      landed.push([from, new URL(page.url()).pathname]);
    }
    expect(landed).toEqual(cases);
  });

  it("shows the not-found page for an unknown path", async () => {
    const page = await h.newPage({ signedIn: true, ...wide });
    await page.goto("/no/such/page");
    await page.getByRole("heading", { name: "That page doesn't exist" }).waitFor();
    expect(await page.title()).toBe("Page not found · Quorvane");
    await page.getByRole("button", { name: "Open plans" }).click();
    await page.waitForURL((url) => url.pathname === "/plans");
    await page.waitForFunction(() => document.title === "Plans · Quorvane");
  });

  it("shows only the sign-in gate to a visitor, and drops a session the back end refuses", async () => {
    const page = await h.newPage({
      ...wide,
      storage: { "quorvane.auth.token": "stale", "quorvane.auth.user": JSON.stringify({ onboarded: true, twoFactor: {}, acceptedTermsVersion: null }) },
    });
    await page.goto("/plans");
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    expect(await page.locator(".nav-rail").count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem("quorvane.auth.token"))).toBeNull();
  });

  it("marks the current section in the rail, opens its panel and moves focus to the new page", async () => {
    const page = await h.newPage({ signedIn: true, ...wide });
    await page.goto("/dives/abc/7");
    await frameReady(page);
    const rail = page.getByRole("navigation", { name: "Main" });
    expect(await rail.locator('[aria-current="page"]').getAttribute("data-tour")).toBe("nav-dives");
    expect(await rail.getByRole("link", { name: "Account: Rhea" }).count()).toBe(1);

    await rail.getByRole("link", { name: "Plans" }).click();
    await page.waitForURL((url) => url.pathname === "/plans");
    const panel = page.locator("aside.side-panel.is-open");
    await panel.getByRole("heading", { name: "Plans" }).waitFor();
    expect(await panel.getByRole("button", { name: "Close Plans" }).count()).toBe(1);
    await page.waitForFunction(() => document.title === "Plans · Quorvane");
    await page.waitForFunction(() => document.querySelector('[role="status"][aria-live="polite"]')?.textContent === "Plans");

    // Choosing the current section again folds its panel away.
    await rail.getByRole("link", { name: "Plans" }).click();
    await page.locator("aside.side-panel:not(.is-open)").waitFor({ state: "attached" });
    expect(await page.locator("aside.side-panel").getAttribute("inert")).toBe("");

    // A path change from outside the page moves focus to the page's heading.
    await page.goto("/tools");
    await frameReady(page);
    await page.evaluate(() => history.pushState({}, "", "/reviews"));
    await page.evaluate(() => window.dispatchEvent(new PopStateEvent("popstate")));
    await page.waitForFunction(() => document.activeElement?.textContent === "Reviews");
  });

  it("keeps a screenshot of the frame", async () => {
    const page = await h.newPage({ signedIn: true, ...wide });
    await page.goto("/plans");
    await frameReady(page);
    await page.locator("aside.side-panel.is-open").waitFor();
    const file = path.join(artifactDir(), "frame-wide.png");
    await page.screenshot({ path: file });
    const narrowPage = await h.newPage({ signedIn: true, ...narrow });
    await narrowPage.goto("/");
    await frameReady(narrowPage);
    await narrowPage.screenshot({ path: path.join(artifactDir(), "frame-narrow.png") });
  });

  it("on a narrow screen the back button climbs one level", async () => {
    const page = await h.newPage({ signedIn: true, ...narrow });
    await page.goto("/settings/security");
    await frameReady(page);
    for (const to of ["/settings", "/"]) {
      await page.getByRole("button", { name: "Back" }).click();
      await page.waitForURL((url) => url.pathname === to);
    }
    // Home has the logo instead. The address changes before React has drawn
    // the new header, so wait for the old Back button to go first.
    await page.getByRole("button", { name: "Back" }).waitFor({ state: "detached" });
    expect(await page.getByRole("button", { name: "Back" }).count()).toBe(0);
    for (const [from, to] of [
      ["/dives/computers/AA:BB", "/dives/computers"],
      ["/courses", "/plans"],
    ]) {
      await page.goto(from);
      await frameReady(page);
      await page.getByRole("button", { name: "Back" }).click();
      await page.waitForURL((url) => url.pathname === to);
    }
  });

  it("on a wide screen /settings opens the first tab", async () => {
    const page = await h.newPage({ signedIn: true, ...wide });
    await page.goto("/settings");
    await page.waitForURL((url) => url.pathname === "/settings/profile");
    await page.waitForFunction(() => document.title === "Account · Quorvane");
    expect(await page.locator(".nav-rail").count()).toBe(0);
  });
});
