import { describe, it } from "vitest";
import { useHarness } from "./harness";
import { walkEveryScreen } from "./walk";

// A 1440 × 900 screen, a wide layout: the side panels stand beside the page.
describe("every main screen on a 1440 × 900 screen", () => {
  const h = useHarness();
  // One walk through fourteen screens: its hang guard is that of several tests.
  it("reads, works and has a way back on each screen", { timeout: 300_000 }, async () => {
    await walkEveryScreen(h, { width: 1440, height: 900 });
  });
});
