import { type AgentEvent, buildPlanInput, HISTORY_MAX_CHARS, NO_BOTTOM_GAS, NO_DILUENT, messagesChars, type PlanInput, type PlanRecord, proposalPlanId, varyPlanInput, variedPlan } from "@quorvane/contract";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAuth } from "../../kit/session/auth-store";
import { useConnectivity } from "../../kit/session/connectivity";
import { applyEvent, chatIsFull, historyOf, type Message, splitAnswerError, stopAnswer } from "../../assistant/conversation";
import { chatNameFrom } from "../../assistant/naming";
import { runAnswer } from "../../assistant/answer";
import { chatPlanSource, findChatPlan, planBase, planContext, scheduleLines } from "../../assistant/plan-context";
import { SAVE_DELAY_MS, useChatSessions } from "../../assistant/sessions-store";
import { ASSISTANT_TEXTS, streamAssistant } from "../../kit/session/stream";
import { toolLabel } from "../../assistant/tools";
import { type DebriefInput, debriefInputOfReview, debriefText, runDebrief } from "../../reviews/debrief";
import type { OpenReview } from "../../reviews/review-store";
import { appliedName, applyVariation, cardPlanId, createPlanFromCard, planRequestOf, proposedPlan, restoreVariation } from "../../assistant/plan-actions";
import { deviceZone } from "../../kit/plan-model/chain";
import { runTool } from "../../../server/src/assistant/tools";
import { newPlanRecord } from "../../kit/plan-model/new-plan";
import { resetPlanStore, selectActivePlan, usePlanStore } from "../../kit/plans/plan-store";
import type { AdherenceReport } from "../../reviews/adherence";
import type { PlanStep } from "../../kit/results/types";

describe("the name of a new chat", () => {
  it.each([
    ["What happens to my deco if I stay five more minutes at forty metres?", "What happens to my deco if I stay five…"],
    ["x".repeat(64), `${"x".repeat(40)}…`],
    ["  Plan   a 60 m dive on 18/45 with 50% and oxygen, please  ", "Plan a 60 m dive on 18/45 with 50% and…"],
    ["Short\n\tquestion?", "Short\n\tquestion?".replace(/\s+/g, " ")],
    ["x".repeat(40), "x".repeat(40)],
    // The last space within 41 characters lies before position 20: cut at 40 and strip the dash.
    [`Hello ${"y".repeat(33)}- and more words follow`, `Hello ${"y".repeat(33)}…`],
  ])("%j → %j", (message, name) => {
    expect(chatNameFrom(message)).toBe(name);
  });
});

describe("tool labels", () => {
  it.each([
    ["create_dive_plan", "Planning the dive"],
    ["search_handbook", "Reading the handbook"],
    ["foo_bar", "foo bar"],
    ["constructor", "constructor"],
  ])("%s → %s", (name, label) => expect(toolLabel(name)).toBe(label));
});

// ---- Plan context ---------------------------------------------------------

function plan(patch: Partial<PlanRecord> = {}): PlanRecord {
  const base = newPlanRecord({ name: "Wreck", date: "", time: "" }, { ccrMode: false }, null, [], 0);
  return {
    ...base,
    levels: [{ id: 1, depth: 40, bottomTime: 25, label: "wreck" }],
    gasMixes: [
      { id: 1, name: "", o2: 21, he: 35, color: "", useType: "Bottom Gas" },
      { id: 2, name: "", o2: 50, he: 0, color: "", useType: "Deco Gas", switchDepth: 21, maxPpO2: 1.6 },
      { id: 3, name: "", o2: 21, he: 0, color: "" },
      { id: 4, name: "", o2: 100, he: 0, color: "", useType: "Deco Gas", switchDepth: 6 },
    ],
    ...patch,
    config: { ...base.config, algorithm: "buhlmann", gfLow: 30, gfHigh: 85, lastStopDepthM: 6, stopIncrementM: 3, firstStopPolicy: "committed", waterType: "salt", altitude: 0, ...patch.config },
  } as PlanRecord;
}

const step = (stepType: string, timeMin: number, depthM: number, gas = "50%", ppo2: number | null = null): PlanStep =>
  ({ timeMin, depthM, ceilingM: 0, gas, ppo2, mode: "OC", stepType, cnsPercent: 0, otu: 0 }) as PlanStep;

