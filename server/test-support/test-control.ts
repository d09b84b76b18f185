// The test control plug-in: handed to the service only by the test entry
// (main.ts beside this file) and by the suites' in-process service, and
// registered while QV_TEST_CONTROL is on; the service's own entry never
// imports it. Tests steer the real service through it: the last mailed code,
// the current authenticator code, faults on the N-th call of a path, requests
// held open until released, canned engine answers, live events pushed and
// sockets dropped, the clock moved, a stand-in for the browser's bot-check
// script with a stand-in verifier for its tokens, and a journal of the /api
// and /i requests seen. Everything lives under /_test/, outside /api, and only
// answers requests addressed to this machine's own names.

import { PassThrough } from "node:stream";
import { sql } from "kysely";
import type { FastifyInstance, FastifyReply, FastifyRequest } from "fastify";
import { z } from "zod";
import { memberRoleSchema } from "@quorvane/contract";
import { createSession, currentTotp, emailKey, findUserByEmail } from "../src/auth/accounts";
import { hashPassword } from "../src/auth/crypto";
import type { AnalyticsStore } from "../src/analytics/store";
import type { TestControl } from "../src/app";
import type { Services } from "../src/context";
import type { ProviderConfig } from "../src/assistant/provider";
import type { AgentOverride, AgentScript } from "../src/assistant/routes";
import type { EngineOverride } from "../src/engine/routes";
import type { EnginePool } from "../src/engine/pool";
import type { BotVerifier } from "../src/bot-check";
import { ApiError, invalidRequest } from "../src/http";
import { topicOf } from "../src/live/bus";
import type { LiveSockets } from "../src/live/routes";
import type { Message } from "../src/mail";

const TABLES = ["chats", "course_members", "course_dives", "courses", "notifications", "data_requests", "avatars", "post_dive_reviews", "dives", "devices", "analytics_events", "replay_chunks", "plan_invites", "plan_members", "plan_create_keys", "plans", "recovery_codes", "challenges", "codes", "sessions", "rate_limits", "users"] as const;

const faultSchema = z.strictObject({
  path: z.string().min(1),
  method: z.string().optional(),
  /** The first matching call that fails (1 = the next one). */
  nth: z.number().int().min(1).default(1),
  /** How many calls fail from there. */
  times: z.number().int().min(1).default(1),
  status: z.number().int().min(100).max(599).optional(),
  body: z.unknown().optional(),
  text: z.string().optional(),
  /** Drop the connection instead of answering. */
  network: z.boolean().optional(),
  delayMs: z.number().int().min(0).max(30_000).optional(),
});
type Fault = z.infer<typeof faultSchema> & { seen: number };

const cannedSchema = z.strictObject({
  command: z.string(),
  times: z.number().int().min(1).default(1),
  data: z.unknown().optional(),
  error: z.strictObject({ status: z.number().int(), code: z.string(), message: z.string() }).optional(),
});
type Canned = z.infer<typeof cannedSchema>;

/**
 * One scripted answer of the assistant, played by the next streamed request:
 * its events in order (an event `{"pause": true}` waits for
 * /_test/agent/release), then a normal end, an abrupt close of the connection
 * or a stream held open until the client leaves; or a plain answer with a
 * status and a body; or an event stream with an empty body.
 */
const agentScriptSchema = z.strictObject({
  events: z.array(z.unknown()).max(10_000).default([]),
  end: z.enum(["close", "abrupt", "hold"]).default("close"),
  status: z.number().int().min(100).max(599).optional(),
  body: z.unknown().optional(),
  empty: z.boolean().optional(),
});

/**
 * One answer of the stand-in model provider (an OpenAI-compatible chat
 * completions endpoint the service itself serves under /_test/provider/v1),
 * played by the next completion the agent asks for: its chunks as "data:"
 * lines (a chunk `{"pause": true}` waits for /_test/agent/release), then
 * `textChars` characters of answer text in large deltas, then "[DONE]", a
 * plain end, or a stream held open until the agent leaves; or a plain answer
 * with a status, a content type and a body.
 */
