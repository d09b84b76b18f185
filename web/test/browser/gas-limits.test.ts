// The gas editor's oxygen limit as a diver meets it: a slip (16 for 1.6) is
// refused with the number typed and holds the editor back; the 1.62 bar the
// never-breathed note advises for oxygen at a 6 m last stop goes to the
// engine with a deco limit that lets it take effect.

import path from "node:path";
import { describe, expect, it } from "vitest";
import { artifactDir, frameReady, useHarness } from "./harness";
import { createWalkPlan, WALK_PLAN_NAME } from "./walk-plan";

const POLL = { timeout: 30_000 };

type PlanDiveBody = { input: { config: { maxPpo2Deco: number }; gases: { limitsOc: { maxPpo2: number } | null }[] } };

describe("gas editor oxygen limit", () => {
  const h = useHarness();

  it.each([
    { width: 1000, height: 600 },
    { width: 1440, height: 900 },
  ])("refuses 16 bar with the number typed and plans oxygen at 1.62 bar, at $width×$height", async (viewport) => {
    const page = await h.newPage({ signedIn: true, viewport, deviceScaleFactor: 1, reducedMotion: "reduce" });
    await createWalkPlan(page);
    await page.goto("/plans");
    await frameReady(page);
    await page.getByRole("link", { name: new RegExp(WALK_PLAN_NAME) }).first().click();
    await page.getByRole("heading", { name: "Depth Profile" }).waitFor();
    await page.getByRole("navigation", { name: "Plan sections" }).getByRole("button", { name: "Gases" }).click();
    await page.getByRole("button", { name: "Edit Oxygen" }).click();
    const editor = page.getByRole("dialog");
    await editor.getByRole("button", { name: "Cylinder & Role →" }).click();
    await editor.getByRole("button", { name: "Next →" }).click();

    const limit = editor.getByLabel("ppO₂ Limit");
    await limit.fill("16");
    await limit.blur();
    const refusal = editor.getByText("A ppO₂ limit must be between 0.16 and 1.65 bar. It is 16 bar.");
    await refusal.waitFor();
    // The slip stays for the diver to mend; nothing goes on with it.
    expect(await limit.inputValue()).toBe("16");
    expect(await editor.getByRole("button", { name: "Next →" }).isDisabled()).toBe(true);
    await editor.screenshot({ path: path.join(artifactDir(), `gas-limit-refused-${viewport.width}x${viewport.height}.png`) });
    const box = (await refusal.boundingBox())!;
    const dialog = (await editor.boundingBox())!;
    expect(box.x + box.width).toBeLessThanOrEqual(dialog.x + dialog.width);

    const runs = async () => (await h.journal()).filter((e) => e.path === "/api/engine/plan_dive");
    const before = (await runs()).length;
    await limit.fill("1.62");
    await limit.blur();
    await refusal.waitFor({ state: "detached" });
    await editor.getByRole("button", { name: "Next →" }).click();
    await editor.getByRole("button", { name: "Next →" }).click();
    await editor.locator(".primary-button").click();
    await editor.waitFor({ state: "detached" });
    // Runs are journaled as they finish, so a run started before the edit can
    // come last: the run with the edited gas is looked for.
    const edited = async () =>
      (await runs())
        .slice(before)
        .map((e) => e.body as PlanDiveBody)
        .find((b) => b.input.gases[2]?.limitsOc?.maxPpo2 === 1.62);
    await expect.poll(async () => (await edited()) !== undefined, POLL).toBe(true);
    expect((await edited())!.input.config.maxPpo2Deco).toBe(1.62);
  });
});
