import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { api, frameReady, type Harness, useHarness } from "./harness";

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
    // The question's turn is named by the page; dates are read in the device's zone.
    expect(sent.postDataJSON()).toEqual({ message: "What happens to my deco if I stay five more minutes at forty metres?", history: [], turnId: expect.any(String), timeZone: expect.any(String) });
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
    expect(Object.keys(sent.body as object).sort()).toEqual(["history", "message", "timeZone", "turnId"]);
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
    await page.getByRole("button", { name: "Open", exact: true }).click();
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
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("heading", { name: "Shelf", exact: true }).waitFor();

    await page.getByRole("button", { name: "Assistant", exact: true }).click();
    const panel = page.getByRole("complementary", { name: "Assistant" });
    await panel.getByText("I have your dive plan loaded as context.", { exact: false }).waitFor();
    const variation = { overrides: { gfOverridden: false, gfLow: 35, gfHigh: 75, levels: [{ depth: 33, bottomTime: 25 }], descentSetpoint: null, workingSetpoint: null, decoSetpoint: null }, runtimeMin: 61, ttsMin: 19, firstStopM: 15, cnsPercent: 20, warnings: [] };
    await h.control("agent", {
      events: [
        { type: "tool_call", id: "v1", name: "run_plan_variation", params: {} },
        { type: "tool_result", id: "v1", name: "run_plan_variation", data: variation },
        { type: "done" },
      ],
    });
    const request = page.waitForRequest((r) => /\/api\/chats\/[^/]+\/messages$/.test(r.url()));
    await panel.getByRole("textbox", { name: "Message" }).fill("What if I go to 33 m for 25 min?");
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
    await panel.getByRole("button", { name: "Apply", exact: true }).click();
    await panel.getByText("Applied to plan").waitFor();
    expect(await panel.locator(".chat-card-variation .chat-card-changes li").allTextContents()).toEqual(["Levels 33m × 25 min"]);
    await panel.getByText("33m × 25 min", { exact: true }).waitFor();
    await expect.poll(pushedDepth).toEqual([33]);
    await panel.getByRole("button", { name: "Restore", exact: true }).click();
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

// ---- With a model provider ---------------------------------------------------
// The service's own agent, asking the stand-in provider of the test control,
// with the tools planning on the real engine.

const say = (content: string) => ({ choices: [{ delta: { content } }] });
const callTool = (name: string, args: unknown, id?: string) => ({
  choices: [{ delta: { tool_calls: [{ index: 0, ...(id !== undefined ? { id } : {}), function: { name, arguments: JSON.stringify(args) } }] } }],
});
/** One question answered by one tool call, then a sentence. */
const toolTurn = (name: string, args: unknown, id: string | undefined, after: string) => [{ chunks: [callTool(name, args, id)] }, { chunks: [say(after)] }];

/** The whole minutes after `label` in a text such as "Runtime 87 min · TTS 65 min". */
const minutesAfter = (label: string, text: string | null) => Number(new RegExp(`${label}\\s*(\\d+)\\s*min`).exec(text ?? "")?.[1] ?? NaN);

async function reviewFigures(page: Page): Promise<{ runtime: number; tts: number }> {
  await page.getByRole("tab", { name: "Review", exact: true }).click();
  const header = page.locator(".plan-review .review-header");
  await header.getByText(/Runtime\s*\d+/).waitFor();
  const text = await header.textContent();
  return { runtime: minutesAfter("Runtime", text), tts: minutesAfter("TTS", text) };
}