const providerTurnSchema = z.strictObject({
  chunks: z.array(z.unknown()).max(10_000).default([]),
  textChars: z.number().int().min(0).max(64 << 20).optional(),
  end: z.enum(["done", "close", "hold"]).default("done"),
  status: z.number().int().min(100).max(599).optional(),
  contentType: z.string().optional(),
  body: z.string().optional(),
});
type ProviderTurn = z.output<typeof providerTurnSchema>;

const sessionSchema = z.strictObject({
  email: z.string().default("rhea@example.com"),
  password: z.string().default("correct horse battery"),
  firstName: z.string().default("Rhea"),
  lastName: z.string().default("Tamsin"),
  onboarded: z.boolean().default(true),
  acceptedTermsVersion: z.string().nullable().default("1.0"),
  preferences: z.record(z.string(), z.unknown()).default({}),
});

/** Someone made a member of a plan, as an accepted invite would. */
const memberSchema = z.strictObject({
  planId: z.string().min(1),
  email: z.string(),
  role: memberRoleSchema.exclude(["owner"]).default("diver"),
});

interface JournalEntry {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string | null>;
  body: unknown;
  status: number;
}

interface Hold {
  id: number;
  path: string;
  method?: string;
  waiting: Array<() => void>;
  released: boolean;
  /** Held once its body has been read, just before its handler runs, instead of as it arrives. */
  atHandler: boolean;
  /** How many of the held calls' clients have closed their connection meanwhile. */
  gone: number;
}

/**
 * The stand-in of the bot-check provider's script: the same global and
 * widget calls the front end makes, answering each challenge with a token at
 * once ("pass") or with the widget's error ("error").
 */
function botCheckScript(mode: "pass" | "error"): string {
  return `(() => {
  let widgets = 0;
  let tokens = 0;
  const opts = new Map();
  const answer = (id) => setTimeout(() => {
    const o = opts.get(id);
    if (!o) return;
    if (${JSON.stringify(mode)} === "pass") o.callback && o.callback("stand-in-token-" + (++tokens));
    else o["error-callback"] && o["error-callback"]();
  }, 0);
  window.turnstile = {
    render(container, options) {
      const id = "w" + (++widgets);
      opts.set(id, options);
      const el = typeof container === "string" ? document.querySelector(container) : container;
      if (el) el.setAttribute("data-stand-in-widget", id);
      answer(id);
      return id;
    },
    reset(id) { answer(id); },
    remove(id) { opts.delete(id); },
    getResponse() { return undefined; },
  };
})();
`;
}

function pathMatches(pattern: string, path: string): boolean {
  return pattern.endsWith("*") ? path.startsWith(pattern.slice(0, -1)) : pattern === path;
}

function pathOf(request: FastifyRequest): string {
  return request.url.split("?")[0]!;
}

/** The service's own endpoints: the API and the analytics intake. */
function isServicePath(path: string): boolean {
  return path.startsWith("/api/") || path.startsWith("/i/");
}

/**
 * How the bot check behaves: "pass" and "error" run it (the stand-in widget
 * answers with a token or with its error), "off" is a deployment without a
 * check, "unloadable" one whose provider script cannot be loaded.
 */
type BotCheckMode = "pass" | "error" | "off" | "unloadable";

/** The provider's documented site key that always passes, as the stand-in's. */
const STAND_IN_SITE_KEY = "1x00000000000000000000AA";

/** The stand-in verifier: confirms exactly the tokens the stand-in widget hands out. */
const standInVerifier: BotVerifier = {
  siteKey: STAND_IN_SITE_KEY,
  verify: async (token) => /^stand-in-token-\d+$/.test(token),
};