describe("plan context", () => {
  it("writes the open plan without a result", () => {
    const text = planContext({ plan: plan(), steps: [], summary: null, warnings: [], series: null });
    expect(text.split("\n")).toEqual([
      "[CURRENT DIVE PLAN]",
      "PLAN: Wreck",
      "LEVELS:",
      "  Level 1: 40m × 25 min (wreck)",
      "GAS MIXES:",
      "  Trimix 21/35 - Bottom Gas",
      "  50% Nitrox - Deco Gas, switch at 21m, max ppO₂ 1.6 bar",
      "  Air - Bottom Gas",
      "  O₂ - Deco Gas, switch at 6m",
      "DECOMPRESSION:",
      "  Algorithm: Bühlmann ZHL-16C",
      "  GF: 30/85  |  Last stop: 6m  |  Increment: 3m",
      "  First stop: Committed",
      "  Water: salt  |  Altitude: 0m",
      "RESULTS:",
      "  (plan not yet computed)",
      "SCHEDULE:",
      "  (no plan computed yet)",
      "WARNINGS:",
      "  None",
      "[/CURRENT DIVE PLAN]",
    ]);
  });

  it("writes a computed rebreather plan with its results, warnings and the series it belongs to", () => {
    const diluent = { id: 1, name: "", o2: 21, he: 35, color: "", useType: "Onboard Diluent" } as PlanRecord["gasMixes"][number];
    const p = plan({ gasMixes: [diluent], config: { ccrMode: true, ccrDescentSetpoint: 0.7, ccrWorkingSetpoint: 1.25, algorithm: "thalmann", thalmannVariant: "XValHe9040", surfaceIntervalOverrideMin: 90 } });
    const text = planContext({
      plan: p,
      steps: [],
      summary: { maxDepthM: 40, totalRuntimeMin: 62.4, ttsMin: 21.6, firstStopDepthM: 21, cnsPercent: 23.46, otu: 61.7 },
      warnings: [{ severity: "Warning", message: "Dense gas." }],
      series: { legs: [{ index: 0 }, { index: 1, isPlannedDive: true, surfaceIntervalMin: 90, entryMaxInertBar: 1.234, surfaceEquilibriumInertBar: 0.745, entryCnsPercent: 18.6, entryOtu: 40.2 }] },
    });
    expect(text).toContain("  Algorithm: Thalmann (XValHe9040)\n");
    expect(text).toContain("  CCR: Yes  |  Descent SP: 0.7 bar  |  Working SP: 1.25 bar  |  Deco SP: 1.3 bar\n");
    expect(text).toContain(
      ["RESULTS:", "  Max depth: 40.0m", "  Total runtime: 63 min", "  TTS: 22 min", "  First deco stop: 21.0m", "  CNS: 23.5%, OTU: 62"].join("\n"),
    );
    expect(text).toContain("WARNINGS:\n  [Warning] Dense gas.\n");
    expect(text).toContain(
      [
        "",
        "REPETITIVE SERIES:",
        "  This dive is number 2 of 2 in the day.",
        "  Surface interval before it: 90 min (set by hand on the Surface Interval card)",
        "  Inert tension carried in: 1.23 bar, against 0.75 bar for a fully desaturated diver.",
        "  CNS carried in: 19%  |  OTU carried in: 40",
        "[/CURRENT DIVE PLAN]",
      ].join("\n"),
    );
  });

  it("says a surface interval set by hand without an earlier dive has no effect", () => {
    const text = planContext({ plan: plan({ config: { surfaceIntervalOverrideMin: 45 } }), steps: [], summary: null, warnings: [], series: null });
    expect(text).toContain(
      "\n\nREPETITIVE SERIES:\n  A surface interval of 45 min is set by hand, but no earlier dive is chained to this one, so it has no effect. This dive is planned from full desaturation.\n[/CURRENT DIVE PLAN]",
    );
  });

  it("writes one line per run of schedule steps", () => {
    expect(
      scheduleLines([
        step("Descent", 2, 40, "21/35"),
        step("Level", 20, 40, "21/35"),
        step("Level", 27, 40, "21/35"),
        step("Ascent", 29, 21, "21/35"),
        step("GasSwitch", 30, 6, "50%"),
        step("Stop", 32, 6),
        step("Stop", 35, 6),
        step("SetpointSwitch", 35, 6, "50%", null),
        step("Ascent", 36, 0),
      ]),
    ).toEqual([
      "  Descent → 40.0m (2.0 min elapsed)",
      "  Level at 40.0m for 25 min",
      "  Switch → 50% at 6.0m",
      "  Stop at 6.0m: 5 min [50%]",
      "  → ? SP at 6.0m",
    ]);
  });

  // A plan without a schedule: its zeros are not figures, and figures the review withholds are not told either.
  const refusal = "The ascent cannot be completed: the ceiling does not clear with the gases carried.";
  const zeros = { maxDepthM: 0, totalRuntimeMin: 0, ttsMin: 0, firstStopDepthM: 0, cnsPercent: 0, otu: 0 };
  const figures = { maxDepthM: 40, totalRuntimeMin: 62.4, ttsMin: 21.6, firstStopDepthM: 21, cnsPercent: 23.46, otu: 61.7 };
  const computed = [step("Descent", 2, 40, "21/35"), step("Level", 25, 40, "21/35"), step("Stop", 40, 6)];
  const decoOnly = [{ id: 2, name: "", o2: 50, he: 0, color: "", useType: "Deco Gas", switchDepth: 21 }] as PlanRecord["gasMixes"];
  it.each([
    ["a plan the engine refused", plan(), { ...zeros, unresolvable: { detail: refusal, depthM: 21 } }, null, `No schedule: ${refusal}`],
    ["a plan without its bottom gas", plan({ gasMixes: decoOnly }), figures, null, `No figures: ${NO_BOTTOM_GAS}`],
    ["a rebreather plan without its diluent", plan({ gasMixes: decoOnly, config: { ccrMode: true } }), figures, null, `No figures: ${NO_DILUENT}`],
    ["a plan whose gas set has nothing breathable at depth", plan({ gasSetFinding: "No gas is breathable at 40 m." }), figures, null, "No figures: No gas is breathable at 40 m."],
    ["a plan the planner could not compute", plan(), figures, "The planner stopped before it finished this plan.", "The planner could not compute this plan: The planner stopped before it finished this plan."],
  ])("tells %s by its reason and no figure", (_, p, summary, planError, reason) => {
    const source = chatPlanSource(p, { activePlanId: p.id, plannerSteps: computed, planSummary: summary, planWarnings: [], planSeries: null, planError });
    const text = planContext(source);
    expect(text).toContain(["RESULTS:", `  ${reason}`, "SCHEDULE:", "  (none: see RESULTS)", "WARNINGS:"].join("\n"));
    expect(text).not.toMatch(/runtime|TTS|deco stop|Max depth|CNS|Stop at|Level at/);
  });

  it("tells another plan's stored refusal by its reason", () => {
    const p = plan({ id: "local:2", summary: { ...zeros, unresolvable: { detail: refusal } } } as Partial<PlanRecord>);
    const text = planContext(chatPlanSource(p, { activePlanId: "local:1", plannerSteps: computed, planSummary: figures, planWarnings: [], planSeries: null, planError: "Nope." }));
    expect(text).toContain(`RESULTS:\n  No schedule: ${refusal}\nSCHEDULE:\n  (none: see RESULTS)\n`);
  });

  it("finds the chat's plan by local or account id, and builds its request without tissues", () => {
    const p = plan({ id: "local:1", serverPlanId: "srv-1" });
    expect(findChatPlan([p], "srv-1")).toBe(p);
    expect(findChatPlan([p], "local:1")).toBe(p);
    expect(findChatPlan([p], "gone")).toBeNull();
    const base = planBase(p, [p]);
    expect(base.levels).toEqual([{ depthM: 40, bottomTimeMin: 25 }]);
    expect(base.config).toMatchObject({ gfLow: 0.3, gfHigh: 0.85, waterType: "Salt" });
    expect(base.precedingDives).toBeUndefined();
  });
});

