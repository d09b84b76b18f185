import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { frameReady, type Harness, useHarness } from "./harness";

const wide = { viewport: { width: 1280, height: 800 } };

async function newChat(h: Harness, body: Record<string, unknown> = {}): Promise<string> {
  const res = await fetch(`${h.url}/api/chats`, {
    method: "POST",
    headers: { Authorization: `Bearer ${h.token}`, "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  expect(res.status).toBe(201);
  return ((await res.json()) as { data: { id: string } }).data.id;
}

async function openChat(h: Harness, body: Record<string, unknown> = {}): Promise<{ page: Page; chatId: string }> {
  const page = await h.newPage({ ...wide, signedIn: true });
  const chatId = await newChat(h, body);
  await page.goto(`/chat/${chatId}`);
  await frameReady(page);
  await page.getByRole("heading", { name: "New Chat" }).waitFor();
  return { page, chatId };
}

async function ask(page: Page, text: string): Promise<void> {
  await page.getByRole("textbox", { name: "Message" }).fill(text);
  await page.getByRole("button", { name: "Send" }).click();
}

const messagesOf = (page: Page) => page.locator(".chat-messages");

describe("the assistant", () => {
  const h = useHarness();

  it("shows deltas as they arrive and tool labels while they run, and Stop fails the running tools", async () => {
    const { page, chatId } = await openChat(h);
    await h.control("agent", {
      events: [
        { type: "text", delta: "Working on **it**" },
        { pause: true },
        { type: "tool_call", id: "t1", name: "create_dive_plan", params: {} },
        { type: "tool_call", id: "t2", name: "foo_bar", params: {} },
      ],
      end: "hold",
    });
    const request = page.waitForRequest((r) => r.url().endsWith(`/api/chats/${chatId}/messages`));
    await ask(page, "What happens to my deco if I stay five more minutes at forty metres?");
    const sent = await request;
    expect(sent.headers()).toMatchObject({ authorization: `Bearer ${h.token}`, accept: "text/event-stream" });
    expect(sent.postDataJSON()).toEqual({ message: "What happens to my deco if I stay five more minutes at forty metres?", history: [] });
    await messagesOf(page).locator("strong", { hasText: "it" }).waitFor();
    expect(await messagesOf(page).getByText("Planning the dive…").count()).toBe(0);
    await h.control("agent/release", {});
    await messagesOf(page).getByText("Planning the dive…").waitFor();
    await messagesOf(page).getByText("foo bar…").waitFor();
    // The chat took its name from the question.
    await page.getByRole("heading", { name: "What happens to my deco if I stay five…" }).waitFor();

    await page.getByRole("button", { name: "Stop" }).click();
    await expect.poll(() => messagesOf(page).getByText("Stopped").count()).toBeGreaterThanOrEqual(2);
    await page.getByRole("button", { name: "Send" }).waitFor();

    // The conversation is saved with its name.
    await expect
      .poll(async () => (await h.journal()).filter((e) => e.method === "PATCH" && e.path === `/api/chats/${chatId}`).map((e) => (e.body as { name?: string }).name))
      .toContain("What happens to my deco if I stay five…");
  });

  it("words a non-stream error answer and an empty body, and the conversation stays usable", async () => {
    const { page } = await openChat(h);
    await h.control("agent", { status: 500, body: { error: { code: "x", message: "Nope" } } });
    await ask(page, "First");
    await messagesOf(page).getByRole("alert").filter({ hasText: "Nope" }).waitFor();
    await h.control("agent", { empty: true });
    await ask(page, "Second");
    await messagesOf(page).getByRole("alert").filter({ hasText: "The assistant returned an empty response." }).waitFor();
    await h.control("agent", { events: [{ type: "text", delta: "Fine now." }, { type: "done" }] });
    await ask(page, "Third");
    await messagesOf(page).getByText("Fine now.").waitFor();
    await page.getByRole("button", { name: "Copy" }).last().waitFor();
  });

  it("renders hostile Markdown in an answer without running a script or requesting an image", async () => {
    const { page } = await openChat(h);
    const fetched: string[] = [];
    await page.context().route("http://evil.example/**", (route) => {
      fetched.push(route.request().url());
      return route.abort();
    });
    const answer = [
      "<script>window.__pwned = 1</script>",
      "<img src=x onerror=\"window.__pwned = 2\">",
      "![tracker](http://evil.example/pixel.png)",
      "[click](javascript:window.__pwned=3)",
      '<a href="http://evil.example/x" onclick="window.__pwned = 4">a</a>',
      "Safe end.",
    ].join("\n\n");
    await h.control("agent", { events: [{ type: "text", delta: answer }, { type: "done" }] });
    await ask(page, "Show me");
    await messagesOf(page).getByText("Safe end.").waitFor();
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned ?? null)).toBeNull();
    expect(await messagesOf(page).locator(".markdown img, .markdown script").count()).toBe(0);
    expect(await messagesOf(page).locator('a[href^="javascript:"]').count()).toBe(0);
    expect(fetched).toEqual([]);
  });

  it("sends a chat whose plan is not on this device without the plan, and shows its link disabled", async () => {
    const { page, chatId } = await openChat(h, { planId: "deleted-elsewhere", planName: "Old wreck" });
    const link = page.getByRole("button", { name: "Old wreck", exact: true });
    expect(await link.isDisabled()).toBe(true);
    expect(await link.getAttribute("title")).toBe("This dive is not on this device");
    await page.getByRole("button", { name: "Check my plan \"Old wreck\" for problems." }).waitFor();
    await h.control("agent", { events: [{ type: "done" }] });
    await ask(page, "Is it safe?");
    await expect.poll(async () => (await h.journal()).filter((e) => e.path === `/api/chats/${chatId}/messages`).length).toBe(1);
    const sent = (await h.journal()).find((e) => e.path === `/api/chats/${chatId}/messages`)!;
    expect(Object.keys(sent.body as object).sort()).toEqual(["history", "message"]);
  });

  it("makes a proposed plan once, however often the chat is shown again", async () => {
    const { page, chatId } = await openChat(h);
    const plan = { name: "Deep reef", levels: [{ depth: 40, bottomTime: 25, label: null }], gases: [{ o2: 21, he: 35, role: "bottom", switchDepth: null, ppo2Limit: null }], gfLow: 30, gfHigh: 70, runtimeMin: 58, ttsMin: 21 };
    await h.control("agent", {
      events: [
        { type: "tool_call", id: "p1", name: "create_dive_plan", params: {} },
        { type: "tool_result", id: "p1", name: "create_dive_plan", data: plan },
        { type: "text", delta: "Here it is." },
        { type: "done" },
      ],
    });
    await ask(page, "Plan a reef dive");
    await messagesOf(page).getByText("Here it is.").waitFor();
    await expect.poll(async () => (await h.journal()).filter((e) => e.method === "POST" && e.path === "/api/plans").length).toBe(1);
    // The conversation reaches the account before the page is shown again.
    await expect.poll(async () => (await h.journal()).some((e) => e.method === "PATCH" && e.path === `/api/chats/${chatId}`)).toBe(true);
    await page.reload();
    await frameReady(page);
    await messagesOf(page).getByText("Here it is.").waitFor();
    await page.getByRole("button", { name: "open" }).click();
    await page.waitForURL((url) => url.pathname.startsWith("/plans/"));
    await page.getByRole("heading", { name: "Deep reef" }).waitFor();
    expect((await h.journal()).filter((e) => e.method === "POST" && e.path === "/api/plans").length).toBe(1);
  });

  it("beside a plan, sends the plan with the question and applies and restores a variation", async () => {
    const { page } = await openChat(h);
    const proposal = { name: "Shelf", levels: [{ depth: 30, bottomTime: 20, label: null }], gases: [{ o2: 32, he: 0, role: "bottom" }], gfLow: 35, gfHigh: 75, runtimeMin: 40, ttsMin: 6 };
    await h.control("agent", {
      events: [
        { type: "tool_result", id: "p1", name: "create_dive_plan", data: proposal },
        { type: "done" },
      ],
    });
    await ask(page, "Plan a shelf dive");
    await page.getByRole("button", { name: "open" }).click();
    await page.getByRole("heading", { name: "Shelf" }).waitFor();

    await page.getByRole("button", { name: "Assistant", exact: true }).click();
    const panel = page.getByRole("complementary", { name: "Assistant" });
    await panel.getByText("I have your dive plan loaded as context.", { exact: false }).waitFor();
    const variation = { overrides: { gfOverridden: false, gfLow: 35, gfHigh: 75, levels: [{ depth: 40, bottomTime: 25 }], descentSetpoint: null, workingSetpoint: null, decoSetpoint: null }, runtimeMin: 61, ttsMin: 19, firstStopM: 15, cnsPercent: 20, warnings: [] };
    await h.control("agent", {
      events: [
        { type: "tool_call", id: "v1", name: "run_plan_variation", params: {} },
        { type: "tool_result", id: "v1", name: "run_plan_variation", data: variation },
        { type: "done" },
      ],
    });
    const request = page.waitForRequest((r) => /\/api\/chats\/[^/]+\/messages$/.test(r.url()));
    await panel.getByRole("textbox", { name: "Message" }).fill("What if I go to 40 m for 25 min?");
    await panel.getByRole("button", { name: "Send" }).click();
    const body = (await request).postDataJSON() as { agentKind?: string; planBase?: { levels: unknown[] }; planContext?: string };
    expect(body.agentKind).toBe("planner");
    expect(body.planBase?.levels).toEqual([{ depthM: 30, bottomTimeMin: 20 }]);
    expect(body.planContext?.split("\n").slice(0, 4)).toEqual(["[CURRENT DIVE PLAN]", "PLAN: Shelf", "LEVELS:", "  Level 1: 30m × 20 min"]);

    // What the account receives of the plan shows each change.
    const pushedDepth = async () => {
      const pushes = (await h.journal()).filter((e) => e.method === "PATCH" && /^\/api\/plans\/[^/]+$/.test(e.path));
      const last = pushes[pushes.length - 1]?.body as { payload?: { plan?: { levels?: Array<{ depth: number }> } } } | undefined;
      return last?.payload?.plan?.levels?.map((l) => l.depth) ?? null;
    };
    await panel.getByRole("button", { name: "apply" }).click();
    await panel.getByText("Applied to plan").waitFor();
    await panel.getByText("40m × 25 min").waitFor();
    await expect.poll(pushedDepth).toEqual([40]);
    await panel.getByRole("button", { name: "restore" }).click();
    await expect.poll(pushedDepth).toEqual([30]);
    await panel.getByRole("button", { name: "Back to the plan" }).click();
    expect(await panel.count()).toBe(0);
  });

  it("says a device without a recorder cannot record", async () => {
    const { page } = await openChat(h);
    await page.evaluate(() => {
      delete (window as unknown as { MediaRecorder?: unknown }).MediaRecorder;
    });
    await page.getByRole("button", { name: "Voice" }).click();
    await page.getByText("This device cannot record audio in the app. You can still type your question.").waitFor();
  });

  it("offline, the page says it needs a connection", async () => {
    const { page } = await openChat(h);
    await page.context().setOffline(true);
    await page.getByRole("heading", { name: "You need an internet connection to open chat." }).waitFor();
    await page.context().setOffline(false);
  });
});
