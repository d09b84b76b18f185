import { describe, expect, it } from "vitest";
import { frameReady, useHarness } from "./harness";

describe("home", () => {
  const h = useHarness();

  it("greets the diver and, without plans or dives, offers to start a plan", async () => {
    const page = await h.newPage({ viewport: { width: 1280, height: 900 }, signedIn: true });
    await page.goto("/");
    await frameReady(page);
    await page.getByRole("heading", { name: "Welcome, Rhea" }).waitFor();
    await page.getByRole("button", { name: /Start a dive plan/ }).waitFor();
    await page.getByText("No dives logged yet. Connect your dive computer in Dives to sync the dives it recorded.").waitFor();
    expect(await page.getByText("Plans you build are listed here, by dive date.").count()).toBe(1);
    if (process.env.QV_SHOTS) await page.screenshot({ path: "/tmp/qv-home.png", fullPage: true });
  });
});
