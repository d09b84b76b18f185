import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import {
  ANSWER_MAX_CHARS,
  buildPlanInput,
  builtInSettings,
  type ChatMessage,
  normaliseMessages,
  type PlannerGasMix,
  proposalPlanId,
  proposedPlan,
  type PlannerLevel,
  type PlannerSettings,
  variedPlan,
} from "@quorvane/contract";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { Settings } from "../src/settings";
import { control, hasEngine, PG_ADMIN_URL, request, type Running, signedIn, startService, useService } from "./service";

// ---- A scripted provider on loopback ---------------------------------------

interface Seen {
  path: string;
  authorization: string | undefined;
  contentType: string | undefined;
  body: string;
}

/**
 * One answer of the provider: the chunks of a stream (then `textChars`
 * characters of text), a status with a body (and a content type), a dropped
 * connection, or a stream that stays silent until the service leaves.
 */
type Turn =
  | { chunks: unknown[]; textChars?: number; end?: "done" | "close" | "hold" }
  | { status: number; body: string; type?: string }
  | { drop: true }
  | { hold: true };

const provider = {
  turns: [] as Turn[],
  seen: [] as Seen[],
  transcript: "  five more minutes at forty  ",
  /** The transcription answers its headers and the start of its text, then stays silent. */
  holdTranscription: false,
  heldLeft: 0,
  /** Called once the provider has sent what it sends of an answer it then holds. */
  onHold: null as (() => void) | null,
};
let providerServer: Server;
const KEY = "sk-test-secret-4711";
const aiSettings: Partial<Settings> = { aiKey: KEY, aiModel: "test-model" };

async function readAll(req: IncomingMessage): Promise<Buffer> {
  const parts: Buffer[] = [];
  for await (const part of req) parts.push(part as Buffer);
  return Buffer.concat(parts);
}

beforeAll(async () => {
  providerServer = createServer(async (req, res) => {
    const body = await readAll(req);
    provider.seen.push({ path: req.url ?? "", authorization: req.headers.authorization, contentType: req.headers["content-type"], body: body.toString("latin1") });
    if (req.url === "/v1/audio/transcriptions") {
      if (!provider.holdTranscription) {
        res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify({ text: provider.transcript }));
        return;
      }
      res.writeHead(200, { "content-type": "application/json" }).write('{"text": "five');
      res.on("close", () => provider.heldLeft++);
      provider.onHold?.();
      return;
    }
    const turn = provider.turns.shift() ?? { status: 500, body: "{}" };
    if ("drop" in turn) return req.socket.destroy();
    if ("status" in turn) return res.writeHead(turn.status, { "content-type": turn.type ?? "application/json" }).end(turn.body);
    res.writeHead(200, { "content-type": "text/event-stream" });
    if ("hold" in turn) {
      res.on("close", () => provider.heldLeft++);
      return;
    }
    for (const chunk of turn.chunks) res.write(`data: ${JSON.stringify(chunk)}\n\n`);
    for (let left = turn.textChars ?? 0; left > 0 && !res.destroyed; left -= 1 << 16) {
      const n = Math.min(left, 1 << 16);
      if (!res.write(`data: ${JSON.stringify(text("y".repeat(n)))}\n\n`)) await new Promise((go) => res.once("drain", go));
    }
    if (turn.end === "hold") {
      provider.onHold?.();
      return;
    }
    res.end(turn.end === "close" ? "" : "data: [DONE]\n\n");
  });
  await new Promise<void>((go) => providerServer.listen(0, "127.0.0.1", go));
  aiSettings.aiBaseUrl = `http://127.0.0.1:${(providerServer.address() as AddressInfo).port}/v1`;
});
afterAll(() => new Promise<void>((go) => providerServer.close(() => go())));

const service = useService({ settings: aiSettings });

const text = (content: string) => ({ choices: [{ delta: { content } }] });
/** The ids the service gives tool calls: its own, at most 40 characters. */
const CALL_ID = /^call_[0-9a-f]{32}$/;
const toolFragment = (index: number, fn: { name?: string; arguments?: string }, id?: string) => ({
  choices: [{ delta: { tool_calls: [{ index, ...(id ? { id } : {}), function: fn }] } }],
});

/** Settles once the provider has sent what it sends of the next answer it holds. */
function providerHolds(): Promise<void> {
  return new Promise<void>((go) => {
    provider.onHold = () => {
      provider.onHold = null;
      go();
    };
  });
}

/**
 * What `ask` answers when this process, where the service runs, goes through a
 * full garbage collection once the provider holds the answer it is sending.
 */
async function answerAfterACollectionWhileHeld<T>(ask: () => Promise<T>): Promise<T> {
  const held = providerHolds();
  const answering = ask();
  await held;
  setFlagsFromString("--expose-gc");
  (runInNewContext("gc") as () => void)();
  return answering;
}

/** A short recording as the app sends it to be transcribed. */
function recording(): FormData {
  const form = new FormData();
  form.set("audio", new Blob([new Uint8Array([0x1a, 0x45, 0xdf, 0xa3])], { type: "audio/webm" }), "speech.webm");
  return form;
}

// ---- Reading an event stream ------------------------------------------------

async function stream(s: Running, path: string, token: string, body: unknown) {
  const res = await fetch(`${s.url}${path}`, {
    method: "POST",
    headers: { "content-type": "application/json", accept: "text/event-stream", authorization: `Bearer ${token}` },
    body: JSON.stringify(body),
  });
  const raw = await res.text();
  const events = raw
    .split("\n\n")
    .filter((block) => block.startsWith("data: "))
    .map((block) => JSON.parse(block.slice(6)) as Record<string, unknown>);
  return { status: res.status, type: res.headers.get("content-type"), raw, events };
}

async function newChat(s: Running, token: string, body: Record<string, unknown> = {}) {
  const created = await request<{ id: string }>(s, "POST", "/api/chats", { token, body });
  expect(created.status).toBe(201);
  return created.body!.data!.id;
}