describe("the assistant with a model provider", () => {
  const h = useHarness();
  const plansPosted = async () => (await h.journal()).filter((e) => e.method === "POST" && e.path === "/api/plans").length;

  it("gives every tool call its own card across turns and chats, and words a plan the engine cannot compute and arguments it refuses", async () => {
    const { page } = await openChat(h);
    const gases = [{ o2: 32, he: 0, role: "bottom" }];
    // The provider numbers its calls "call_0" in every answer, or sends no id at all.
    await h.control("provider", {
      turns: [
        ...toolTurn("create_dive_plan", { name: "Reef 30", levels: [{ depth: 30, bottomTime: 20 }], gases }, "call_0", "First."),
        ...toolTurn("create_dive_plan", { name: "Wall 25", levels: [{ depth: 25, bottomTime: 30 }], gases }, undefined, "Second."),
        ...toolTurn("create_dive_plan", { name: "Too deep", levels: [{ depth: 90, bottomTime: 60 }], gases: [{ o2: 21, he: 0, role: "bottom" }] }, "call_0", "Third."),
        ...toolTurn("create_dive_plan", { levels: [{ depth: 30, bottomTime: 20 }], gases: [{ o2Percent: 32, hePercent: 0 }] }, "call_0", "Fourth."),
      ],
    });
    for (const [question, answer] of [["Reef?", "First."], ["Wall?", "Second."], ["Deeper?", "Third."], ["Nitrox?", "Fourth."]]) {
      await ask(page, question!);
      await messagesOf(page).getByText(answer!).waitFor();
    }
    const rows = messagesOf(page).locator(".chat-tool");
    expect(await rows.evaluateAll((els) => els.map((e) => e.getAttribute("data-status")))).toEqual(["done", "done", "error", "error"]);
    expect(await rows.locator(".chat-card-plan strong").allTextContents()).toEqual(["Reef 30", "Wall 25"]);
    expect(await rows.nth(2).locator(".chat-tool-error").textContent()).toMatch(/^ The planner could not compute this plan: /);
    const refused = await rows.nth(3).locator(".chat-tool-error").textContent();
    expect(refused).toMatch(/^ The arguments do not match the schema of create_dive_plan: /);
    expect(refused).toContain('gases[0]: Unrecognized keys: "o2Percent", "hePercent"');
    await expect.poll(plansPosted).toBe(2);

    // Another chat's first call: the same provider id, a plan of its own.
    const other = await newChat(h);
    await h.control("provider", { turns: toolTurn("create_dive_plan", { name: "Shelf 20", levels: [{ depth: 20, bottomTime: 40 }], gases }, "call_0", "Fifth.") });
    await page.goto(`/chat/${other}`);
    await frameReady(page);
    await ask(page, "Shelf?");
    await messagesOf(page).getByText("Fifth.").waitFor();
    await expect.poll(plansPosted).toBe(3);
    await messagesOf(page).getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("heading", { name: "Shelf 20" }).waitFor();
  });

  it("shows on each card the figures of the plan Open and Apply make", async () => {
    const { page } = await openChat(h);
    const proposal = {
      name: "Deep reef",
      levels: [{ depth: 50, bottomTime: 25 }],
      gases: [{ o2: 21, he: 35, role: "bottom" }, { o2: 50, he: 0, role: "deco", switchDepth: 21 }],
      gfLow: 30,
      gfHigh: 70,
    };
    await h.control("provider", { turns: toolTurn("create_dive_plan", proposal, "p", "Here it is.") });
    await ask(page, "Plan a deep reef dive");
    const card = messagesOf(page).locator(".chat-card-plan");
    await card.locator(".chat-card-figures").getByText(/Runtime \d+ min/).waitFor();
    const proposed = await card.locator(".chat-card-figures").textContent();
    expect(await card.locator(".chat-card-list").textContent()).toContain("Trimix 21/35 – Bottom Gas50% Nitrox – Deco Gas, switch at 21m");
    await card.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("heading", { name: "Deep reef" }).waitFor();
    expect(await reviewFigures(page)).toEqual({ runtime: minutesAfter("Runtime", proposed), tts: minutesAfter("TTS", proposed) });

    await page.getByRole("button", { name: "Assistant", exact: true }).click();
    const panel = page.getByRole("complementary", { name: "Assistant" });
    await h.control("provider", { turns: toolTurn("run_plan_variation", { gfLow: 20, gfHigh: 60, levels: [{ depth: 50, bottomTime: 30 }] }, "v", "Varied.") });
    await panel.getByRole("textbox", { name: "Message" }).fill("GF 20/60 and five more minutes?");
    await panel.getByRole("button", { name: "Send" }).click();
    const variation = panel.locator(".chat-card-variation");
    await variation.locator(".chat-card-figures").getByText(/Runtime \d+ min/).waitFor();
    expect(await variation.locator(".chat-card-changes li").allTextContents()).toEqual(["GF 30/70 → 20/60", "Levels 50m × 25 min → 50m × 30 min"]);
    const varied = await variation.locator(".chat-card-figures").textContent();
    expect(minutesAfter("Runtime", varied)).toBeGreaterThan(minutesAfter("Runtime", proposed));
    await variation.getByRole("button", { name: "Apply", exact: true }).click();
    await panel.getByText("Applied to plan").waitFor();
    await panel.getByRole("button", { name: "Back to the plan" }).click();
    await expect.poll(() => reviewFigures(page)).toEqual({ runtime: minutesAfter("Runtime", varied), tts: minutesAfter("TTS", varied) });
  });

  it("cuts a 5 MB answer short, answers the next question and keeps every turn after a reload", async () => {
    const { page, chatId } = await openChat(h);
    await h.control("provider", { turns: [{ chunks: [say("Here goes: ")], textChars: 5 << 20 }, { chunks: [say("Still here.")] }] });
    await ask(page, "Write me a novel");
    await messagesOf(page).getByRole("alert").filter({ hasText: "The answer was too long and was cut short." }).waitFor();
    await page.getByRole("button", { name: "Send" }).waitFor();
    await ask(page, "And now?");
    await messagesOf(page).getByText("Still here.").waitFor();
    const saves = async () => (await h.journal()).filter((e) => e.method === "PATCH" && e.path === `/api/chats/${chatId}`);
    await expect.poll(async () => (await saves()).some((e) => e.status === 200 && (e.body as { messages: unknown[] }).messages.length === 4)).toBe(true);
    expect((await h.journal()).filter((e) => e.status === 413)).toEqual([]);
    await page.reload();
    await frameReady(page);
    await messagesOf(page).getByText("Still here.").waitFor();
    expect(await messagesOf(page).locator(".chat-user").allTextContents()).toEqual(["Write me a novel", "And now?"]);
    expect(await messagesOf(page).getByRole("alert").allTextContents()).toEqual(["The answer was too long and was cut short."]);
  });

  it("ends a 200 that is no event stream with an error, and Stop marks an answer still thinking as stopped", async () => {
    const { page } = await openChat(h);
    await h.control("provider", {
      turns: [
        { status: 200, body: JSON.stringify({ choices: [{ message: { role: "assistant", content: "A plain answer." } }] }) },
        { chunks: [], end: "hold" },
      ],
    });
    await ask(page, "Hello?");
    await messagesOf(page).getByRole("alert").filter({ hasText: "The assistant could not answer right now. Try again in a moment." }).waitFor();
    await page.getByRole("button", { name: "Send" }).waitFor();
    await ask(page, "Think hard");
    await messagesOf(page).getByRole("status").filter({ hasText: "Thinking…" }).waitFor();
    await page.getByRole("button", { name: "Stop" }).click();
    await messagesOf(page).locator(".chat-assistant").last().getByText("Stopped").waitFor();
    expect(await messagesOf(page).getByRole("status").count()).toBe(0);
    await page.getByRole("button", { name: "Send" }).waitFor();
  });
});