// ---- Conversation -----------------------------------------------------------

describe("a streamed answer in the conversation", () => {
  it("grows with deltas, tool calls and results, and keeps an error apart from its text", () => {
    const events: AgentEvent[] = [
      { type: "text", delta: "Let me " },
      { type: "text", delta: "check." },
      { type: "tool_call", id: "c1", name: "create_dive_plan", params: {} },
      { type: "tool_call", id: "c2", name: "foo_bar", params: {} },
      { type: "tool_result", id: "c1", name: "create_dive_plan", data: { name: "Deep" } },
      { type: "tool_result", id: "c2", name: "foo_bar", data: { error: "No tool named foo_bar." } },
      { type: "text", delta: "Done" },
      { type: "error", message: "Nope" },
    ];
    const start: Message[] = [{ role: "user", content: "Plan it" }];
    const out = events.reduce((m, e) => applyEvent(m, e), start);
    expect(out).toEqual([
      { role: "user", content: "Plan it" },
      { role: "assistant", content: "Let me check." },
      { role: "tool", content: "", toolId: "c1", name: "create_dive_plan", status: "done", card: { type: "dive_plan", data: { name: "Deep" } } },
      { role: "tool", content: "No tool named foo_bar.", toolId: "c2", name: "foo_bar", status: "error" },
      { role: "assistant", content: "Done\n\n*Error: Nope*" },
    ]);
    expect(splitAnswerError(out[4]!.content)).toEqual({ text: "Done", error: "Nope" });
    expect(splitAnswerError("*Error: Alone*")).toEqual({ text: "", error: "Alone" });
    expect(splitAnswerError("Fine *Error: inline*")).toEqual({ text: "Fine *Error: inline*", error: null });
  });

  it("marks a stopped answer and fails its running tools with \"Stopped\"", () => {
    const running = applyEvent([{ role: "assistant", content: "Working" }], { type: "tool_call", id: "c1", name: "run_plan_variation" });
    const stopped = stopAnswer(applyEvent(running, { type: "text", delta: "…" }));
    expect(stopped.map((m) => [m.role, m.status ?? null, m.content, m.stopped ?? false])).toEqual([
      ["assistant", null, "Working", false],
      ["tool", "error", "Stopped", false],
      ["assistant", null, "…", true],
    ]);
    // Stopped before the first word, or while a tool ran: the answer still carries the mark.
    for (const before of [[{ role: "user", content: "Hi" }], running.slice(1)] as Message[][]) {
      expect(stopAnswer(before).at(-1)).toEqual({ role: "assistant", content: "", stopped: true });
    }
  });

  it("completes each call with its own result, never a finished card of an earlier turn", () => {
    const done = (id: string, data: unknown): Message => ({ role: "tool", content: "", toolId: id, name: "run_plan_variation", status: "done", card: { type: "plan_variation", data } });
    // An earlier turn's card under the id an earlier service reused in every answer.
    const earlier: Message[] = [{ role: "user", content: "GF 30/70?" }, done("call_0", { gf: "30/70" }), { role: "user", content: "90 m for 60 min?" }];
    const cases: Array<[string, AgentEvent[], Message[]]> = [
      [
        "the same id again",
        [
          { type: "tool_call", id: "call_0", name: "run_plan_variation" },
          { type: "tool_result", id: "call_0", name: "run_plan_variation", data: { error: "The planner could not compute this plan." } },
        ],
        [{ role: "tool", content: "The planner could not compute this plan.", toolId: "call_0", name: "run_plan_variation", status: "error" }],
      ],
      [
        "a result under an id nobody called",
        [
          { type: "tool_call", id: "a", name: "run_plan_variation" },
          { type: "tool_result", id: "b", name: "run_plan_variation", data: { gf: "35/75" } },
        ],
        [done("b", { gf: "35/75" })],
      ],
      [
        "a result for the finished card's id alone",
        [{ type: "tool_result", id: "call_0", name: "run_plan_variation", data: { gf: "40/80" } }],
        [done("call_0", { gf: "40/80" })],
      ],
    ];
    for (const [name, events, added] of cases) {
      expect([name, events.reduce((m, e) => applyEvent(m, e), earlier)]).toEqual([name, [...earlier, ...added]]);
    }
  });

  it("sends the latest of a long conversation, within what a request carries", () => {
    const long: Message[] = Array.from({ length: 30 }, (_, i) => ({ role: i % 2 ? "assistant" : "user", content: `${i} ${"x".repeat(9000)}` }));
    const history = historyOf(long);
    expect(messagesChars(history)).toBeLessThanOrEqual(HISTORY_MAX_CHARS);
    expect(history.length).toBeGreaterThan(5);
    expect(history.map((h) => h.content)).toEqual(long.slice(-history.length).map((m) => m.content));
    expect(historyOf(long.slice(0, 3))).toHaveLength(3);
  });

  it("is full when one more turn might not fit in what a chat saves", () => {
    const answers = (n: number, size: number): Message[] => Array.from({ length: n }, () => ({ role: "assistant", content: "x".repeat(size) }));
    expect([chatIsFull(answers(10, 19_000)), chatIsFull(answers(40, 19_000)), chatIsFull(answers(380, 10))]).toEqual([false, true, true]);
  });
});