describe("chats", () => {
  it("are listed, saved whole, renamed, unlinked from a plan and deleted, by their owner only", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const other = await signedIn(s, { email: "other@example.com" });

    const first = await request<Record<string, unknown>>(s, "POST", "/api/chats", { token, body: { planId: "local:7", planName: "Wreck" } });
    expect(first.body!.data).toMatchObject({ name: "New Chat", messageCount: 0, planId: "local:7", planName: "Wreck" });
    await control(s, "clock", { advanceMs: 1000 });
    const secondId = await newChat(s, token, { messages: [{ role: "user", content: "Hi" }] });

    const list = await request<Array<{ id: string; messageCount: number }>>(s, "GET", "/api/chats", { token });
    expect(list.body!.data!.map((c) => [c.id, c.messageCount])).toEqual([[secondId, 1], [first.body!.data!.id, 0]]);

    const messages = [
      { role: "user", content: "Plan a 60 m dive" },
      { role: "tool", content: "", toolId: "c1", name: "create_dive_plan", status: "done", card: { type: "dive_plan", data: { name: "Deep" } } },
      { role: "assistant", content: "Here it is." },
    ];
    const saved = await request(s, "PATCH", `/api/chats/${secondId}`, { token, body: { name: "Plan a 60 m dive", messages } });
    expect(saved.body!.data).toMatchObject({ name: "Plan a 60 m dive", messageCount: 3 });
    const got = await request<{ messages: unknown[] }>(s, "GET", `/api/chats/${secondId}`, { token });
    // Stored with an id on every message, so that later copies merge with it.
    expect(got.body!.data!.messages).toEqual(messages.map((m, i) => ({ id: `m${i}`, ...m })));

    const chatId = first.body!.data!.id as string;
    const unlinked = await request(s, "PATCH", `/api/chats/${chatId}`, { token, body: { planId: null } });
    expect(unlinked.body!.data).toMatchObject({ planId: null, planName: null, name: "New Chat" });

    // Another user's chat does not exist for the caller, whatever the method.
    for (const [method, path, body] of [
      ["GET", `/api/chats/${secondId}`, undefined],
      ["PATCH", `/api/chats/${secondId}`, { name: "Mine" }],
      ["DELETE", `/api/chats/${secondId}`, undefined],
      ["POST", `/api/chats/${secondId}/messages`, { message: "Hello", history: [] }],
    ] as const) {
      const answer = await request(s, method, path, { token: other.token, body });
      expect([method, answer.status, answer.body?.error?.code]).toEqual([method, 404, "not_found"]);
    }
    expect((await request(s, "GET", "/api/chats", { token: other.token })).body!.data).toEqual([]);

    expect((await request(s, "PATCH", `/api/chats/${secondId}`, { token, body: { name: "   " } })).status).toBe(400);
    expect((await request(s, "GET", "/api/chats")).status).toBe(401);

    expect((await request(s, "DELETE", `/api/chats/${secondId}`, { token })).status).toBe(204);
    expect((await request(s, "GET", `/api/chats/${secondId}`, { token })).status).toBe(404);
  });
});

