// The assistant's endpoints: the caller's chats (listed, created, saved by
// the app, renamed and deleted; another user's chat answers 404), the
// streamed answers of the agent for a chat or for a one-off request (the
// post-dive debrief), and transcription of a spoken question. The streams
// and transcription need a configured provider; without one they answer 503
// assistant_unavailable.
//
// A chat's messages are merged, never overwritten: what the app saves is
// merged turn by turn into what is stored (its own version of a message
// wins), and an answer streamed for a chat saves its turn itself, the
// question at once and the answer when it ends, marked cut when the page
// that asked went away first (what is stored then wins: the page's own
// save of the turn, if it made one, is the fuller one).

import { randomUUID } from "node:crypto";
import { PassThrough } from "node:stream";
import {
  AGENT_STREAM_TYPE,
  type AgentEvent,
  agentEventSchema,
  agentRequestSchema,
  applyEvent,
  ASSISTANT_UNAVAILABLE_MESSAGE,
  type ChatMessage,
  chatMessagesSchema,
  type ChatSummary,
  chatEndpoints,
  cutAnswer,
  idParam,
  mergeConversations,
  CHAT_TOO_LONG_MESSAGE,
  NEW_CHAT_NAME,
  TRANSCRIBE_FIELD,
  TRANSCRIBE_FILE_NAME,
  TRANSCRIBE_MAX_BYTES,
  turnEndId,
  turnMessageId,
} from "@quorvane/contract";
import type { FastifyInstance, FastifyReply, FastifyRequest } from "fastify";
import { sessionIsLive } from "../auth/accounts";
import { iso } from "../clock";
import type { Services } from "../context";
import type { ChatsTable } from "../db/schema";
import type { EnginePool } from "../engine/pool";
import { ApiError, type Authenticate, type Caller, invalidRequest, type makeRoute, notFound, unauthorized } from "../http";
import { whenSessionEnds } from "../live/bus";
import { runAgent } from "./agent";
import { type ProviderConfig, ProviderError, transcribe } from "./provider";

type Route = ReturnType<typeof makeRoute>;

/** A scripted answer the test control plug-in plays instead of the agent. */
export type AgentScript =
  | { kind: "stream"; events: unknown[]; end: "close" | "abrupt" | "hold"; wait: () => Promise<void> }
  | { kind: "answer"; status: number; body: unknown }
  | { kind: "empty" };

export type AgentOverride = () => AgentScript | null;

const unavailable = () => new ApiError(503, "assistant_unavailable", ASSISTANT_UNAVAILABLE_MESSAGE);

export function providerConfig(s: Services): ProviderConfig | null {
  const st = s.settings;
  if (!st.aiBaseUrl) return null;
  return { baseUrl: st.aiBaseUrl, model: st.aiModel, key: st.aiKey, transcribeModel: st.aiTranscribeModel, timeoutMs: st.aiTimeoutMs };
}

function summary(row: ChatsTable): ChatSummary {
  return { id: row.id, name: row.name, messageCount: row.message_count, planId: row.plan_id, planName: row.plan_name, createdAt: iso(row.created_at) };
}

async function ownChat(s: Services, userId: string, id: string): Promise<ChatsTable> {
  const row = await s.db.selectFrom("chats").selectAll().where("id", "=", id).where("user_id", "=", userId).executeTakeFirst();
  if (!row) throw notFound("That chat");
  return row;
}

class ChatTooLong extends Error {}

/**
 * Merges `messages` into the stored chat and stores the result, unless
 * another save changed the chat meanwhile: then it merges into that one.
 * Answers the chat as stored.
 */