// ---- The stream client ----------------------------------------------------------

function sseResponse(chunks: string[], init: ResponseInit = {}): Response {
  const body = new ReadableStream<Uint8Array>({
    start(c) {
      for (const chunk of chunks) c.enqueue(new TextEncoder().encode(chunk));
      c.close();
    },
  });
  return new Response(body, { status: 200, headers: { "Content-Type": "text/event-stream" }, ...init });
}

describe("the stream client", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    useConnectivity.setState({ online: true, reason: null });
  });

  async function run(response: Response | Error) {
    const fetchMock = vi.fn(async () => {
      if (response instanceof Error) throw response;
      return response;
    });
    vi.stubGlobal("fetch", fetchMock);
    const events: AgentEvent[] = [];
    let error: string | null = null;
    try {
      await streamAssistant("/api/ai/agent", { message: "Hi", history: [] }, { token: "tok", onEvent: (e) => events.push(e) });
    } catch (err) {
      error = (err as Error).message;
    }
    return { events, error, fetchMock };
  }

  it("hands over events split anywhere across chunks, with the default error text", async () => {
    const { events, error, fetchMock } = await run(
      sseResponse(['data: {"type":"text","delta":"He', 'llo"}\n', "\ndata: not json\n\n", 'data: {"type":"error"}\n\ndata: {"type":"done"}']),
    );
    expect(error).toBeNull();
    expect(events).toEqual([{ type: "text", delta: "Hello" }, { type: "error", message: "The assistant failed." }, { type: "done" }]);
    const [, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(init.headers).toMatchObject({ Accept: "text/event-stream", Authorization: "Bearer tok" });
  });

  it.each([
    ["a non-stream error answer", () => new Response(JSON.stringify({ error: { message: "Nope" } }), { status: 500, headers: { "Content-Type": "application/json" } }), "Nope"],
    ["a non-stream answer without a message", () => new Response("oops", { status: 502 }), "The assistant request failed (502)."],
    ["an empty body", () => sseResponse([]), ASSISTANT_TEXTS.empty],
    ["a body without a single event, whatever its type says", () => sseResponse([": answering\n\n", "<html>Sign in to the network</html>"]), ASSISTANT_TEXTS.empty],
    ["a network failure", () => new TypeError("Failed to fetch"), "Could not reach the assistant."],
  ])("words %s", async (_name, make, text) => {
    expect((await run(make())).error).toBe(text);
  });

  it("ends an answer as cut when its stream stops before its done or error, naming each message as the service does", async () => {
    const cases: Array<[string, string[], Partial<Message>]> = [
      ["a stream that stops mid-answer", ['data: {"type":"text","delta":"Half"}\n\n'], { id: "t.0", content: "Half", cut: true }],
      ["a finished answer", ['data: {"type":"text","delta":"Whole"}\n\ndata: {"type":"done"}\n\n'], { id: "t.0", content: "Whole" }],
    ];
    for (const [name, chunks, last] of cases) {
      vi.stubGlobal("fetch", vi.fn(async () => sseResponse(chunks)));
      let messages: Message[] = [{ id: "t", role: "user", content: "Hi" }];
      await runAnswer({ path: "/api/chats/c/messages", request: { message: "Hi", history: [], turnId: "t" }, token: "tok", signal: new AbortController().signal, edit: (change) => (messages = change(messages)) });
      expect([name, messages.at(-1)]).toEqual([name, { role: "assistant", ...last }]);
    }
  });

  it("says the assistant needs a connection when offline, without sending", async () => {
    useConnectivity.setState({ online: false, reason: "device" });
    const { error, fetchMock } = await run(sseResponse([]));
    expect(error).toBe("The assistant needs an internet connection. Reconnect and try again.");
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

// ---- The sessions store ---------------------------------------------------------

describe("the sessions store", () => {
  const calls: Array<{ method: string; url: string; body: unknown }> = [];
  const summary = (id: string, name = "New Chat") => ({ id, name, messageCount: 0, planId: null, planName: null, createdAt: "2026-03-05T09:00:00.000Z" });

  beforeEach(() => {
    calls.length = 0;
    useAuth.setState({ status: "signedIn", token: "tok" });
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit) => {
        const method = init.method ?? "GET";
        const body = init.body ? JSON.parse(init.body as string) : null;
        calls.push({ method, url: url.replace(/^https?:\/\/[^/]+/, ""), body });
        if (method === "POST") return new Response(JSON.stringify({ data: summary("c-new") }), { status: 201 });
        if (method === "DELETE") return new Response(JSON.stringify({ error: { code: "internal_error", message: "x" } }), { status: 500 });
        if (method === "GET" && url.endsWith("/api/chats")) return new Response(JSON.stringify({ data: [summary("c1"), summary("c2")] }), { status: 200 });
        return new Response(JSON.stringify({ data: summary("c1") }), { status: 200 });
      }),
    );
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    useChatSessions.getState().clear();
    useAuth.setState({ status: "signedOut", token: null });
  });

  it("saves the conversation once, 800 ms after the last change, with the name from the first question", async () => {
    await useChatSessions.getState().load();
    vi.useFakeTimers();
    const store = useChatSessions.getState();
    store.updateMessages("c1", [{ role: "user", content: "What happens to my deco if I stay five more minutes at forty metres?" }]);
    vi.advanceTimersByTime(SAVE_DELAY_MS - 1);
    store.updateMessages("c1", [
      { role: "user", content: "What happens to my deco if I stay five more minutes at forty metres?" },
      { role: "assistant", content: "More deco." },
    ]);
    vi.advanceTimersByTime(SAVE_DELAY_MS - 1);
    expect(calls.filter((c) => c.method === "PATCH")).toEqual([]);
    vi.advanceTimersByTime(1);
    await vi.runAllTimersAsync();
    const patches = calls.filter((c) => c.method === "PATCH");
    expect(patches.map((c) => [c.url, (c.body as { name?: string }).name, (c.body as { messages: unknown[] }).messages.length])).toEqual([
      ["/api/chats/c1", "What happens to my deco if I stay five…", 2],
    ]);
    expect(useChatSessions.getState().sessions[0]).toMatchObject({ name: "What happens to my deco if I stay five…", messageCount: 2 });
  });

  it("sends a pending save before another chat's, and a title from the agent drops the rule's name", async () => {
    await useChatSessions.getState().load();
    vi.useFakeTimers();
    const store = useChatSessions.getState();
    store.updateMessages("c1", [{ role: "user", content: "First" }]);
    store.rename("c1", "A title from the agent");
    store.updateMessages("c2", [{ role: "user", content: "Second" }]);
    await vi.runAllTimersAsync();
    expect(calls.filter((c) => c.method === "PATCH").map((c) => [c.url, (c.body as { name?: string }).name ?? null])).toEqual([
      ["/api/chats/c1", null],
      ["/api/chats/c2", "Second"],
    ]);
    expect(useChatSessions.getState().sessions.map((s) => s.name)).toEqual(["A title from the agent", "Second"]);
  });

  it("shows a failed save with the conversation until a save of that chat succeeds", async () => {
    await useChatSessions.getState().load();
    vi.useFakeTimers();
    const fetchMock = globalThis.fetch as unknown as ReturnType<typeof vi.fn>;
    const original = fetchMock.getMockImplementation()!;
    fetchMock.mockImplementationOnce(async () => new Response(JSON.stringify({ error: { code: "payload_too_large", message: "The request body is too large." } }), { status: 413 }));
    useChatSessions.getState().updateMessages("c1", [{ role: "user", content: "First" }]);
    await vi.runAllTimersAsync();
    expect(useChatSessions.getState().saveFailure).toEqual({ chatId: "c1", message: "Couldn't save this conversation: The request body is too large." });
    fetchMock.mockImplementation(original);
    useChatSessions.getState().updateMessages("c1", [{ role: "user", content: "First" }, { role: "assistant", content: "Saved now." }]);
    await vi.runAllTimersAsync();
    expect(useChatSessions.getState().saveFailure).toBeNull();
    expect((calls.filter((c) => c.method === "PATCH").at(-1)!.body as { messages: unknown[] }).messages).toHaveLength(2);
  });

  it("creates a chat at the front, refuses without a token, and reloads the list when a delete fails", async () => {
    await useChatSessions.getState().load();
    const created = await useChatSessions.getState().create({ planId: "local:1", planName: "Wreck" });
    expect(created?.id).toBe("c-new");
    expect(useChatSessions.getState()).toMatchObject({ activeId: "c-new", messages: [] });
    expect(useChatSessions.getState().sessions.map((s) => s.id)).toEqual(["c-new", "c1", "c2"]);

    await useChatSessions.getState().remove("c-new");
    // The failed delete brought the server's list back.
    const afterDelete = calls.slice(calls.findIndex((c) => c.method === "DELETE"));
    expect(afterDelete.map((c) => `${c.method} ${c.url}`)).toEqual(["DELETE /api/chats/c-new", "GET /api/chats/c1", "GET /api/chats"]);
    expect(useChatSessions.getState().activeId).toBe("c1");

    useAuth.setState({ status: "signedOut", token: null });
    expect(await useChatSessions.getState().create()).toBeNull();
    expect(useChatSessions.getState().createError).toBe("Sign in to start a chat.");
  });
});