describe("the agent", () => {
  it("streams text, runs tool calls assembled from fragments and hands their results back", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const chatId = await newChat(s, token);
    provider.seen = [];
    provider.turns = [
      {
        chunks: [
          text("Let me "),
          text("look."),
          toolFragment(0, { name: "search_", arguments: '{"que' }, "call_1"),
          toolFragment(0, { name: "handbook", arguments: 'ry":"gas switch"}' }),
        ],
      },
      { chunks: [text("Not in the handbook.")] },
    ];
    const answer = await stream(s, `/api/chats/${chatId}/messages`, token, {
      message: "How do I switch gas?",
      history: [{ role: "user", content: "Earlier" }, { role: "assistant", content: "Earlier answer" }],
      agentKind: "planner",
      planContext: "[CURRENT DIVE PLAN]\nPLAN: Wreck\n[/CURRENT DIVE PLAN]",
    });
    expect(answer.status).toBe(200);
    expect(answer.type).toContain("text/event-stream");
    const id = (answer.events[2] as { id: string }).id;
    expect(id).toMatch(CALL_ID);
    expect(answer.events).toEqual([
      { type: "text", delta: "Let me " },
      { type: "text", delta: "look." },
      { type: "tool_call", id, name: "search_handbook", params: { query: "gas switch" } },
      { type: "tool_result", id, name: "search_handbook", data: { found: false, passages: [] } },
      { type: "text", delta: "Not in the handbook." },
      { type: "done" },
    ]);

    expect(provider.seen.map((r) => [r.path, r.authorization])).toEqual([
      ["/v1/chat/completions", `Bearer ${KEY}`],
      ["/v1/chat/completions", `Bearer ${KEY}`],
    ]);
    const firstCall = JSON.parse(provider.seen[0]!.body);
    expect(firstCall).toMatchObject({ model: "test-model", stream: true });
    expect(firstCall.messages[0].content).toContain("PLAN: Wreck");
    expect(firstCall.messages.slice(1).map((m: { role: string; content: string }) => [m.role, m.content])).toEqual([
      ["user", "Earlier"],
      ["assistant", "Earlier answer"],
      ["user", "How do I switch gas?"],
    ]);
    const secondCall = JSON.parse(provider.seen[1]!.body);
    expect(secondCall.messages.slice(-2)).toEqual([
      { role: "assistant", content: "Let me look.", tool_calls: [{ id, type: "function", function: { name: "search_handbook", arguments: '{"query":"gas switch"}' } }] },
      { role: "tool", tool_call_id: id, content: '{"found":false,"passages":[]}' },
    ]);
    expect(s.logs.join("")).not.toContain(KEY);
  });

  it("lists only the caller's own plans to the model", async () => {
    const s = service.it;
    const me = await signedIn(s);
    const other = await signedIn(s, { email: "other@example.com" });
    await request(s, "POST", "/api/plans", { token: me.token, body: { name: "Mine" } });
    await request(s, "POST", "/api/plans", { token: other.token, body: { name: "Theirs" } });
    provider.turns = [{ chunks: [toolFragment(0, { name: "list_my_plans", arguments: "{}" }, "p1")] }, { chunks: [text("One plan.")] }];
    const answer = await stream(s, "/api/ai/agent", me.token, { message: "What plans do I have?", agentKind: "postdive" });
    const result = answer.events.find((e) => e.type === "tool_result") as { data: Array<{ name: string }> };
    expect(result.data.map((p) => p.name)).toEqual(["Mine"]);
  });

  it.each([
    ["a provider error", { status: 500, body: '{"error":{"message":"boom"}}' } as Turn],
    ["a dropped provider connection", { drop: true } as Turn],
  ])("ends with an error event after %s", async (_name, turn) => {
    const s = service.it;
    const { token } = await signedIn(s);
    provider.turns = [turn];
    const answer = await stream(s, "/api/ai/agent", token, { message: "Hello" });
    expect(answer.status).toBe(200);
    expect(answer.events).toEqual([{ type: "error", message: "The assistant could not answer right now. Try again in a moment." }]);
  });

  it("answers an unknown tool with an error the model can read", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    provider.turns = [{ chunks: [toolFragment(0, { name: "foo_bar", arguments: "{}" }, "f1")] }, { chunks: [text("Sorry.")] }];
    const answer = await stream(s, "/api/ai/agent", token, { message: "Hello" });
    expect(answer.events[1]).toMatchObject({ type: "tool_result", name: "foo_bar", data: { error: "No tool named foo_bar." } });
  });

  it("gives every tool call an id of its own, however the provider numbers its calls, across answers and chats", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const chats = [await newChat(s, token), await newChat(s, token)];
    const call = (id?: string) => toolFragment(0, { name: "search_handbook", arguments: '{"query":"deco"}' }, id);
    const seen: Array<{ call: string; result: string }> = [];
    // The same provider id in every answer, and no id at all; two calls in one turn sharing one id.
    for (const chatId of [chats[0], chats[0], chats[1]]) {
      for (const turn of [[call("call_0")], [call()], [call("dup"), toolFragment(1, { name: "search_handbook", arguments: '{"query":"gas"}' }, "dup")]]) {
        provider.turns = [{ chunks: turn }, { chunks: [text("Done.")] }];
        const answer = await stream(s, `/api/chats/${chatId}/messages`, token, { message: "Look it up" });
        const calls = answer.events.filter((e) => e.type === "tool_call").map((e) => e.id as string);
        const results = answer.events.filter((e) => e.type === "tool_result").map((e) => e.id as string);
        expect(results).toEqual(calls);
        for (const [i, id] of calls.entries()) seen.push({ call: id, result: results[i]! });
      }
    }
    expect(seen).toHaveLength(12);
    expect(seen.every((x) => CALL_ID.test(x.call))).toBe(true);
    expect(new Set(seen.map((x) => x.call)).size).toBe(12);
  });

  it.each([
    ["gases named as the engine names them", "create_dive_plan", { levels: [{ depth: 40, bottomTime: 20 }], gases: [{ o2Percent: 32, hePercent: 0 }] }, ['gases[0]: Unrecognized keys: "o2Percent", "hePercent"', "gases[0].o2: "]],
    ["a gradient factor under another name", "run_plan_variation", { gf_high: 85 }, ['Unrecognized key: "gf_high"']],
    ["a level without its bottom time", "run_plan_variation", { levels: [{ depth: 40 }] }, ["levels[0].bottomTime: "]],
    ["a gas analysis without its depth", "analyze_gas_mix", { mix: { o2Percent: 32, hePercent: 0 }, maxPpo2: 1.4 }, ["depthM: "]],
    ["a gas without its role", "create_dive_plan", { levels: [{ depth: 40, bottomTime: 20 }], gases: [{ o2: 21, he: 35, role: "bottom" }, { o2: 50, he: 0, switchDepth: 21 }] }, ["gases[1].role: "]],
  ])("refuses %s with an error the model reads, and plans nothing", async (_name, tool, args, parts) => {
    const s = service.it;
    const { token } = await signedIn(s);
    provider.seen = [];
    provider.turns = [{ chunks: [toolFragment(0, { name: tool, arguments: JSON.stringify(args) }, "a1")] }, { chunks: [text("Let me fix that.")] }];
    const planBase = { levels: [{ depthM: 30, bottomTimeMin: 20 }], gases: [{ o2Percent: 21, hePercent: 0, useType: "BottomGas" }], config: { algorithm: "Buhlmann", ccrMode: false } };
    const answer = await stream(s, "/api/ai/agent", token, { message: "Plan it", planBase });
    const result = answer.events.find((e) => e.type === "tool_result") as { data: { error: string } };
    expect(result.data.error).toContain(`The arguments do not match the schema of ${tool}: `);
    for (const part of parts) expect(result.data.error).toContain(part);
    const handedBack = JSON.parse(provider.seen[1]!.body).messages.at(-1);
    expect([handedBack.role, JSON.parse(handedBack.content)]).toEqual(["tool", result.data]);
  });

  it("tells the model the schema of every tool, unknown arguments refused", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    provider.seen = [];
    provider.turns = [{ chunks: [text("Hi.")] }];
    await stream(s, "/api/ai/agent", token, { message: "Hello" });
    const tools = JSON.parse(provider.seen[0]!.body).tools as Array<{ function: { name: string; parameters: Record<string, unknown> } }>;
    const plan = tools.find((t) => t.function.name === "create_dive_plan")!.function.parameters as {
      required: string[];
      additionalProperties: boolean;
      properties: { gases: { items: { required: string[]; additionalProperties: boolean } } };
    };
    expect([plan.required, plan.additionalProperties]).toEqual([["levels", "gases"], false]);
    expect(plan.properties.gases.items).toMatchObject({ required: ["o2", "he", "role"], additionalProperties: false });
    expect(tools.every((t) => t.function.parameters.additionalProperties === false)).toBe(true);
  });

  it("cuts an answer short at the length a saved message holds, and says so", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    provider.turns = [{ chunks: [text("Here goes: ")], textChars: 5 << 20 }];
    const answer = await stream(s, "/api/ai/agent", token, { message: "Write me a novel" });
    const written = answer.events.filter((e) => e.type === "text").map((e) => e.delta as string).join("");
    expect(written.length).toBe(ANSWER_MAX_CHARS);
    expect(answer.events.at(-1)).toEqual({ type: "error", message: "The answer was too long and was cut short." });
  });

  it("ends with an error, not an empty answer, when the provider's 200 is not an event stream", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    provider.turns = [{ status: 200, body: JSON.stringify({ choices: [{ message: { role: "assistant", content: "A plain answer." } }] }) }];
    const answer = await stream(s, "/api/ai/agent", token, { message: "Hello" });
    expect(answer.events).toEqual([{ type: "error", message: "The assistant could not answer right now. Try again in a moment." }]);
    expect(s.logs.join("")).toContain("not an event stream");
  });

  it("logs no error when the diver stops an answer before its first word", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    provider.seen = [];
    provider.turns = [{ hold: true }];
    const before = s.logs.length;
    const stop = new AbortController();
    const sent = fetch(`${s.url}/api/ai/agent`, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
      body: JSON.stringify({ message: "Think hard" }),
      signal: stop.signal,
    }).then((res) => res.body?.getReader().read());
    await vi.waitFor(() => expect(provider.seen).toHaveLength(1), { timeout: 10_000 });
    stop.abort();
    await sent.catch(() => {});
    const logged = () => s.logs.slice(before).map((line) => JSON.parse(line) as { level: number; msg: string; res?: { statusCode?: number } });
    await vi.waitFor(() => expect(logged().some((l) => /request completed|closed prematurely|request failed/.test(l.msg))).toBe(true), { timeout: 10_000 });
    expect(logged().filter((l) => l.level >= 50 || l.res?.statusCode === 500)).toEqual([]);
  });

  /** The figures of a plan as the app would compute them: its request straight to the engine. */
  async function figuresOf(s: Running, input: unknown) {
    const outcome = await s.pool!.call("plan_dive", JSON.stringify({ input }));
    if (outcome.kind !== "result") throw new Error(`plan_dive: ${outcome.kind} ${"message" in outcome ? outcome.message : ""}`);
    const summary = (JSON.parse(String(outcome.json)) as { summary: Record<string, unknown> }).summary;
    return { runtimeMin: summary.totalRuntimeMin, ttsMin: summary.ttsMin, firstStopM: summary.firstStopDepthM ?? null, cnsPercent: summary.cnsPercent };
  }

  async function toolResult(s: Running, token: string, tool: string, args: unknown, body: Record<string, unknown> = {}) {
    provider.turns = [{ chunks: [toolFragment(0, { name: tool, arguments: JSON.stringify(args) }, "x1")] }, { chunks: [text("Done.")] }];
    const answer = await stream(s, "/api/ai/agent", token, { message: "Go on", ...body });
    return (answer.events.find((e) => e.type === "tool_result") as { data: Record<string, unknown> }).data;
  }

  it.skipIf(!hasEngine)("plans a proposed dive with the diver's own planner defaults, as the plan made from it", async () => {
    const s = service.it;
    // A diver whose new plans take their last stop at 3 m and ascend at 6 m/min between stops.
    const defaults = { oc: { lastStopDepthM: 3, ascentRates: { maxDepthToFirstStop: 9, betweenStops: 6, lastStopToSurface: 1 } }, ccr: {}, updatedAt: 1 };
    const { token } = await signedIn(s, { preferences: { plannerDefaults: defaults } });
    const args = { name: "Deep", levels: [{ depth: 45, bottomTime: 25 }], gases: [{ o2: 21, he: 35, role: "bottom" }, { o2: 50, he: 0, role: "deco", switchDepth: 21 }], gfLow: 30, gfHigh: 70 };
    const data = await toolResult(s, token, "create_dive_plan", args);
    expect(data).toMatchObject({ name: "Deep", gfLow: 30, gfHigh: 70, algorithm: "Bühlmann ZH-L16C", levels: [{ depth: 45, bottomTime: 25, label: null }] });

    // The plan the app makes: the diver's defaults, the proposal's levels, gases and gradient factors.
    const config: PlannerSettings = { ...builtInSettings(), ...defaults.oc, ccrMode: false, gfLow: 30, gfHigh: 70 };
    const levels: PlannerLevel[] = [{ id: 1, depth: 45, bottomTime: 25, label: "" }];
    const gases: PlannerGasMix[] = [
      { id: 1, name: "", o2: 21, he: 35, color: "#4a9eca", useType: "Bottom Gas", switchDepth: null, maxPpO2: null },
      { id: 2, name: "", o2: 50, he: 0, color: "#64c88c", useType: "Deco Gas", switchDepth: 21, maxPpO2: null },
    ];
    const expected = await figuresOf(s, buildPlanInput(levels, gases, config));
    expect(expected.ttsMin).toBeGreaterThan(0);
    expect({ runtimeMin: data.runtimeMin, ttsMin: data.ttsMin, firstStopM: data.firstStopM, cnsPercent: data.cnsPercent }).toEqual(expected);
    // The engine's own defaults give another plan: what the card showed before.
    const bare = await figuresOf(s, { levels: [{ depthM: 45, bottomTimeMin: 25 }], gases: [{ o2Percent: 21, hePercent: 35, useType: "BottomGas" }, { o2Percent: 50, hePercent: 0, useType: "DecoGas", switchDepthM: 21 }], config: { algorithm: "Buhlmann", gfLow: 0.3, gfHigh: 0.7, ccrMode: false, ccrSetpoints: [], waterType: "Salt", altitudeM: 0 } });
    expect(bare).not.toEqual(expected);
  });

  const ccrPlan = {
    levels: [{ id: 1, depth: 60, bottomTime: 30, label: "Wall" }] as PlannerLevel[],
    gasMixes: [
      { id: 1, name: "", o2: 18, he: 45, useType: "Onboard Diluent" },
      { id: 2, name: "", o2: 100, he: 0, useType: "CCR Oxygen" },
    ] as PlannerGasMix[],
    config: { ...builtInSettings(), ccrMode: true } as PlannerSettings,
  };
  const ocPlan = {
    levels: [{ id: 1, depth: 30, bottomTime: 20, label: "" }] as PlannerLevel[],
    gasMixes: [{ id: 1, name: "", o2: 32, he: 0, useType: "Bottom Gas" }] as PlannerGasMix[],
    config: { ...builtInSettings(), ccrMode: false } as PlannerSettings,
  };
  const inputOf = (p: typeof ocPlan) => buildPlanInput(p.levels, p.gasMixes, p.config, { includeTissues: false });

  it.skipIf(!hasEngine)("plans a variation exactly as the plan that applying it makes, setpoints included", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const cases = [
      ["gradient factors and a level", ocPlan, { gfHigh: 85, levels: [{ depth: 33, bottomTime: 30 }] }],
      ["the working and deco setpoints", ccrPlan, { workingSetpoint: 1.1, decoSetpoint: 1.5 }],
      ["a deeper level with the descent setpoint", ccrPlan, { levels: [{ depth: 70, bottomTime: 25 }], descentSetpoint: 0.9 }],
    ] as const;
    for (const [name, plan, args] of cases) {
      const data = await toolResult(s, token, "run_plan_variation", args, { planBase: inputOf(plan), planContext: "[CURRENT DIVE PLAN]" });
      const overrides = data.overrides as Parameters<typeof variedPlan>[1];
      const expected = await figuresOf(s, inputOf(variedPlan(plan, overrides)));
      expect([name, { runtimeMin: data.runtimeMin, ttsMin: data.ttsMin, firstStopM: data.firstStopM, cnsPercent: data.cnsPercent }]).toEqual([name, expected]);
      expect([name, expected]).not.toEqual([name, await figuresOf(s, inputOf(plan))]);
    }
    const data = await toolResult(s, token, "run_plan_variation", { gfHigh: 85 }, { planBase: inputOf(ocPlan) });
    expect(data.overrides).toEqual({ gfOverridden: true, gfLow: 40, gfHigh: 85, levels: [], descentSetpoint: null, workingSetpoint: null, decoSetpoint: null });
  });

  it.skipIf(!hasEngine)("answers a plan the engine cannot compute, or setpoints on open circuit, as a failure", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const planBase = inputOf({ ...ocPlan, gasMixes: [{ id: 1, name: "", o2: 21, he: 0, color: "#4a9eca", useType: "Bottom Gas" }] });
    const tooLong = await toolResult(s, token, "run_plan_variation", { levels: [{ depth: 90, bottomTime: 60 }] }, { planBase });
    expect(tooLong).toEqual({ error: expect.stringMatching(/^The planner could not compute this plan: This plan is too long to compute/) });
    const proposal = await toolResult(s, token, "create_dive_plan", { levels: [{ depth: 90, bottomTime: 60 }], gases: [{ o2: 21, he: 0, role: "bottom" }] });
    expect(proposal).toEqual({ error: expect.stringMatching(/^The planner could not compute this plan: /) });
    const setpoint = await toolResult(s, token, "run_plan_variation", { workingSetpoint: 1.2 }, { planBase });
    expect(setpoint).toEqual({ error: "This plan is an open-circuit plan: setpoints apply only to a rebreather plan." });
  });

  it.skipIf(!hasEngine)("plans the day's second proposal after the first, in the same answer and from the account, never alone", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const trimix = [{ o2: 21, he: 35, role: "bottom" }, { o2: 50, he: 0, role: "deco", switchDepth: 21 }];
    const morning = { name: "Morning 40", date: "2026-06-14", time: "08:00", levels: [{ depth: 40, bottomTime: 30 }], gases: trimix };
    const second = { name: "Second dive 35", date: "2026-06-14", time: "11:00", levels: [{ depth: 35, bottomTime: 30 }], gases: trimix };
    const figures = (d: Record<string, unknown>) => ({ runtimeMin: d.runtimeMin, ttsMin: d.ttsMin });
    const zone = { timeZone: "Europe/Berlin", turnId: "t1" };

    // Both in one answer of a chat of no plan: the page makes the first plan as its card arrives.
    const chatId = await newChat(s, token);
    provider.turns = [
      { chunks: [toolFragment(0, { name: "create_dive_plan", arguments: JSON.stringify(morning) }, "m"), toolFragment(1, { name: "create_dive_plan", arguments: JSON.stringify(second) }, "s")] },
      { chunks: [text("Two dives.")] },
    ];
    const both = await stream(s, `/api/chats/${chatId}/messages`, token, { message: "Plan my day", ...zone });
    const [first, chained] = (both.events.filter((e) => e.type === "tool_result") as Array<{ id: string; data: Record<string, unknown> }>).map((r) => r);
    // Alone (no chat makes its plan, no plan before it on the account) the second dive owes less.
    const alone = await toolResult(s, token, "create_dive_plan", second, zone);
    expect([figures(chained!.data), figures(alone)]).toEqual([{ runtimeMin: 77, ttsMin: 46 }, { runtimeMin: 68, ttsMin: 37 }]);

    // Next answer: the first plan is on the account as the page stored it.
    const payload = { format: 1, plan: proposedPlan(first!.data, { id: proposalPlanId(chatId, first!.id), defaults: null, plans: [] }) };
    expect((await request(s, "POST", "/api/plans", { token, body: { name: "Morning 40", payload } })).status).toBe(201);
    const later = await toolResult(s, token, "create_dive_plan", second, zone);
    expect(figures(later)).toEqual(figures(chained!.data));
  });

  it.skipIf(!hasEngine)("hands the gas tools' arguments to their engine commands", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const mix = { o2Percent: 21, hePercent: 35 };
    const cases = [
      ["gas_limits", { gas: mix, maxPpo2: 1.4, maxEndM: 30, maxDensityGl: 5.2, waterType: "salt" }, "modM"],
      ["analyze_gas_mix", { mix, depthM: 60, maxPpo2: 1.4 }, "ppo2"],
      ["find_optimal_mix", { targetDepthM: 60, maxPpo2: 1.3 }, "o2Percent"],
      ["calculate_blend", { current: { o2Percent: 21, hePercent: 0, pressureBar: 0 }, target: mix, targetPressureBar: 200 }, "steps"],
      ["check_icd_switch", { fromGas: mix, toGas: { o2Percent: 50, hePercent: 0 }, depthM: 21 }, "safe"],
      ["find_safe_switch_gas", { fromGas: mix, depthM: 21 }, "o2Percent"],
    ] as const;
    for (const [tool, args, key] of cases) {
      const data = await toolResult(s, token, tool, args);
      expect([tool, Object.keys(data)]).toEqual([tool, expect.arrayContaining([key])]);
    }
  });

  it("refuses a request that is not a message", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const answer = await request(s, "POST", "/api/ai/agent", { token, body: { message: "  ", history: [] } });
    expect([answer.status, answer.body?.error?.code]).toEqual([400, "invalid_request"]);
    expect((await request(s, "POST", "/api/ai/agent", { body: { message: "Hi" } })).status).toBe(401);
  });

  it("answers 503 assistant_unavailable without a provider", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const chatId = await newChat(s, token);
    const saved = s.services.settings.aiBaseUrl;
    s.services.settings.aiBaseUrl = null;
    try {
      const form = new FormData();
      form.set("audio", new Blob([new Uint8Array([1, 2, 3])]), "speech.webm");
      const answers = [
        await request(s, "POST", "/api/ai/agent", { token, body: { message: "Hi" } }),
        await request(s, "POST", `/api/chats/${chatId}/messages`, { token, body: { message: "Hi" } }),
        await fetch(`${s.url}/api/ai/transcribe`, { method: "POST", headers: { authorization: `Bearer ${token}` }, body: form }).then(async (r) => ({ status: r.status, body: await r.json() })),
      ];
      for (const answer of answers) {
        expect(answer.status).toBe(503);
        expect(answer.body).toEqual({ error: { code: "assistant_unavailable", message: "The assistant is not set up on this server.", details: [] } });
      }
    } finally {
      s.services.settings.aiBaseUrl = saved;
    }
  });
});

