import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { FALLBACK_LOG } from "../../planner/export/export-pdf";
import { artifactDir, useHarness } from "./harness";

type FakeCall = { cmd: string; args: Record<string, unknown> };
const fakeCalls = () => (window as unknown as { __qvFake: { calls: FakeCall[] } }).__qvFake.calls;

// The review of the CCR fixture's plan, planned by the real engine through
// the account service (see results-page), inside the shell bridge fake.
describe("plan export", () => {
  const h = useHarness();

  it("exports the CCR plan as a PDF rendered in the module worker and saved through save_binary_file", async () => {
    const page = await h.newPage({ signedIn: true, shell: {}, viewport: { width: 1200, height: 900 } });
    const logs: string[] = [];
    page.on("console", (m) => logs.push(m.text()));
    await page.goto("/__probe/results/?plan=ccr");
    // The verdict shows once the engine's answer is in (the chart shows a demo before).
    await page.locator(".review-verdict").waitFor();
    await page.getByRole("button", { name: "Export PDF" }).click();
    await page.waitForFunction(() => (window as unknown as { __qvFake: { calls: FakeCall[] } }).__qvFake.calls.some((c) => c.cmd === "save_binary_file"));
    const call = (await page.evaluate(fakeCalls)).find((c) => c.cmd === "save_binary_file")!;
    expect(call.args.defaultName).toBe("CCR 70 m - Quorvane.pdf");
    const pdf = Buffer.from(call.args.contentsBase64 as string, "base64");
    expect(pdf.subarray(0, 5).toString("latin1")).toBe("%PDF-");
    expect(logs.filter((l) => l.includes(FALLBACK_LOG))).toEqual([]);
    expect(await page.getByRole("button", { name: "Export PDF" }).isEnabled()).toBe(true);

    // Kept for a look: the cover, the profile and the schedule.
    const dir = path.join(artifactDir(), "export");
    mkdirSync(dir, { recursive: true });
    const file = path.join(dir, "ccr-70m.pdf");
    writeFileSync(file, pdf);
    execFileSync("pdftoppm", ["-png", "-r", "50", "-f", "1", "-l", "3", file, path.join(dir, "ccr-70m")]);
    const text = execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
    expect(text).toContain("CCR 70 m");
    expect(text).toContain("PAGE 2 OF");
    expect(text).toContain("Decompression Schedule");
    // The gas section is the review's: the rebreather's closed-circuit requirements.
    expect(text).toContain("Gas Consumption");
    expect(text).toContain("Closed circuit");
  });
});