// ---- Debrief --------------------------------------------------------------------

describe("the debrief text", () => {
  const base: DebriefInput = {
    planName: "Wreck",
    ccr: true,
    plannedMaxDepthM: 42,
    plannedRuntimeMin: 61.6,
    adherence: null,
    stress: { band: "Low", score: 18, answered: 12 },
    contributors: [],
    symptoms: { serious: [], milder: [], onsetMin: null },
  };

  it("writes a dive without adherence report and without symptoms", () => {
    expect(debriefText(base).split("\n")).toEqual([
      "POST-DIVE DEBRIEF CONTEXT",
      "Plan: Wreck (closed-circuit)",
      "Planned max depth: 42.0 m",
      "Planned runtime: 62 min",
      "",
      "DIVER SELF-ASSESSMENT:",
      "- Decompression-stress band: Low (18/100, 12 answered)",
      "- No symptoms reported.",
      "",
      "Give the diver a calm, concrete debrief of this dive and two or three prioritised adjustments for next time. Address any reported symptom first, per your safety rules.",
    ]);
  });

  it("writes the comparison with the plan, the top three factors and the symptoms", () => {
    const text = debriefText({
      ...base,
      planName: null,
      ccr: false,
      plannedMaxDepthM: null,
      plannedRuntimeMin: null,
      adherence: {
        adherenceScore: 82.34,
        descentDelayMin: 1.25,
        maxDepthDeltaM: -0.4,
        meanDepthDeviationM: 1.06,
        withinPlanFraction: 0.874,
        runtimeDeltaMin: 3,
        peakAscentRateMpm: 12.3,
        stops: [{ depthM: 6, plannedMin: 5, actualMin: 4.5 }, { depthM: 3, plannedMin: 2, actualMin: 2 }],
        differences: [{ id: "a", severity: "warn", title: "Fast ascent", detail: "12.3 m/min above 9 m/min." }],
      } as AdherenceReport,
      contributors: [
        { label: "Cold", evidence: "11 °C" },
        { label: "Workload", evidence: "current" },
        { label: "Dehydration", evidence: "reported" },
        { label: "Fourth", evidence: "left out" },
      ],
      symptoms: { serious: ["numbness"], milder: ["fatigue", "itching"], onsetMin: 25 },
    });
    expect(text.split("\n").slice(0, 2)).toEqual(["POST-DIVE DEBRIEF CONTEXT", "Plan: unmatched dive"]);
    expect(text).toContain(
      [
        "",
        "PLAN vs ACTUAL:",
        "- Adherence score: 82.3/100",
        "- Max depth vs plan: -0.4 m",
        "- Time to reach depth vs plan: 1.3 min",
        "- Mean depth deviation: 1.1 m",
        "- Fraction of dive on planned depth: 87%",
        "- Runtime vs plan: 3.0 min",
        "- Peak ascent rate: 12.3 m/min",
        "- Stops: 6.0 m: planned 5.0 min, actual 4.5 min; 3.0 m: planned 2.0 min, actual 2.0 min",
        "- Detected differences:",
        "  • [warn] Fast ascent: 12.3 m/min above 9 m/min.",
        "",
        "DIVER SELF-ASSESSMENT:",
      ].join("\n"),
    );
    expect(text).toContain("- Top contributing factors: Cold (11 °C), Workload (current), Dehydration (reported)\n");
    expect(text).toContain("- SYMPTOMS REPORTED: serious: numbness; milder: fatigue, itching\n- Symptom onset: ~25.0 min after surfacing\n");
  });

  it("takes its figures from the open review: planned depth and runtime, reading, symptom kinds once each", () => {
    const diver = (value: boolean | number, severity?: string) => ({ value, source: "diver" as const, ...(severity ? { severity } : {}) });
    const review = {
      planId: "p1",
      item: { name: "Wall 40", ccr: false },
      planned: [
        { time: 2, depth: 40 },
        { time: 22, depth: 40 },
        { time: 31.4, depth: 0 },
      ],
      report: null,
      answers: { sx_numbness: diver(true), sx_weakness: diver(true), sx_fatigue: diver(true, "Mild"), sx_onset_time: diver(40), exertion_bottom: diver(4) },
    } as unknown as OpenReview;
    const input = debriefInputOfReview(review);
    expect(input).toMatchObject({
      planName: "Wall 40",
      ccr: false,
      plannedMaxDepthM: 40,
      plannedRuntimeMin: 31.4,
      adherence: null,
      symptoms: { serious: ["Neurological (Type II)"], milder: ["Constitutional fatigue"], onsetMin: 40 },
    });
    expect(input.stress.answered).toBe(5);
    expect(input.contributors[0]?.evidence).toMatch(/ evidence$/);
    const lines = debriefText(input).split("\n");
    expect(lines.slice(0, 4)).toEqual(["POST-DIVE DEBRIEF CONTEXT", "Plan: Wall 40", "Planned max depth: 40.0 m", "Planned runtime: 32 min"]);
    expect(lines).toContain("- SYMPTOMS REPORTED: serious: Neurological (Type II); milder: Constitutional fatigue");
    expect(lines).toContain("- Symptom onset: ~40.0 min after surfacing");
  });

  it.each([
    ["a failure before any text", ['data: {"type":"error","message":"Overloaded"}\n\n'], "Couldn't generate a debrief: Overloaded", ""],
    ["a failure after some text", ['data: {"type":"text","delta":"Good dive."}\n\n', 'data: {"type":"error","message":"Cut"}\n\n'], null, "Good dive."],
  ])("keeps the text or words %s", async (_name, chunks, failure, text) => {
    vi.stubGlobal("fetch", vi.fn(async () => sseResponse(chunks)));
    let shown = "";
    const result = await runDebrief("context", "tok", new AbortController().signal, (t) => (shown = t));
    vi.unstubAllGlobals();
    expect([result, shown]).toEqual([failure, text]);
  });
});