describe("a streamed answer's session", () => {
  const EMAIL = "rhea@example.com";
  const PASSWORD = "correct horse battery";

  /** Starts an answer the provider never finishes; answers whether its stream ended within 10 s. */
  async function heldAnswer(s: Running, token: string) {
    provider.seen = [];
    provider.heldLeft = 0;
    provider.turns = [{ hold: true }];
    const res = await fetch(`${s.url}/api/ai/agent`, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
      body: JSON.stringify({ message: "List my plans" }),
    });
    expect(res.status).toBe(200);
    const reader = res.body!.getReader();
    await vi.waitFor(() => expect(provider.seen).toHaveLength(1), { timeout: 10_000 });
    return async () => {
      const timeout = new Promise<false>((resolve) => setTimeout(() => resolve(false), 10_000).unref());
      const done = (async () => {
        while (!(await reader.read()).done);
        return true;
      })();
      return Promise.race([done, timeout]);
    };
  }

  type Ending = (s: Running, token: string, otherDevice: string) => Promise<unknown>;
  const endings: Array<[string, Ending]> = [
    ["signing out", (s, token) => request(s, "POST", "/api/auth/logout", { token })],
    [
      "a new password on another device",
      (s, _token, other) => request(s, "PUT", "/api/users/me/password", { token: other, body: { currentPassword: PASSWORD, newPassword: "another password" } }),
    ],
    [
      "a password reset",
      async (s) => {
        await request(s, "POST", "/api/auth/password-reset/request", { body: { email: EMAIL } });
        const code = (await control<{ code: string }>(s, `mail/last?email=${EMAIL}`)).code;
        return request(s, "POST", "/api/auth/password-reset/confirm", { body: { email: EMAIL, code, newPassword: "another password" } });
      },
    ],
    ["deleting the account", (s, _token, other) => request(s, "DELETE", "/api/users/me", { token: other, body: { password: PASSWORD } })],
  ];

  it.each(endings)("ends with it, agent and all, at %s", async (_name, endSession) => {
    const s = service.it;
    const { token } = await signedIn(s, { email: EMAIL, password: PASSWORD });
    const other = (await request<{ token: string }>(s, "POST", "/api/auth/login", { body: { email: EMAIL, password: PASSWORD } })).body!.data!.token;
    const ended = await heldAnswer(s, token);
    expect((await endSession(s, token, other)) as { status?: number }).toMatchObject({ status: expect.any(Number) });
    expect(await ended()).toBe(true);
    // The agent left the provider: nothing more runs for the old session.
    await vi.waitFor(() => expect(provider.heldLeft).toBe(1), { timeout: 10_000 });
  });

  it.skipIf(!PG_ADMIN_URL)("ends on one instance when the session is signed out on another", async () => {
    const a = service.it;
    const b = await startService({ sameDatabaseAs: a, settings: aiSettings });
    try {
      const { token } = await signedIn(a, { email: EMAIL, password: PASSWORD });
      const ended = await heldAnswer(b, token);
      expect((await request(a, "POST", "/api/auth/logout", { token })).status).toBe(204);
      expect(await ended()).toBe(true);
    } finally {
      await b.close();
    }
  });
});