async function saveMerged(
  s: Services,
  userId: string,
  chatId: string,
  merge: (stored: ChatMessage[]) => ChatMessage[],
  patch: Partial<Pick<ChatsTable, "name" | "plan_id" | "plan_name">> = {},
): Promise<ChatsTable> {
  for (let attempt = 0; ; attempt++) {
    const row = await ownChat(s, userId, chatId);
    const merged = merge(JSON.parse(row.messages) as ChatMessage[]);
    if (!chatMessagesSchema.safeParse(merged).success) throw new ChatTooLong();
    const next: ChatsTable = { ...row, ...patch, messages: JSON.stringify(merged), message_count: merged.length, updated_at: s.clock.now() };
    const done = await s.db
      .updateTable("chats")
      .set({ name: next.name, messages: next.messages, message_count: next.message_count, plan_id: next.plan_id, plan_name: next.plan_name, updated_at: next.updated_at })
      .where("id", "=", row.id)
      .where("user_id", "=", userId)
      .where("messages", "=", row.messages)
      .executeTakeFirst();
    if (Number(done.numUpdatedRows) > 0) return next;
    if (attempt >= 8) throw new ApiError(409, "conflict", "The chat changed while it was saved. Try again.");
  }
}

export function registerChatRoutes(route: Route, s: Services): void {
  route(chatEndpoints.list, async ({ caller }) => {
    const rows = await s.db
      .selectFrom("chats")
      .selectAll()
      .where("user_id", "=", caller.user.id)
      .orderBy("created_at", "desc")
      .orderBy("id")
      .execute();
    return rows.map(summary);
  });

  route(chatEndpoints.create, async ({ caller, body }) => {
    const now = s.clock.now();
    const messages: ChatMessage[] = body.messages ?? [];
    const row: ChatsTable = {
      id: randomUUID(),
      user_id: caller.user.id,
      name: NEW_CHAT_NAME,
      plan_id: body.planId ?? null,
      plan_name: body.planId ? (body.planName ?? null) : null,
      messages: JSON.stringify(messages),
      message_count: messages.length,
      created_at: now,
      updated_at: now,
    };
    await s.db.insertInto("chats").values(row).execute();
    return summary(row);
  });

  route(chatEndpoints.get, async ({ caller, params }) => {
    const row = await ownChat(s, caller.user.id, params.id);
    return { ...summary(row), messages: JSON.parse(row.messages) as ChatMessage[] };
  });

  route(chatEndpoints.update, async ({ caller, params, body }) => {
    const row = await ownChat(s, caller.user.id, params.id);
    const patch: Partial<ChatsTable> = {};
    if (body.name !== undefined) patch.name = body.name;
    if (body.planId === null) {
      patch.plan_id = null;
      patch.plan_name = null;
    }
    const incoming = body.messages;
    try {
      const next = await saveMerged(s, caller.user.id, row.id, (stored) => (incoming === undefined ? stored : mergeConversations(stored, incoming, "incoming")), patch);
      return summary(next);
    } catch (err) {
      if (err instanceof ChatTooLong) throw new ApiError(400, "invalid_request", `The request body is not valid: messages: ${CHAT_TOO_LONG_MESSAGE}`);
      throw err;
    }
  });

  route(chatEndpoints.remove, async ({ caller, params }) => {
    const row = await ownChat(s, caller.user.id, params.id);
    await s.db.deleteFrom("chats").where("id", "=", row.id).where("user_id", "=", caller.user.id).execute();
  });
}

/**
 * Aborts once the caller's connection closes: the provider's answer or
 * transcription, and the tools, do not run on for a diver who has gone. A
 * client that left while its request was read, checked or saved closed the
 * connection before the listener was there, so that counts too.
 */
function whenClientLeaves(reply: FastifyReply): AbortController {
  const gone = new AbortController();
  reply.raw.on("close", () => gone.abort());
  if (reply.raw.destroyed) gone.abort();
  return gone;
}

function sse(event: unknown): string {
  return `data: ${JSON.stringify(event)}\n\n`;
}

/**
 * Opens the event stream of a signed-in caller; the returned writer ignores
 * writes after the client left. The stream lives only as long as the
 * caller's session, as a live socket does: when the session ends the answer
 * (and the agent's tools with it) stops and the stream ends.
 */