// ---- Variations applied to the plan ------------------------------------------------

describe("a variation applied to the plan", () => {
  afterEach(() => resetPlanStore());

  it("applies levels only, names the restore card after them, and restoring puts back levels and gradient factors", () => {
    const store = usePlanStore.getState();
    const p = store.createPlan({ name: "Wreck" }, { ccrMode: false });
    store.setLevels([{ id: 1, depth: 30, bottomTime: 20, label: "reef" }]);
    store.updateConfig({ gfLow: 35, gfHigh: 75 });
    const variation = { overrides: { gfOverridden: false, gfLow: 35, gfHigh: 75, levels: [{ depth: 40, bottomTime: 25 }], descentSetpoint: null, workingSetpoint: null, decoSetpoint: null } };
    const restore = applyVariation(p.id, "v1", variation)!;
    expect(restore).toMatchObject({ name: "40m × 25 min", variationId: "v1", gfLow: 35, gfHigh: 75, levels: [{ depth: 30, bottomTime: 20, label: "reef" }], setpoints: {} });
    const applied = selectActivePlan(usePlanStore.getState())!;
    expect(applied.levels.map((l) => [l.depth, l.bottomTime, l.label])).toEqual([[40, 25, "reef"]]);

    usePlanStore.getState().updateConfig({ gfLow: 20, gfHigh: 90 });
    expect(restoreVariation(restore)).toBe(true);
    const restored = selectActivePlan(usePlanStore.getState())!;
    expect([restored.levels.map((l) => [l.depth, l.bottomTime]), restored.config.gfLow, restored.config.gfHigh]).toEqual([[[30, 20]], 35, 75]);
  });

  it.each([
    [{ gfOverridden: true, gfLow: 30, gfHigh: 70, levels: [], descentSetpoint: null, workingSetpoint: null, decoSetpoint: null }, "GF 30/70"],
    [{ gfOverridden: true, gfLow: 30, gfHigh: 70, levels: [{ depth: 40, bottomTime: 25 }, { depth: 30, bottomTime: 10 }], descentSetpoint: 0.7, workingSetpoint: null, decoSetpoint: 1.4 }, "GF 30/70, 40m × 25 min, 30m × 10 min, SP desc 0.70/deco 1.40"],
    [{ gfOverridden: false, gfLow: null, gfHigh: null, levels: [], descentSetpoint: null, workingSetpoint: null, decoSetpoint: null }, "GF 40/70"],
  ])("names %j %j", (overrides, name) => {
    expect(appliedName(overrides, { gfLow: 40, gfHigh: 70 })).toBe(name);
  });

  it.each([
    ["open circuit: gradient factors and levels", false, { gfOverridden: true, gfLow: 30, gfHigh: 80, levels: [{ depth: 45, bottomTime: 20 }, { depth: 30, bottomTime: 10 }], descentSetpoint: null, workingSetpoint: null, decoSetpoint: null }],
    ["rebreather: every setpoint", true, { gfOverridden: false, gfLow: 30, gfHigh: 85, levels: [], descentSetpoint: 0.9, workingSetpoint: 1.1, decoSetpoint: 1.5 }],
    ["rebreather: a deeper level and the working setpoint", true, { gfOverridden: false, gfLow: 30, gfHigh: 85, levels: [{ depth: 70, bottomTime: 20 }], descentSetpoint: null, workingSetpoint: 1.2, decoSetpoint: null }],
  ])("plans %s from the plan's request as from the varied plan", (_name, ccr, overrides) => {
    const p = plan({ config: { ccrMode: ccr, ccrCustomSetpoints: ccr ? [{ depthM: 21, ppo2Bar: 1.4 }] : [] } });
    expect(varyPlanInput(buildPlanInput(p.levels, p.gasMixes, p.config), overrides)).toEqual(
      buildPlanInput(variedPlan(p, overrides).levels, p.gasMixes, variedPlan(p, overrides).config),
    );
  });

  it("changes nothing for a plan not on this device", () => {
    expect(applyVariation("elsewhere", "v1", { overrides: { levels: [{ depth: 40, bottomTime: 25 }] } })).toBeNull();
    expect(usePlanStore.getState().plans).toEqual([]);
  });
});