describe("the provider's stream", () => {
  it("keeps parallel tool calls sent without an index apart", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const bare = (id: string | undefined, fn: { name?: string; arguments?: string }) => ({ choices: [{ delta: { tool_calls: [{ ...(id ? { id } : {}), function: fn }] } }] });
    provider.turns = [
      {
        chunks: [
          bare("a", { name: "list_my_plans", arguments: "" }),
          bare(undefined, { arguments: "{}" }),
          bare("b", { name: "search_handbook", arguments: '{"query":' }),
          bare(undefined, { arguments: '"deco"}' }),
          // No id at all: a name while the call before has one opens another call.
          bare(undefined, { name: "list_my_dives", arguments: "{}" }),
        ],
      },
      { chunks: [text("Done.")] },
    ];
    const answer = await stream(s, "/api/ai/agent", token, { message: "Look" });
    const results = answer.events.filter((e) => e.type === "tool_result") as Array<{ name: string; data: unknown }>;
    expect(results.map((r) => r.name)).toEqual(["list_my_plans", "search_handbook", "list_my_dives"]);
    expect(results[1]!.data).toEqual({ found: false, passages: [] });
  });

  it("ends an answer whose stream stops without [DONE] or a finish reason as broken off, its words kept", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    provider.turns = [{ chunks: [text("Half an ")], end: "close" }];
    const answer = await stream(s, "/api/ai/agent", token, { message: "Hello" });
    expect(answer.events).toEqual([
      { type: "text", delta: "Half an " },
      { type: "error", message: "The answer broke off before it was finished. Try again in a moment." },
    ]);
    // A finish reason is an end too.
    provider.turns = [{ chunks: [text("Whole."), { choices: [{ delta: {}, finish_reason: "stop" }] }], end: "close" }];
    expect((await stream(s, "/api/ai/agent", token, { message: "Hello" })).events).toEqual([{ type: "text", delta: "Whole." }, { type: "done" }]);
  });

  it("logs a provider that stalls past the time-out, in mid-answer or before its first byte, as a one-line warning, a garbage collection meanwhile", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const saved = s.services.settings.aiTimeoutMs;
    s.services.settings.aiTimeoutMs = 1000;
    /** The warnings the service logs while `ask` runs; it logs no error. */
    const warned = async (ask: () => Promise<{ events: unknown[] }>) => {
      const before = s.logs.length;
      const answer = await ask();
      expect(answer.events.at(-1)).toEqual({ type: "error", message: "The assistant could not answer right now. Try again in a moment." });
      const logged = s.logs.slice(before).map((line) => JSON.parse(line) as { level: number; msg: string; err?: unknown });
      expect(logged.filter((l) => l.level >= 50)).toEqual([]);
      return logged.filter((l) => l.level === 40 && l.msg.startsWith("[assistant]"));
    };
    const late = { msg: "[assistant] The assistant's provider did not finish its answer within 1000 ms." };
    try {
      provider.turns = [{ chunks: [text("Thinking")], end: "hold" }];
      // A collection while the provider is silent once took the time-out away
      // with it, and the answer was read for ever.
      const [midAnswer] = await warned(() => answerAfterACollectionWhileHeld(() => stream(s, "/api/ai/agent", token, { message: "Hello" })));
      expect(midAnswer).toMatchObject(late);
      expect(midAnswer!.err).toBeUndefined();
      // Not even its headers: the provider took the request, so it is late, not out of reach.
      provider.turns = [{ hold: true }];
      expect(await warned(() => stream(s, "/api/ai/agent", token, { message: "Hello" }))).toMatchObject([late]);
    } finally {
      s.services.settings.aiTimeoutMs = saved;
    }
  });
});

