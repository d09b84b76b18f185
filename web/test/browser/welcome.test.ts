import { describe, expect, it } from "vitest";
import { frameReady, TEST_ACCOUNT, useHarness } from "./harness";

describe("first-run welcome and the guided tour", () => {
  const h = useHarness();

  it("walks a new account through the welcome, marks it onboarded, and tours the visible anchors", async () => {
    const session = await h.control<{ token: string; user: unknown }>("session", { ...TEST_ACCOUNT, onboarded: false });
    const page = await h.newPage({
      viewport: { width: 1280, height: 800 },
      storage: { "quorvane.auth.token": session.token, "quorvane.auth.user": JSON.stringify(session.user) },
    });
    await page.goto("/");
    await frameReady(page);
    const welcome = page.getByRole("dialog", { name: "Welcome to Quorvane" });
    await welcome.getByText("STEP 1 OF 3 · SECURITY").waitFor();
    await welcome.getByRole("heading", { name: "Secure your account" }).waitFor();
    await welcome.getByRole("button", { name: "Continue" }).click();
    await welcome.getByText("Metric: metres, bar, litres, °C").waitFor();
    expect(await welcome.getByText("Imperial").count()).toBe(0);
    await welcome.getByRole("button", { name: "Continue" }).click();
    await welcome.getByText("Units: Metric").waitFor();

    // An anchor that is not visible is left out of the tour.
    await page.evaluate(() => ((document.querySelector('[data-tour="nav-reviews"]') as HTMLElement).style.display = "none"));
    await welcome.getByRole("button", { name: "Take the tour" }).click();
    const popover = page.locator(".tour-popover");
    await popover.getByText("1 of 6").waitFor();
    expect(await popover.getByRole("heading").textContent()).toBe("Home");
    expect(await popover.getByRole("button", { name: "Back" }).count()).toBe(0);
    for (let i = 0; i < 2; i++) await popover.getByRole("button", { name: "Next" }).click();
    await popover.getByText("3 of 6").waitFor();
    await popover.getByRole("button", { name: "Next" }).click();
    expect(await popover.getByRole("heading").textContent()).toBe("Tools");
    await popover.getByRole("button", { name: "Close tour" }).click();
    await popover.waitFor({ state: "detached" });

    const onboarded = (await h.journal()).filter((e) => e.path === "/api/users/me/onboarded");
    expect(onboarded.map((e) => e.status)).toEqual([200]);
    expect(await welcome.count()).toBe(0);
  });
});
