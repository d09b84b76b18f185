import { describe, it } from "vitest";
import { expectGolden, settle } from "./golden";
import { useHarness } from "./harness";

// The scenario lines, the tissue heat map and the two ceiling charts drawn
// from the seeded fixtures (the results page's "analysis" view), in both
// themes, against goldens.
const PAGE = "/__probe/results/?view=analysis";
const PARTS = [
  [".golden-profile", "profile-scenario-lines"],
  [".golden-tissues", "tissue-heat-map"],
  [".golden-hybrid", "hybrid-ceiling-chart"],
  [".golden-gf", "gf-calibration-chart"],
] as const;

describe("model analysis charts", () => {
  const h = useHarness();

  for (const theme of ["dark", "light"] as const) {
    it(`draws the scenario lines, heat map and ceiling charts as the ${theme} goldens`, async () => {
      const page = await h.newPage({
        signedIn: true,
        viewport: { width: 1000, height: 1600 },
        deviceScaleFactor: 1,
        reducedMotion: "reduce",
        storage: { "quorvane.theme": theme },
      });
      await page.goto(PAGE);
      await page.locator(".chart-scenario").first().waitFor();
      await settle(page);
      for (const [selector, name] of PARTS) await expectGolden(page.locator(selector), `${name}-${theme}`);
    });
  }
});