describe("a chat's turns", () => {
  const messagesOf = async (s: Running, token: string, chatId: string) =>
    (await request<{ messages: ChatMessage[] }>(s, "GET", `/api/chats/${chatId}`, { token })).body!.data!.messages;

  it("saves the question when it is asked and the answer when it ends, as the app builds it", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const chatId = await newChat(s, token);
    provider.turns = [{ hold: true }];
    const stop = new AbortController();
    const sent = fetch(`${s.url}/api/chats/${chatId}/messages`, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
      body: JSON.stringify({ message: "Still there?", turnId: "t1" }),
      signal: stop.signal,
    }).then((res) => res.body?.getReader().read());
    await vi.waitFor(async () => expect(await messagesOf(s, token, chatId)).toEqual([{ id: "t1", role: "user", content: "Still there?" }]), { timeout: 10_000 });
    stop.abort();
    await sent.catch(() => {});
    // The page went away before a word: the answer is saved empty and cut.
    await vi.waitFor(async () => expect((await messagesOf(s, token, chatId)).at(-1)).toEqual({ id: "t1.end", role: "assistant", content: "", cut: true }), { timeout: 10_000 });

    provider.turns = [{ chunks: [toolFragment(0, { name: "search_handbook", arguments: '{"query":"deco"}' }, "h1")] }, { chunks: [text("Nothing there.")] }];
    const answer = await stream(s, `/api/chats/${chatId}/messages`, token, { message: "Look it up", turnId: "t2" });
    const callId = (answer.events[0] as { id: string }).id;
    expect((await messagesOf(s, token, chatId)).slice(2)).toEqual([
      { id: "t2", role: "user", content: "Look it up" },
      { id: "t2.0", role: "tool", content: "", toolId: callId, name: "search_handbook", status: "done", card: { type: "handbook", data: { found: false, passages: [] } } },
      { id: "t2.2", role: "assistant", content: "Nothing there." },
    ]);
  });

  it("asks the provider nothing, and runs no tool, for a diver who left before the answer began", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const chatId = await newChat(s, token);
    provider.seen = [];
    provider.turns = [{ chunks: [toolFragment(0, { name: "search_handbook", arguments: '{"query":"deco"}' }, "h1")] }, { chunks: [text("Too late.")] }];
    // The question has arrived whole, but the service takes it up only once
    // the diver has stopped it (a busy service, or a diver quick with Stop).
    const path = `/api/chats/${chatId}/messages`;
    const { id } = await control<{ id: number }>(s, "hold", { path, method: "POST", atHandler: true });
    const stop = new AbortController();
    const sent = fetch(`${s.url}${path}`, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
      body: JSON.stringify({ message: "Anyone there?", turnId: "t1" }),
      signal: stop.signal,
    });
    const held = async () => (await control<Array<{ waiting: number; gone: number }>>(s, "holds"))[0];
    await vi.waitFor(async () => expect(await held()).toMatchObject({ waiting: 1 }), { timeout: 10_000 });
    stop.abort();
    await sent.catch(() => {});
    await vi.waitFor(async () => expect(await held()).toMatchObject({ waiting: 1, gone: 1 }), { timeout: 10_000 });
    await control(s, "release", { id });
    // The question is kept with an answer cut before its first word, as for a diver who stops while the model thinks.
    await vi.waitFor(async () => expect((await messagesOf(s, token, chatId)).at(-1)).toEqual({ id: "t1.end", role: "assistant", content: "", cut: true }), { timeout: 10_000 });
    expect(provider.seen).toEqual([]);
    expect(provider.turns).toHaveLength(2);
  });

  it("merges two copies of a chat turn by turn, each message the saver's own, a card's plan kept", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const q = (id: string, content: string): ChatMessage => ({ id, role: "user", content });
    const a = (id: string, content: string, more: Partial<ChatMessage> = {}): ChatMessage => ({ id, role: "assistant", content, ...more });
    const card = (id: string, planId?: string): ChatMessage => ({ id, role: "tool", content: "", toolId: `c-${id}`, name: "create_dive_plan", status: "done", card: { type: "dive_plan", data: {} }, ...(planId ? { planId } : {}) });
    const cases: Array<[string, ChatMessage[], ChatMessage[], ChatMessage[]]> = [
      ["two tabs each add a turn", [q("1", "A"), a("1.0", "a"), q("2", "B"), a("2.0", "b")], [q("1", "A"), a("1.0", "a"), q("3", "C"), a("3.0", "c")], [q("1", "A"), a("1.0", "a"), q("2", "B"), a("2.0", "b"), q("3", "C"), a("3.0", "c")]],
      ["a stale copy of a turn the other finished", [q("1", "A"), a("1.0", "a whole answer")], [q("1", "A")], [q("1", "A"), a("1.0", "a whole answer")]],
      ["the stopped answer replaces the cut one", [q("1", "A"), a("1.end", "", { cut: true })], [q("1", "A"), a("1.end", "", { stopped: true })], [q("1", "A"), a("1.end", "", { stopped: true })]],
      ["a card's plan outlives a copy without it", [q("1", "A"), card("1.0", "p-1")], [q("1", "A"), card("1.0"), a("r", "restore")], [q("1", "A"), card("1.0", "p-1"), a("r", "restore")]],
    ];
    for (const [name, first, second, merged] of cases) {
      const chatId = await newChat(s, token);
      await request(s, "PATCH", `/api/chats/${chatId}`, { token, body: { messages: first } });
      const saved = await request<{ messageCount: number }>(s, "PATCH", `/api/chats/${chatId}`, { token, body: { messages: second } });
      expect([name, await messagesOf(s, token, chatId), saved.body!.data!.messageCount]).toEqual([name, merged, merged.length]);
    }
  });

  it("names the messages of an earlier version's chat, a reused call id told apart, as every copy names them", () => {
    const card = (toolId: string, type = "plan_variation"): ChatMessage => ({ role: "tool", content: "", toolId, name: "run_plan_variation", status: "done", card: { type, data: {} } });
    const restore: ChatMessage = { role: "tool", content: "", name: "plan_restore", status: "done", card: { type: "plan_restore", data: { variationId: "call_0" } } };
    const named = normaliseMessages([{ role: "user", content: "GF?" }, card("call_0"), restore, { role: "user", content: "Again?" }, card("call_0"), restore, card("")]);
    expect(named.map((m) => [m.id, m.toolId ?? null])).toEqual([["m0", null], ["m1", "call_0"], ["m2", null], ["m3", null], ["m4", "call_0~4"], ["m5", null], ["m6", "~6"]]);
    // Each restore card undoes the variation before it.
    expect([named[2]!.card!.data, named[5]!.card!.data]).toEqual([{ variationId: "call_0" }, { variationId: "call_0~4" }]);
    expect(normaliseMessages(named)).toEqual(named);
  });
});