export function registerTestControl(
  app: FastifyInstance,
  s: Services,
  deps: { pool: EnginePool | null; sockets: () => LiveSockets; usage: AnalyticsStore },
): TestControl {
  let faults: Fault[] = [];
  let canned: Canned[] = [];
  let holds: Hold[] = [];
  let journal: JournalEntry[] = [];
  let mail: Message[] = [];
  let holdIds = 0;
  // Like a deployment that configures none, no check runs until a test asks.
  let botCheckMode: BotCheckMode = "off";
  let divePageSize: number | null = null;
  let agentScripts: Array<z.output<typeof agentScriptSchema>> = [];
  let agentPaused: Array<() => void> = [];
  let providerTurns: ProviderTurn[] = [];
  let providerSeen: unknown[] = [];
  let providerOn = false;

  const previousOnSend = s.mailer.onSend;
  s.mailer.onSend = (message) => {
    mail.push(message);
    previousOnSend?.(message);
  };

  /** Waits while a hold of this stage of the call is in place. */
  const heldAt = async (request: FastifyRequest, reply: FastifyReply, atHandler: boolean) => {
    const path = pathOf(request);
    const hold = holds.find((h) => h.atHandler === atHandler && !h.released && pathMatches(h.path, path) && (!h.method || h.method === request.method));
    if (!hold) return;
    const left = () => hold.gone++;
    reply.raw.once("close", left);
    await new Promise<void>((resolve) => hold.waiting.push(resolve));
    reply.raw.off("close", left);
  };

  app.addHook("preHandler", async (request, reply) => {
    if (isServicePath(pathOf(request))) await heldAt(request, reply, true);
  });

  app.addHook("onRequest", async (request, reply) => {
    const path = pathOf(request);
    if (!isServicePath(path)) return;
    await heldAt(request, reply, false);
    for (const fault of faults) {
      if (!pathMatches(fault.path, path) || (fault.method && fault.method.toUpperCase() !== request.method)) continue;
      fault.seen += 1;
      if (fault.seen < fault.nth || fault.seen >= fault.nth + fault.times) continue;
      if (fault.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
      if (fault.network) {
        request.raw.socket.destroy();
        return reply.hijack();
      }
      if (fault.status) {
        reply.code(fault.status).header("Cache-Control", "no-store");
        if (fault.text !== undefined) return reply.type("text/plain").send(fault.text);
        if (fault.body !== undefined) return reply.send(fault.body);
        return reply.send();
      }
    }
  });

  app.addHook("onResponse", async (request, reply) => {
    const path = pathOf(request);
    if (!isServicePath(path)) return;
    const query = { ...(request.query as Record<string, string>) };
    if ("token" in query) query.token = "(hidden)";
    const header = (name: string) => {
      const v = request.headers[name];
      return typeof v === "string" ? v : null;
    };
    // The engine route keeps the body's text beside its value.
    const raw = request.body as { text?: unknown; value?: unknown } | undefined;
    const engineBody = request.url.startsWith("/api/engine/") && raw && typeof raw === "object" && "value" in raw;
    journal.push({
      method: request.method,
      path,
      query,
      headers: {
        authorization: header("authorization"),
        "content-type": header("content-type"),
        "content-encoding": header("content-encoding"),
        origin: header("origin"),
        "cf-turnstile-response": header("cf-turnstile-response"),
        "idempotency-key": header("idempotency-key"),
      },
      body: engineBody ? raw.value : (request.body ?? null),
      status: reply.statusCode,
    });
  });

  const engineOverride: EngineOverride = (command) => {
    const entry = canned.find((c) => c.command === command && c.times > 0);
    if (!entry) return null;
    entry.times -= 1;
    if (entry.error) {
      const { status, code, message } = entry.error;
      return { status, body: { error: { code, message, details: [] } } };
    }
    return { kind: "result", json: Buffer.from(JSON.stringify(entry.data ?? null)) };
  };

  const agentOverride: AgentOverride = () => {
    const next = agentScripts.shift();
    if (!next) return null;
    let script: AgentScript;
    if (next.status !== undefined) script = { kind: "answer", status: next.status, body: next.body ?? null };
    else if (next.empty) script = { kind: "empty" };
    else script = { kind: "stream", events: next.events, end: next.end, wait: () => new Promise<void>((go) => agentPaused.push(go)) };
    return script;
  };

  const providerOverride = (): ProviderConfig | null => {
    if (!providerOn) return null;
    const address = app.server.address();
    const port = address && typeof address === "object" ? address.port : 0;
    return { baseUrl: `http://127.0.0.1:${port}/_test/provider/v1`, model: "stand-in", key: null, transcribeModel: "stand-in", timeoutMs: 60_000 };
  };

  app.register(async (scope) => {
    // Only this machine's own names: a page elsewhere that rebinds its host
    // name to a loopback address must not reach the controls.
    scope.addHook("onRequest", async (request) => {
      const host = (request.headers.host ?? "").replace(/:\d+$/, "");
      if (host !== "127.0.0.1" && host !== "localhost" && host !== "[::1]") {
        throw new ApiError(421, "forbidden", "Unknown host.");
      }
    });

    const parse = <T extends z.ZodType>(schema: T, body: unknown): z.output<T> => {
      const parsed = schema.safeParse(body ?? {});
      if (!parsed.success) throw invalidRequest("body", parsed.error);
      return parsed.data;
    };
    const ok = (reply: FastifyReply, data: unknown = null) => reply.send({ data });

    scope.post("/_test/reset", async (_request, reply) => {
      for (const table of TABLES) await s.db.deleteFrom(table).execute();
      faults = [];
      canned = [];
      for (const hold of holds) for (const go of hold.waiting) go();
      holds = [];
      journal = [];
      mail = [];
      botCheckMode = "off";
      divePageSize = null;
      agentScripts = [];
      providerTurns = [];
      providerSeen = [];
      providerOn = false;
      for (const go of agentPaused.splice(0)) go();
      s.clock.reset();
      deps.usage.forget();
      return ok(reply);
    });

    scope.post("/_test/dive-page-size", async (request, reply) => {
      divePageSize = parse(z.strictObject({ size: z.number().int().min(1).nullable() }), request.body).size;
      return ok(reply);
    });

    scope.post("/_test/session", async (request, reply) => {
      const b = parse(sessionSchema, request.body);
      const now = s.clock.now();
      const id = crypto.randomUUID();
      await s.db
        .insertInto("users")
        .values({
          id,
          email: b.email,
          email_key: emailKey(b.email),
          first_name: b.firstName,
          last_name: b.lastName,
          password_hash: await hashPassword(b.password),
          email_verified: 1,
          onboarded: b.onboarded ? 1 : 0,
          accepted_terms_version: b.acceptedTermsVersion,
          totp_secret: null,
          totp_pending_secret: null,
          totp_last_step: null,
          email_factor: 0,
          preferences: JSON.stringify(b.preferences),
          created_at: now,
          updated_at: now,
          pending_email: null,
          avatar_version: null,
          totp_enabled_at: null,
          email_factor_enabled_at: null,
          last_sign_in_at: null,
        })
        .execute();
      return ok(reply, await createSession(s, id));
    });

    scope.post("/_test/member", async (request, reply) => {
      const b = parse(memberSchema, request.body);
      const user = await findUserByEmail(s, b.email);
      if (!user) throw new ApiError(404, "not_found", `No account ${b.email}.`);
      await s.db
        .insertInto("plan_members")
        .values({ plan_id: b.planId, user_id: user.id, role: b.role, settings: null, ready: 0, ready_at: null, created_at: s.clock.now() })
        .execute();
      return ok(reply);
    });

    scope.get("/_test/mail/last", async (request, reply) => {
      const email = String((request.query as { email?: string }).email ?? "");
      const message = [...mail].reverse().find((m) => emailKey(m.to) === emailKey(email));
      if (!message) throw new ApiError(404, "not_found", `No mail to ${email}.`);
      const code = /\b(\d{6})\b/.exec(message.text)?.[1] ?? null;
      return ok(reply, { ...message, code });
    });

    scope.get("/_test/totp", async (request, reply) => {
      const user = await findUserByEmail(s, String((request.query as { email?: string }).email ?? ""));
      const sealed = user?.totp_secret ?? user?.totp_pending_secret;
      if (!user || !sealed) throw new ApiError(404, "not_found", "That account has no authenticator.");
      return ok(reply, { code: await currentTotp(s, sealed) });
    });

    scope.post("/_test/clock", async (request, reply) => {
      const { advanceMs } = parse(z.strictObject({ advanceMs: z.number().int().min(0) }), request.body);
      s.clock.advance(advanceMs);
      return ok(reply, { now: s.clock.now() });
    });

    scope.post("/_test/fault", async (request, reply) => {
      faults.push({ ...parse(faultSchema, request.body), seen: 0 });
      return ok(reply);
    });

    scope.post("/_test/hold", async (request, reply) => {
      const b = parse(z.strictObject({ path: z.string(), method: z.string().optional(), atHandler: z.boolean().optional() }), request.body);
      const hold: Hold = { id: ++holdIds, path: b.path, method: b.method?.toUpperCase(), waiting: [], released: false, atHandler: b.atHandler ?? false, gone: 0 };
      holds.push(hold);
      return ok(reply, { id: hold.id });
    });

    scope.get("/_test/holds", async (_request, reply) =>
      ok(reply, holds.map((h) => ({ id: h.id, path: h.path, waiting: h.waiting.length, gone: h.gone, released: h.released }))),
    );

    scope.post("/_test/release", async (request, reply) => {
      const { id } = parse(z.strictObject({ id: z.number().int() }), request.body);
      const hold = holds.find((h) => h.id === id);
      if (!hold) throw new ApiError(404, "not_found", `No hold ${id}.`);
      hold.released = true;
      for (const go of hold.waiting.splice(0)) go();
      return ok(reply);
    });

    scope.post("/_test/engine", async (request, reply) => {
      canned.push(parse(cannedSchema, request.body));
      return ok(reply);
    });

    scope.post("/_test/agent", async (request, reply) => {
      agentScripts.push(parse(agentScriptSchema, request.body));
      return ok(reply);
    });

    /** Queues answers of the stand-in provider ({turns: [...]}); from now on the agent asks it. */
    scope.post("/_test/provider", async (request, reply) => {
      const { turns } = parse(z.strictObject({ turns: z.array(providerTurnSchema).max(100) }), request.body);
      providerTurns.push(...turns);
      providerOn = true;
      return ok(reply, { queued: providerTurns.length });
    });

    /** The completion requests the stand-in provider received, their bodies as sent. */
    scope.get("/_test/provider/seen", async (_request, reply) => ok(reply, providerSeen));

    scope.post("/_test/provider/v1/chat/completions", { bodyLimit: 64 << 20 }, async (request, reply) => {
      providerSeen.push(request.body);
      const turn = providerTurns.shift();
      if (!turn) return reply.code(500).type("application/json").send('{"error":{"message":"The stand-in provider has no answer queued."}}');
      if (turn.status !== undefined || turn.body !== undefined) {
        return reply
          .code(turn.status ?? 200)
          .type(turn.contentType ?? "application/json")
          .send(turn.body ?? "");
      }
      const stream = new PassThrough();
      const gone = new AbortController();
      reply.raw.on("close", () => gone.abort());
      void reply.code(200).type(turn.contentType ?? "text/event-stream").header("Cache-Control", "no-store").send(stream);
      const write = (chunk: unknown) => {
        if (!gone.signal.aborted) stream.write(`data: ${JSON.stringify(chunk)}\n\n`);
      };
      for (const chunk of turn.chunks) {
        if (chunk && typeof chunk === "object" && (chunk as { pause?: unknown }).pause === true) {
          await new Promise<void>((go) => {
            agentPaused.push(go);
            gone.signal.addEventListener("abort", () => go());
          });
          continue;
        }
        write(chunk);
      }
      for (let left = turn.textChars ?? 0; left > 0 && !gone.signal.aborted; ) {
        const n = Math.min(left, 1 << 16);
        write({ choices: [{ delta: { content: "x".repeat(n - 1) + " " } }] });
        left -= n;
        // Let the reader keep up, as a provider's network would.
        await new Promise((go) => setImmediate(go));
      }
      if (turn.end === "hold") {
        if (gone.signal.aborted) stream.end();
        else gone.signal.addEventListener("abort", () => stream.end());
        return reply;
      }
      if (turn.end === "done" && !gone.signal.aborted) stream.write("data: [DONE]\n\n");
      stream.end();
      return reply;
    });

    /** Lets every scripted answer waiting at a pause go on; answers how many were waiting. */
    scope.post("/_test/agent/release", async (_request, reply) => {
      const waiting = agentPaused.splice(0);
      for (const go of waiting) go();
      return ok(reply, { released: waiting.length });
    });

    scope.post("/_test/engine/kill-next", async (_request, reply) => {
      if (!deps.pool) throw new ApiError(503, "unavailable", "No engine pool.");
      deps.pool.killNextCall();
      return ok(reply);
    });

    scope.post("/_test/live", async (request, reply) => {
      const b = parse(
        z.strictObject({ channel: z.string(), email: z.string().optional(), event: z.record(z.string(), z.unknown()) }),
        request.body,
      );
      let userId = "";
      if (b.channel === "notifications") {
        const user = await findUserByEmail(s, b.email ?? "");
        if (!user) throw new ApiError(404, "not_found", "The notifications channel needs the account's email.");
        userId = user.id;
      }
      s.live.publish(topicOf(b.channel, userId), b.event);
      return ok(reply);
    });

    scope.post("/_test/live/drop", async (request, reply) => {
      const b = parse(z.strictObject({ channel: z.string().optional() }), request.body);
      return ok(reply, { dropped: deps.sockets().drop(b.channel) });
    });

    scope.post("/_test/bot-check", async (request, reply) => {
      botCheckMode = parse(z.strictObject({ mode: z.enum(["pass", "error", "off", "unloadable"]) }), request.body).mode;
      return ok(reply);
    });

    // Journaled like an /api request, so a test can tell whether a page loaded it.
    scope.get("/_test/bot-check.js", async (request, reply) => {
      journal.push({
        method: "GET",
        path: pathOf(request),
        query: {},
        headers: { authorization: null, "content-type": null, origin: request.headers.origin ?? null, "cf-turnstile-response": null },
        body: null,
        status: 200,
      });
      if (botCheckMode === "off" || botCheckMode === "unloadable") return reply.code(503).header("Cache-Control", "no-store").send("");
      return reply.type("text/javascript").header("Cache-Control", "no-store").send(botCheckScript(botCheckMode));
    });

    scope.get("/_test/journal", async (_request, reply) => ok(reply, journal));

    scope.get("/_test/db", async (_request, reply) => {
      // The raw rows, for tests that check what is (not) stored in the clear.
      const rows: Record<string, unknown[]> = {};
      for (const table of TABLES) rows[table] = (await sql`select * from ${sql.table(table)}`.execute(s.db)).rows;
      return ok(reply, rows);
    });
  });

  return {
    engineOverride,
    agentOverride,
    providerOverride,
    divePageSize: () => divePageSize,
    botVerifier: () => (botCheckMode === "off" ? null : standInVerifier),
  };
}
