import { describe, it } from "vitest";
import { useHarness } from "./harness";
import { walkEveryScreen } from "./walk";

// The desktop window's default size, a medium layout: the side panels lie over the page.
describe("every main screen in the default 1000 × 600 window", () => {
  const h = useHarness();
  // One walk through fourteen screens: its hang guard is that of several tests.
  it("reads, works and has a way back on each screen", { timeout: 300_000 }, async () => {
    await walkEveryScreen(h, { width: 1000, height: 600 });
  });
});