describe("transcription", () => {
  it("sends the recording to the provider and answers its text", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    provider.seen = [];
    const res = await fetch(`${s.url}/api/ai/transcribe`, { method: "POST", headers: { authorization: `Bearer ${token}` }, body: recording() });
    expect(await res.json()).toEqual({ data: { text: provider.transcript } });
    const sent = provider.seen[0]!;
    expect([sent.path, sent.authorization]).toEqual(["/v1/audio/transcriptions", `Bearer ${KEY}`]);
    expect(sent.body).toContain('filename="speech.webm"');
    expect(sent.body).toContain("whisper-1");

    const empty = new FormData();
    empty.set("other", "x");
    const refused = await fetch(`${s.url}/api/ai/transcribe`, { method: "POST", headers: { authorization: `Bearer ${token}` }, body: empty });
    expect(refused.status).toBe(400);
  });

  it("answers a provider that stalls past the time-out as a failure, a garbage collection meanwhile", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const saved = s.services.settings.aiTimeoutMs;
    s.services.settings.aiTimeoutMs = 1000;
    provider.holdTranscription = true;
    try {
      const res = await answerAfterACollectionWhileHeld(() =>
        fetch(`${s.url}/api/ai/transcribe`, { method: "POST", headers: { authorization: `Bearer ${token}` }, body: recording() }),
      );
      expect([res.status, ((await res.json()) as { error: { message: string } }).error.message]).toEqual([502, "That recording could not be transcribed."]);
    } finally {
      provider.holdTranscription = false;
      s.services.settings.aiTimeoutMs = saved;
    }
  });

  it("stops the provider's transcription when the diver leaves", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    provider.holdTranscription = true;
    provider.heldLeft = 0;
    try {
      const held = providerHolds();
      const stop = new AbortController();
      const sent = fetch(`${s.url}/api/ai/transcribe`, { method: "POST", headers: { authorization: `Bearer ${token}` }, body: recording(), signal: stop.signal });
      await held;
      stop.abort();
      await sent.catch(() => {});
      await vi.waitFor(() => expect(provider.heldLeft).toBe(1), { timeout: 10_000 });
    } finally {
      provider.holdTranscription = false;
    }
  });
});

