import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Settings } from "../src/settings";
import { control, hasEngine, request, type Running, signedIn, useService } from "./service";

// ---- A scripted provider on loopback ---------------------------------------

interface Seen {
  path: string;
  authorization: string | undefined;
  contentType: string | undefined;
  body: string;
}

/** One answer of the provider: the chunks of a stream, a status with a body, or a dropped connection. */
type Turn = { chunks: unknown[] } | { status: number; body: string } | { drop: true };

const provider = { turns: [] as Turn[], seen: [] as Seen[], transcript: "  five more minutes at forty  " };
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
      res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify({ text: provider.transcript }));
      return;
    }
    const turn = provider.turns.shift() ?? { status: 500, body: "{}" };
    if ("drop" in turn) return req.socket.destroy();
    if ("status" in turn) return res.writeHead(turn.status, { "content-type": "application/json" }).end(turn.body);
    res.writeHead(200, { "content-type": "text/event-stream" });
    for (const chunk of turn.chunks) res.write(`data: ${JSON.stringify(chunk)}\n\n`);
    res.end("data: [DONE]\n\n");
  });
  await new Promise<void>((go) => providerServer.listen(0, "127.0.0.1", go));
  aiSettings.aiBaseUrl = `http://127.0.0.1:${(providerServer.address() as AddressInfo).port}/v1`;
});
afterAll(() => new Promise<void>((go) => providerServer.close(() => go())));

const service = useService({ settings: aiSettings });

const text = (content: string) => ({ choices: [{ delta: { content } }] });
const toolFragment = (index: number, fn: { name?: string; arguments?: string }, id?: string) => ({
  choices: [{ delta: { tool_calls: [{ index, ...(id ? { id } : {}), function: fn }] } }],
});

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
    expect(got.body!.data!.messages).toEqual(messages);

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
    expect(answer.events).toEqual([
      { type: "text", delta: "Let me " },
      { type: "text", delta: "look." },
      { type: "tool_call", id: "call_1", name: "search_handbook", params: { query: "gas switch" } },
      { type: "tool_result", id: "call_1", name: "search_handbook", data: { found: false, passages: [] } },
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
      { role: "assistant", content: "Let me look.", tool_calls: [{ id: "call_1", type: "function", function: { name: "search_handbook", arguments: '{"query":"gas switch"}' } }] },
      { role: "tool", tool_call_id: "call_1", content: '{"found":false,"passages":[]}' },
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
    expect(answer.events[1]).toEqual({ type: "tool_result", id: "f1", name: "foo_bar", data: { error: "No tool named foo_bar." } });
  });

  it.skipIf(!hasEngine)("plans a proposed dive through the engine", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const args = { name: "Deep", levels: [{ depth: 40, bottomTime: 25 }], gases: [{ o2: 21, he: 35, role: "bottom" }, { o2: 50, he: 0, role: "deco", switchDepth: 21 }] };
    provider.turns = [{ chunks: [toolFragment(0, { name: "create_dive_plan", arguments: JSON.stringify(args) }, "d1")] }, { chunks: [text("Done.")] }];
    const answer = await stream(s, "/api/ai/agent", token, { message: "Plan it" });
    const result = answer.events.find((e) => e.type === "tool_result") as { data: Record<string, unknown> };
    expect(result.data).toMatchObject({ name: "Deep", gfLow: 40, gfHigh: 70, levels: [{ depth: 40, bottomTime: 25, label: null }] });
    expect(result.data.runtimeMin).toBeGreaterThan(25);
    expect(result.data.ttsMin).toBeGreaterThan(0);
  });

  it.skipIf(!hasEngine)("runs a variation of the chat's plan, speaking percent for gradient factors", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const planBase = {
      levels: [{ depthM: 30, bottomTimeMin: 20 }],
      gases: [{ o2Percent: 32, hePercent: 0, useType: "BottomGas" }],
      config: { algorithm: "Buhlmann", gfLow: 0.4, gfHigh: 0.7, ccrMode: false, ccrSetpoints: [], waterType: "Salt", altitudeM: 0 },
    };
    const variation = JSON.stringify({ gfHigh: 85, levels: [{ depth: 40, bottomTime: 25 }] });
    provider.turns = [{ chunks: [toolFragment(0, { name: "run_plan_variation", arguments: variation }, "v1")] }, { chunks: [text("Longer.")] }];
    const answer = await stream(s, "/api/ai/agent", token, { message: "Deeper?", planBase, planContext: "[CURRENT DIVE PLAN]" });
    const result = answer.events.find((e) => e.type === "tool_result") as { data: Record<string, unknown> };
    expect(result.data.overrides).toEqual({
      gfOverridden: true,
      gfLow: 40,
      gfHigh: 85,
      levels: [{ depth: 40, bottomTime: 25 }],
      descentSetpoint: null,
      workingSetpoint: null,
      decoSetpoint: null,
    });
    expect(result.data.runtimeMin).toBeGreaterThan(25);
    expect(result.data.firstStopM).toBeGreaterThan(0);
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

describe("transcription", () => {
  it("sends the recording to the provider and answers its text", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    provider.seen = [];
    const form = new FormData();
    form.set("audio", new Blob([new Uint8Array([0x1a, 0x45, 0xdf, 0xa3])], { type: "audio/webm" }), "speech.webm");
    const res = await fetch(`${s.url}/api/ai/transcribe`, { method: "POST", headers: { authorization: `Bearer ${token}` }, body: form });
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
});

describe("scripted answers of the test control", () => {
  it.each([
    [
      "events and a normal end",
      { events: [{ type: "text", delta: "Hi" }, { type: "title", name: "Greeting" }, { type: "done" }] },
      200,
      'data: {"type":"text","delta":"Hi"}\n\ndata: {"type":"title","name":"Greeting"}\n\ndata: {"type":"done"}\n\n',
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
    const first = new TextDecoder().decode((await reader.read()).value);
    expect(first).toBe('data: {"type":"text","delta":"A"}\n\n');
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