function openStream(s: Services, caller: Caller, reply: FastifyReply): { write: (e: unknown) => void; end: () => void; signal: AbortSignal } {
  const stream = new PassThrough();
  const gone = whenClientLeaves(reply);
  const unwatch = whenSessionEnds(s.live, caller.sessionId, () => sessionIsLive(s, caller.sessionId), () => {
    gone.abort();
    stream.end();
  });
  gone.signal.addEventListener("abort", unwatch);
  stream.on("close", unwatch);
  reply.code(200).type(AGENT_STREAM_TYPE).header("Cache-Control", "no-store").header("X-Accel-Buffering", "no");
  void reply.send(stream);
  // A comment line at once: the status and headers go out now, not with the
  // first word of the answer, so a client that leaves while the model is
  // still thinking ends a stream that had begun, not a request that failed.
  stream.write(": answering\n\n");
  return {
    write: (e) => {
      if (!gone.signal.aborted) stream.write(sse(e));
    },
    end: () => stream.end(),
    signal: gone.signal,
  };
}

/** What a streamed answer does with its events besides sending them. */
interface TurnLog {
  event(event: unknown): void;
  /** The answer is over (finished, failed, or its page went away). */
  finish(): Promise<void>;
}

const NO_TURN: TurnLog = { event: () => {}, finish: async () => {} };

/**
 * The turn of a chat as its answer streams: the question saved at once, the
 * answer as the page builds it from the same events, saved when it ends and
 * marked cut when it ended without its "done" or error.
 */
async function recordTurn(s: Services, request: FastifyRequest, userId: string, chatId: string, turnId: string, question: string): Promise<TurnLog> {
  let messages: ChatMessage[] = [{ id: turnId, role: "user", content: question }];
  let index = 0;
  let ended = false;
  // A turn that cannot be saved leaves the answer as it is: the page saves its own copy too.
  const save = async (turn: ChatMessage[]) => {
    try {
      await saveMerged(s, userId, chatId, (stored) => mergeConversations(stored, turn, "stored"));
    } catch (err) {
      if (err instanceof ChatTooLong) request.log.warn("[assistant] a turn was not saved: the chat is full");
      else if (err instanceof ApiError) request.log.warn(`[assistant] a turn was not saved: ${err.message}`);
      else request.log.error({ err }, "[assistant] a turn was not saved");
    }
  };
  await save(messages);
  return {
    event(raw) {
      const parsed = agentEventSchema.safeParse(raw);
      if (!parsed.success) return;
      const event = parsed.data;
      messages = applyEvent(messages, event, turnMessageId(turnId, index++));
      if (event.type === "done" || event.type === "error") ended = true;
    },
    finish: () => save(ended ? messages : cutAnswer(messages, turnEndId(turnId))),
  };
}

async function play(s: Services, caller: Caller, script: AgentScript, request: FastifyRequest, reply: FastifyReply, turn: TurnLog): Promise<FastifyReply> {
  if (script.kind === "answer") return reply.code(script.status).header("Cache-Control", "no-store").send(script.body);
  if (script.kind === "empty") return reply.code(200).type(AGENT_STREAM_TYPE).header("Cache-Control", "no-store").send("");
  const out = openStream(s, caller, reply);
  for (const event of script.events) {
    if (event && typeof event === "object" && (event as { pause?: unknown }).pause === true) {
      // A page that leaves at a pause ends the answer there.
      if (!out.signal.aborted) await Promise.race([script.wait(), new Promise((go) => out.signal.addEventListener("abort", go, { once: true }))]);
      continue;
    }
    if (!out.signal.aborted) turn.event(event);
    out.write(event);
  }
  if (script.end === "abrupt") {
    await turn.finish();
    request.raw.socket.destroy();
  } else if (script.end === "close") {
    await turn.finish();
    out.end();
  } else {
    const over = () => void turn.finish().finally(() => out.end());
    if (out.signal.aborted) over();
    else out.signal.addEventListener("abort", over);
  }
  return reply;
}