describe("scripted answers of the test control", () => {
  it.each([
    [
      "events and a normal end",
      { events: [{ type: "text", delta: "Hi" }, { type: "title", name: "Greeting" }, { type: "done" }] },
      200,
      ': answering\n\ndata: {"type":"text","delta":"Hi"}\n\ndata: {"type":"title","name":"Greeting"}\n\ndata: {"type":"done"}\n\n',
    ],
    ["a non-stream error answer", { status: 500, body: { error: { message: "Nope" } } }, 500, '{"error":{"message":"Nope"}}'],
    ["an empty body", { empty: true }, 200, ""],
  ])("plays %s", async (_name, script, status, raw) => {
    const s = service.it;
    const { token } = await signedIn(s);
    await control(s, "agent", script);
    const answer = await stream(s, "/api/ai/agent", token, { message: "Hello" });
    expect([answer.status, answer.raw]).toEqual([status, raw]);
  });

  it("closes the connection abruptly, and holds a stream at a pause until released", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    await control(s, "agent", { events: [{ type: "text", delta: "Half" }], end: "abrupt" });
    await expect(stream(s, "/api/ai/agent", token, { message: "Hello" })).rejects.toThrow();

    await control(s, "agent", { events: [{ type: "text", delta: "A" }, { pause: true }, { type: "text", delta: "B" }, { type: "done" }] });
    const res = await fetch(`${s.url}/api/ai/agent`, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
      body: JSON.stringify({ message: "Hello" }),
    });
    const reader = res.body!.getReader();
    // The stream opens with a comment line at once, then the events.
    let first = "";
    while (!first.includes("\n\ndata:")) first += new TextDecoder().decode((await reader.read()).value);
    expect(first).toBe(': answering\n\ndata: {"type":"text","delta":"A"}\n\n');
    expect(await control(s, "agent/release", {})).toEqual({ released: 1 });
    let rest = "";
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      rest += new TextDecoder().decode(value);
    }
    expect(rest).toBe('data: {"type":"text","delta":"B"}\n\ndata: {"type":"done"}\n\n');
  });
});