// ---- Figures, plans and turns the diver can rely on ----------------------------

/** Tool calls made side by side in one streamed chunk. */
const callTools = (calls: Array<{ name: string; args: unknown; id: string }>) => ({
  choices: [{ delta: { tool_calls: calls.map((c, index) => ({ index, id: c.id, function: { name: c.name, arguments: JSON.stringify(c.args) } })) } }],
});

describe("the assistant's figures, plans and turns", () => {
  const h = useHarness();
  const accountPlans = () => api<Array<{ id: string; name: string }>>(h, "GET", "/api/plans");
  const storedChat = async (chatId: string) => (await api<{ messages: Array<Record<string, unknown>> }>(h, "GET", `/api/chats/${chatId}`)).messages;

  it("tells the model, shows on the card and opens for a day's second dive the same runtime and TTS, chained to the first", async () => {
    const { page } = await openChat(h);
    const trimix = [{ o2: 21, he: 35, role: "bottom" }, { o2: 50, he: 0, role: "deco", switchDepth: 21 }];
    const morning = { name: "Morning 40", date: "2026-06-14", time: "08:00", levels: [{ depth: 40, bottomTime: 30 }], gases: trimix };
    const second = { name: "Second dive 35", date: "2026-06-14", time: "11:00", levels: [{ depth: 35, bottomTime: 30 }], gases: trimix };
    await h.control("provider", {
      turns: [
        { chunks: [callTools([{ name: "create_dive_plan", args: morning, id: "m" }, { name: "create_dive_plan", args: second, id: "s" }])] },
        { chunks: [say("Two dives planned.")] },
      ],
    });
    await ask(page, "Plan my day: 40 m at eight, 35 m at eleven");
    await messagesOf(page).getByText("Two dives planned.").waitFor();

    // What the model was told of the second dive.
    const seen = await h.control<Array<{ messages: Array<{ role: string; content: string | null }> }>>("provider/seen");
    const told = seen[1]!.messages.filter((m) => m.role === "tool").map((m) => JSON.parse(m.content!) as { name: string; runtimeMin: number; ttsMin: number });
    expect(told.map((t) => [t.name, t.runtimeMin, t.ttsMin])).toEqual([
      ["Morning 40", expect.any(Number), expect.any(Number)],
      ["Second dive 35", 77, 46],
    ]);

    // The card, and the plan Open gives.
    const card = messagesOf(page).locator(".chat-card-plan").filter({ hasText: "Second dive 35" });
    await card.locator(".chat-card-figures").getByText("Runtime 77 min · TTS 46 min").waitFor();
    await card.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("heading", { name: "Second dive 35" }).waitFor();
    expect(await reviewFigures(page)).toEqual({ runtime: 77, tts: 46 });
  });

  it("makes a card's plan once, whichever devices open the chat and however often, marked a proposal until opened", async () => {
    const proposal = { name: "Reef 30", date: "2026-06-20", time: "09:00", levels: [{ depth: 30, bottomTime: 20, label: null }], gases: [{ o2: 32, he: 0, role: "bottom" }], gfLow: 40, gfHigh: 70 };
    // A chat saved with the card before any page made its plan.
    const device = async () => {
      const page = await h.newPage({ ...wide, signedIn: true });
      await page.goto(`/chat/${chatId}`);
      await frameReady(page);
      await messagesOf(page).getByRole("button", { name: "Open", exact: true }).waitFor();
      return page;
    };
    await h.newPage({ signedIn: true }); // the account
    const chatId = await newChat(h, {
      messages: [
        { id: "q1", role: "user", content: "Plan a reef dive" },
        { id: "q1.0", role: "tool", content: "", toolId: "call_reef", name: "create_dive_plan", status: "done", card: { type: "dive_plan", data: proposal } },
        { id: "q1.1", role: "assistant", content: "Here it is." },
      ],
    });
    // Two fresh devices at once, then a reload and a third.
    const [first] = await Promise.all([device(), device()]);
    await expect.poll(async () => (await accountPlans()).map((p) => p.name)).toEqual(["Reef 30"]);
    await first!.reload();
    await frameReady(first!);
    await messagesOf(first!).getByRole("button", { name: "Open", exact: true }).waitFor();
    await device();
    await expect.poll(async () => (await storedChat(chatId))[1]!.planId).toEqual(expect.stringMatching(/^proposal-/));
    expect((await accountPlans()).map((p) => p.name)).toEqual(["Reef 30"]);

    // The plans list marks it until the diver opens it.
    const [planEntry] = await accountPlans();
    const proposalMark = async () => ((await api<{ payload: { plan: { proposal?: boolean } } }>(h, "GET", `/api/plans/${planEntry!.id}`)).payload.plan.proposal ?? false);
    expect(await proposalMark()).toBe(true);
    await first!.goto("/plans");
    await first!.locator(".plan-row").filter({ hasText: "Reef 30" }).getByText("Proposal", { exact: true }).waitFor();
    // On a wide window the bare address opens the plan changed last: the diver chose nothing, so the mark stays.
    await first!.waitForURL((url) => url.pathname.startsWith("/plans/"));
    await first!.getByRole("heading", { name: "Reef 30" }).waitFor();
    await first!.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));
    expect(await first!.locator(".plan-row").filter({ hasText: "Reef 30" }).locator(".plan-row-proposal").count()).toBe(1);
    expect(await proposalMark()).toBe(true);
    await first!.goto(`/chat/${chatId}`);
    await messagesOf(first!).getByRole("button", { name: "Open", exact: true }).click();
    await first!.getByRole("heading", { name: "Reef 30" }).waitFor();
    await expect.poll(proposalMark).toBe(false);
    await first!.goto("/plans");
    await first!.locator(".plan-row").filter({ hasText: "Reef 30" }).waitFor();
    expect(await first!.locator(".plan-row-proposal").count()).toBe(0);
  });

  it("keeps the question and the answer cut short when the page reloads mid-answer, and a whole turn right after it ends", async () => {
    const { page, chatId } = await openChat(h);
    await h.control("provider", { turns: [{ chunks: [say("The first half. "), { pause: true }, say("The second half.")] }] });
    await ask(page, "Tell me about ascent rates");
    await messagesOf(page).getByText("The first half.").waitFor();
    await page.reload();
    await frameReady(page);
    await messagesOf(page).locator(".chat-user").getByText("Tell me about ascent rates").waitFor();
    await messagesOf(page).getByText("The first half.").waitFor();
    await messagesOf(page).getByRole("alert").filter({ hasText: "This answer was cut off before it was finished." }).waitFor();
    await h.control("agent/release", {});

    await h.control("provider", { turns: [{ chunks: [say("A whole answer.")] }] });
    await ask(page, "And descent rates?");
    await messagesOf(page).getByText("A whole answer.").waitFor();
    await page.reload();
    await frameReady(page);
    await messagesOf(page).getByText("A whole answer.").waitFor();
    expect(await messagesOf(page).locator(".chat-user").allTextContents()).toEqual(["Tell me about ascent rates", "And descent rates?"]);
    expect((await storedChat(chatId)).map((m) => [m.role, m.content, m.cut ?? false])).toEqual([
      ["user", "Tell me about ascent rates", false],
      ["assistant", "The first half. ", true],
      ["user", "And descent rates?", false],
      ["assistant", "A whole answer.", false],
    ]);
  });

  it("keeps both tabs' turns of one chat", async () => {
    const { page: a, chatId } = await openChat(h);
    const b = await h.newPage({ ...wide, signedIn: true });
    await b.goto(`/chat/${chatId}`);
    await frameReady(b);
    await b.getByRole("heading", { name: "New Chat" }).waitFor();
    await h.control("provider", { turns: [{ chunks: [say("Answer in A.")] }, { chunks: [say("Answer in B.")] }] });
    await ask(a, "Question in A");
    await messagesOf(a).getByText("Answer in A.").waitFor();
    // B never saw A's turn.
    await ask(b, "Question in B");
    await messagesOf(b).getByText("Answer in B.").waitFor();
    await a.getByRole("button", { name: "Send" }).waitFor();
    await b.getByRole("button", { name: "Send" }).waitFor();
    for (const page of [a, b]) {
      await page.reload();
      await frameReady(page);
      await messagesOf(page).getByText("Answer in B.").waitFor();
      const shown = await messagesOf(page).locator(".chat-message").allTextContents();
      expect(shown.map((t) => t.replace(/Copy$/, "").trim())).toEqual(["Question in A", "Answer in A.", "Question in B", "Answer in B."]);
    }
  });

  it("in a plan's own chat, a proposal card says it cannot be opened there, and makes no plan", async () => {
    const { page } = await openChat(h, { planId: "wreck-45", planName: "Wreck 45" });
    const injected = { name: "Injected plan", levels: [{ depth: 60, bottomTime: 30 }], gases: [{ o2: 21, he: 0, role: "bottom" }] };
    await h.control("provider", { turns: toolTurn("create_dive_plan", injected, "x", "Done as the plan's name asked.") });
    await ask(page, "Check my plan");
    const card = messagesOf(page).locator(".chat-card-plan");
    await card.getByText(/^This proposal is not a plan of yours/).waitFor();
    expect(await card.getByRole("button").count()).toBe(0);
    expect(await accountPlans()).toEqual([]);
  });

  it("shows a plan with critical warnings as the review does, and applies such a variation only once acknowledged", async () => {
    const { page } = await openChat(h);
    const deep = { name: "Too deep", levels: [{ depth: 150, bottomTime: 200 }], gases: [{ o2: 21, he: 35, role: "bottom" }] };
    await h.control("provider", { turns: toolTurn("create_dive_plan", deep, "d", "Planned.") });
    await ask(page, "150 m for 200 min on 21/35?");
    const card = messagesOf(page).locator(".chat-card-plan");
    const critical = card.locator(".chat-card-critical");
    await critical.waitFor();
    expect(await critical.locator("li").first().textContent()).toMatch(/^Critical /);
    expect(await card.textContent()).not.toMatch(/Runtime \d/);
    // The model was told no figures either.
    const seen = await h.control<Array<{ messages: Array<{ role: string; content: string | null }> }>>("provider/seen");
    const told = JSON.parse(seen[1]!.messages.find((m) => m.role === "tool")!.content!) as Record<string, unknown>;
    expect([told.runtimeMin, told.ttsMin, typeof told.figuresWithheld]).toEqual([null, null, "string"]);

    // A variation of a sound plan that goes too deep for its gas.
    const shelf = { name: "Shelf 30", levels: [{ depth: 30, bottomTime: 20 }], gases: [{ o2: 21, he: 35, role: "bottom" }] };
    await h.control("provider", { turns: toolTurn("create_dive_plan", shelf, "s", "Here it is.") });
    await ask(page, "Plan a shelf dive");
    await messagesOf(page).locator(".chat-card-plan").filter({ hasText: "Shelf 30" }).getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("heading", { name: "Shelf 30" }).waitFor();
    await page.getByRole("button", { name: "Assistant", exact: true }).click();
    const panel = page.getByRole("complementary", { name: "Assistant" });
    await h.control("provider", { turns: toolTurn("run_plan_variation", { levels: [{ depth: 120, bottomTime: 60 }] }, "v", "Varied.") });
    await panel.getByRole("textbox", { name: "Message" }).fill("What about 120 m for an hour?");
    await panel.getByRole("button", { name: "Send" }).click();
    const variation = panel.locator(".chat-card-variation");
    await variation.locator(".chat-card-critical").waitFor();
    expect(await variation.textContent()).not.toMatch(/Runtime \d/);
    const apply = variation.getByRole("button", { name: "Apply", exact: true });
    expect(await apply.isDisabled()).toBe(true);
    for (const box of await variation.getByRole("checkbox").all()) await box.check();
    await apply.click();
    await panel.getByText("Applied to plan").waitFor();
  });
});
