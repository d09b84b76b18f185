// The assistant's endpoints: the caller's chats (listed, created, saved whole
// by the app, renamed and deleted; another user's chat answers 404), the
// streamed answers of the agent for a chat or for a one-off request (the
// post-dive debrief), and transcription of a spoken question. The streams
// and transcription need a configured provider; without one they answer 503
// assistant_unavailable.

import { randomUUID } from "node:crypto";
import { PassThrough } from "node:stream";
import {
  AGENT_STREAM_TYPE,
  type AgentEvent,
  agentRequestSchema,
  ASSISTANT_UNAVAILABLE_MESSAGE,
  type ChatMessage,
  type ChatSummary,
  chatEndpoints,
  idParam,
  NEW_CHAT_NAME,
  TRANSCRIBE_FIELD,
  TRANSCRIBE_FILE_NAME,
  TRANSCRIBE_MAX_BYTES,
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
    const next: ChatsTable = { ...row, updated_at: s.clock.now() };
    if (body.name !== undefined) next.name = body.name;
    if (body.messages !== undefined) {
      next.messages = JSON.stringify(body.messages);
      next.message_count = body.messages.length;
    }
    if (body.planId === null) {
      next.plan_id = null;
      next.plan_name = null;
    }
    await s.db
      .updateTable("chats")
      .set({ name: next.name, messages: next.messages, message_count: next.message_count, plan_id: next.plan_id, plan_name: next.plan_name, updated_at: next.updated_at })
      .where("id", "=", row.id)
      .where("user_id", "=", caller.user.id)
      .execute();
    return summary(next);
  });

  route(chatEndpoints.remove, async ({ caller, params }) => {
    const row = await ownChat(s, caller.user.id, params.id);
    await s.db.deleteFrom("chats").where("id", "=", row.id).where("user_id", "=", caller.user.id).execute();
  });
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
function openStream(
  s: Services,
  caller: Caller,
  request: FastifyRequest,
  reply: FastifyReply,
): { write: (e: unknown) => void; end: () => void; signal: AbortSignal } {
  const stream = new PassThrough();
  const gone = new AbortController();
  request.raw.on("close", () => gone.abort());
  reply.raw.on("close", () => gone.abort());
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

async function play(s: Services, caller: Caller, script: AgentScript, request: FastifyRequest, reply: FastifyReply): Promise<FastifyReply> {
  if (script.kind === "answer") return reply.code(script.status).header("Cache-Control", "no-store").send(script.body);
  if (script.kind === "empty") return reply.code(200).type(AGENT_STREAM_TYPE).header("Cache-Control", "no-store").send("");
  const out = openStream(s, caller, request, reply);
  for (const event of script.events) {
    if (event && typeof event === "object" && (event as { pause?: unknown }).pause === true) {
      await script.wait();
      continue;
    }
    out.write(event);
  }
  if (script.end === "abrupt") request.raw.socket.destroy();
  else if (script.end === "close") out.end();
  else out.signal.addEventListener("abort", () => out.end());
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
    if (chatId !== null) await ownChat(s, caller.user.id, chatId);
    const parsed = agentRequestSchema.safeParse(request.body);
    if (!parsed.success) throw invalidRequest("body", parsed.error);
    const body = parsed.data;
    const script = deps.override?.() ?? null;
    if (script) return play(s, caller, script, request, reply);
    const config = deps.provider?.() ?? providerConfig(s);
    if (!config) throw unavailable();
    const out = openStream(s, caller, request, reply);
    const ctx = { services: s, pool: deps.pool, userId: caller.user.id, planBase: body.planBase ?? null };
    const log = (msg: string) => request.log.warn(`[assistant] ${msg}`);
    try {
      for await (const event of runAgent(config, body, ctx, out.signal, log)) out.write(event satisfies AgentEvent);
    } catch (err) {
      request.log.error({ err }, "[assistant] the answer failed");
      out.write({ type: "error", message: "The assistant failed." } satisfies AgentEvent);
    }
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
      const gone = new AbortController();
      request.raw.on("close", () => gone.abort());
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