// ---- Proposed plans ---------------------------------------------------------------

describe("a proposed plan", () => {
  afterEach(() => {
    resetPlanStore();
    localStorage.clear();
  });
  const proposal = {
    name: "Deep reef",
    date: "2026-05-02",
    levels: [{ depth: 45, bottomTime: 25, label: "reef" }],
    gases: [{ o2: 21, he: 35, role: "bottom" }, { o2: 50, he: 0, role: "deco", switchDepth: 21, ppo2Limit: 1.6 }],
    gfLow: 30,
    gfHigh: 70,
  };

  it("is made once per card, ever, under an id of its chat and call, marked a proposal until the diver opens it", () => {
    const first = createPlanFromCard("chat-a", "call_0", proposal);
    expect(first).toBe(proposalPlanId("chat-a", "call_0"));
    const made = usePlanStore.getState().plans.find((p) => p.id === first)!;
    const request = (p: PlanRecord) => buildPlanInput(p.levels, p.gasMixes, p.config);
    expect(request(made)).toEqual(request(proposedPlan(proposal, first)));
    expect(made.meta).toMatchObject({ name: "Deep reef", date: "2026-05-02", time: "09:00" });
    expect(made.proposal).toBe(true);

    // Another tab or device making it again makes the same plan, which the account creates once.
    expect(createPlanFromCard("chat-a", "call_0", proposal)).toBe(first);
    expect(cardPlanId("chat-a", { toolId: "call_0" })).toBe(first);
    const other = createPlanFromCard("chat-b", "call_0", { ...proposal, name: "Shelf" });
    expect(other).not.toBe(first);
    expect(usePlanStore.getState().plans).toHaveLength(2);
    // What the chat records wins: the plan it made, whatever plans are here.
    expect(cardPlanId("chat-c", { toolId: "call_9", planId: "p-elsewhere" })).toBe("p-elsewhere");
    expect(cardPlanId("chat-c", { toolId: "call_9" })).toBeUndefined();

    usePlanStore.getState().clearAIFlag(first);
    expect(usePlanStore.getState().plans.find((p) => p.id === first)!.proposal).toBeUndefined();
  });

  it.each([
    ["a provider's own id, the plan carrying the card's name", "call_Zx81qP", "Deep reef", "found"],
    ["a provider's own id, another plan's name", "call_Zx81qP", "Shelf", null],
    ["an id the service numbered in every answer", "call_0", "Deep reef", null],
  ] as const)("reads an entry of an earlier version under %s", (_name, toolId, planName, found) => {
    const p = usePlanStore.getState().createPlan({ name: planName }, { ccrMode: false });
    localStorage.setItem("quorvane.assistant.createdPlans", JSON.stringify({ [toolId]: p.id }));
    // Either way the card made its plan before: it makes no second one (null: the plan cannot be told apart).
    expect(cardPlanId("chat-a", { toolId, card: { data: proposal } })).toBe(found ? p.id : null);
  });

  it("is planned by the tool, shown by the card and made by Open with one and the same request, after the day's first dive", async () => {
    const day = "2026-06-14";
    const trimix = [{ o2: 21, he: 35, role: "bottom" }, { o2: 50, he: 0, role: "deco", switchDepth: 21 }];
    const morning = { name: "Morning 40", date: day, time: "08:00", levels: [{ depth: 40, bottomTime: 30 }], gases: trimix };
    const second = { name: "Second dive 35", date: day, time: "11:00", levels: [{ depth: 35, bottomTime: 30 }], gases: trimix };
    const sent: Array<{ command: string; input: unknown }> = [];
    const pool = {
      call: async (command: string, json: string) => {
        sent.push({ command, input: (JSON.parse(json) as { input: unknown }).input });
        const answer = command === "plan_dive" ? { summary: { totalRuntimeMin: 70, ttsMin: 40 }, warnings: [] } : [];
        return { kind: "result", json: Buffer.from(JSON.stringify(answer)) };
      },
    };
    // Both proposals in one answer, before the page has told the account of either plan.
    const ctx = { services: {} as never, pool: pool as never, userId: "u1", planBase: null, zone: deviceZone(), proposalChatId: "chat-a", memo: { basis: Promise.resolve({ defaults: null, plans: [] }) } };
    const first = await runTool("create_dive_plan", JSON.stringify(morning), { ...ctx, callId: "call_m" });
    const sentBefore = sent.length;
    const data = await runTool("create_dive_plan", JSON.stringify(second), { ...ctx, callId: "call_s" });
    const tool = sent.slice(sentBefore).find((c) => c.command === "plan_dive")!.input as PlanInput;

    // The page makes the first card's plan, then shows the second card and opens it.
    createPlanFromCard("chat-a", "call_m", first);
    const card = planRequestOf(proposedPlan(data, proposalPlanId("chat-a", "call_s")));
    const openedId = createPlanFromCard("chat-a", "call_s", data);
    const opened = usePlanStore.getState().plans.find((p) => p.id === openedId)!;
    expect(card).toEqual(tool);
    expect(planRequestOf(opened)).toEqual(tool);
    expect([tool.precedingDives?.length, tool.startOffsetMin]).toEqual([1, 180]);
  });
});
