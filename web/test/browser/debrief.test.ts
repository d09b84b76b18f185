// The review's debrief in Chromium against the real account service: the
// review's figures sent to the post-dive agent, the answer filling in as it
// streams, and a failure before any text.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { frameReady, type Harness, useHarness } from "./harness";
import { createPastPlan } from "./review-plan";

/** A plan of 40 m for 20 min on air, dived in the past, on the account only and with no recorded dive. */
async function openUnmatchedReview(h: Harness): Promise<Page> {
  const page = await h.newPage({ signedIn: true, viewport: { width: 1200, height: 900 } });
  const { planId } = await createPastPlan(page);
  await page.goto(`/reviews/${planId}`);
  await frameReady(page);
  await page.getByRole("button", { name: "Debrief this dive with AI" }).waitFor();
  return page;
}

const agentRequests = async (h: Harness) => (await h.journal()).filter((e) => e.method === "POST" && e.path === "/api/ai/agent");

describe("the review's debrief", () => {
  const h = useHarness();

  it("sends the review's figures without a report or symptoms and shows the answer as it streams", async () => {
    const page = await openUnmatchedReview(h);
    await h.control("agent", {
      events: [{ type: "text", delta: "A calm **first** part." }, { pause: true }, { type: "text", delta: " Then the rest." }, { type: "done" }],
    });
    await page.getByRole("button", { name: "Debrief this dive with AI" }).click();

    const debrief = page.locator(".review-debrief-text");
    await debrief.locator("strong", { hasText: "first" }).waitFor();
    expect((await debrief.textContent())?.trim()).toBe("A calm first part.");
    await h.control("agent/release", {});
    await debrief.getByText("A calm first part. Then the rest.").waitFor();

    const [request] = await agentRequests(h);
    const body = request!.body as { message: string; history: unknown[]; agentKind: string };
    expect(body.agentKind).toBe("postdive");
    expect(body.history).toEqual([]);
    const lines = body.message.split("\n");
    expect(lines.slice(0, 2)).toEqual(["POST-DIVE DEBRIEF CONTEXT", "Plan: Wall 40"]);
    expect(lines[2]).toBe("Planned max depth: 40.0 m");
    expect(lines[3]).toMatch(/^Planned runtime: \d+ min$/);
    expect(lines).not.toContain("PLAN vs ACTUAL:");
    expect(lines.slice(4, 7)).toEqual(["", "DIVER SELF-ASSESSMENT:", expect.stringMatching(/^- Decompression-stress band: \w+ \(\d+\/100, \d+ answered\)$/)]);
    expect(lines.slice(-3)).toEqual([
      "- No symptoms reported.",
      "",
      "Give the diver a calm, concrete debrief of this dive and two or three prioritised adjustments for next time. Address any reported symptom first, per your safety rules.",
    ]);
  });

  it("words a failure that comes before any text", async () => {
    const page = await openUnmatchedReview(h);
    await h.control("agent", { status: 500, body: { error: { code: "x", message: "Nope" } } });
    await page.getByRole("button", { name: "Debrief this dive with AI" }).click();
    await page.getByRole("alert").filter({ hasText: "Couldn't generate a debrief: Nope" }).waitFor();
    expect(await page.locator(".review-debrief-text").count()).toBe(0);
    // The button is offered again.
    expect(await page.getByRole("button", { name: "Debrief this dive with AI" }).isEnabled()).toBe(true);
  });
});