export function registerAgentRoutes(
  app: FastifyInstance,
  s: Services,
  deps: { pool: EnginePool | null; authenticate: Authenticate; override?: AgentOverride; provider?: () => ProviderConfig | null },
): void {
  const answer = async (request: FastifyRequest, reply: FastifyReply, chatId: string | null) => {
    const caller = await deps.authenticate(request);
    if (!caller) throw unauthorized();
    const chat = chatId !== null ? await ownChat(s, caller.user.id, chatId) : null;
    const parsed = agentRequestSchema.safeParse(request.body);
    if (!parsed.success) throw invalidRequest("body", parsed.error);
    const body = parsed.data;
    const log = (msg: string) => request.log.warn(`[assistant] ${msg}`);
    const script = deps.override?.() ?? null;
    const config = script ? null : (deps.provider?.() ?? providerConfig(s));
    if (!script && !config) throw unavailable();
    // Only a chat's turns are kept, and only those the app names.
    const turn = chat && body.turnId ? await recordTurn(s, request, caller.user.id, chat.id, body.turnId, body.message) : NO_TURN;
    if (script) return play(s, caller, script, request, reply, turn);
    const out = openStream(s, caller, reply);
    // A chat of no plan is shown on the Assistant page, which makes each proposal card's plan.
    const ctx = {
      services: s,
      pool: deps.pool,
      userId: caller.user.id,
      planBase: body.planBase ?? null,
      zone: body.timeZone,
      proposalChatId: chat && chat.plan_id === null ? chat.id : null,
      memo: {},
    };
    const send = (event: AgentEvent) => {
      if (!out.signal.aborted) turn.event(event);
      out.write(event);
    };
    try {
      for await (const event of runAgent(config!, body, ctx, out.signal, log)) send(event);
    } catch (err) {
      request.log.error({ err }, "[assistant] the answer failed");
      send({ type: "error", message: "The assistant failed." });
    }
    await turn.finish();
    out.end();
    return reply;
  };

  app.post("/api/chats/:id/messages", async (request, reply) => {
    const id = idParam.safeParse((request.params as { id?: unknown }).id);
    if (!id.success) throw invalidRequest("path", id.error);
    return answer(request, reply, id.data);
  });
  app.post("/api/ai/agent", async (request, reply) => answer(request, reply, null));

  app.register(async (scope) => {
    scope.addContentTypeParser("multipart/form-data", { parseAs: "buffer", bodyLimit: TRANSCRIBE_MAX_BYTES + 64 * 1024 }, (_req, body, done) => done(null, body));
    scope.post("/api/ai/transcribe", { bodyLimit: TRANSCRIBE_MAX_BYTES + 64 * 1024 }, async (request, reply) => {
      const caller = await deps.authenticate(request);
      if (!caller) throw unauthorized();
      const config = providerConfig(s);
      if (!config) throw unavailable();
      const contentType = request.headers["content-type"] ?? "";
      if (!Buffer.isBuffer(request.body) || !contentType.startsWith("multipart/form-data")) {
        throw new ApiError(400, "invalid_request", `Send the recording as the multipart field "${TRANSCRIBE_FIELD}".`);
      }
      let audio: File | string | null = null;
      try {
        const form = await new Response(request.body, { headers: { "content-type": contentType } }).formData();
        audio = form.get(TRANSCRIBE_FIELD);
      } catch {
        throw new ApiError(400, "invalid_request", "The multipart body could not be read.");
      }
      if (audio === null || typeof audio === "string" || audio.size === 0) {
        throw new ApiError(400, "invalid_request", `Send the recording as the multipart field "${TRANSCRIBE_FIELD}".`);
      }
      const gone = whenClientLeaves(reply);
      try {
        const text = await transcribe(config, audio, TRANSCRIBE_FILE_NAME, gone.signal);
        return reply.header("Cache-Control", "no-store").send({ data: { text } });
      } catch (err) {
        if (!(err instanceof ProviderError)) throw err;
        request.log.warn(`[assistant] ${err.message}`);
        throw new ApiError(502, "assistant_failed", "That recording could not be transcribed.");
      }
    });
  });
}
