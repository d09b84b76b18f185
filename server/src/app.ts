// The account service as one Fastify application: the envelope and its
// errors, CORS for the app's own origins, the routes of every area, live
// updates, dive computers and dives, usage analytics, the assistant, the engine road, the
// built front end at "/" when configured, and the test control plug-in when
// its setting is on and the entry that started the service brought one (only
// the test entry does: the plug-in lives with the tests, outside src/).

import { existsSync } from "node:fs";
import path from "node:path";
import cors from "@fastify/cors";
import fastifyStatic from "@fastify/static";
import websocket from "@fastify/websocket";
import { healthEndpoints, IDEMPOTENCY_KEY_HEADER } from "@quorvane/contract";
import Fastify, { type FastifyError, type FastifyInstance, type FastifyServerOptions } from "fastify";
import { registerAnalyticsRoutes } from "./analytics/routes";
import { AnalyticsStore } from "./analytics/store";
import type { ProviderConfig } from "./assistant/provider";
import { type AgentOverride, registerAgentRoutes, registerChatRoutes } from "./assistant/routes";
import { STRONG_COST, setPasswordCost, TEST_COST } from "./auth/crypto";
import { authenticator, registerAuthRoutes } from "./auth/routes";
import { type BotVerifier, providerVerifier, registerBotCheck } from "./bot-check";
import type { Services } from "./context";
import { isStoreUnavailable } from "./db/database";
import type { EnginePool } from "./engine/pool";
import { registerDiveRoutes } from "./dives/routes";
import { type EngineOverride, registerEngineRoutes } from "./engine/routes";
import { ApiError, isOwnOrigin, makeRoute, sendError, servesHost, storeUnavailable } from "./http";
import { type LiveSockets, registerLiveRoutes } from "./live/routes";
import { registerCourseRoutes } from "./courses/routes";
import { registerNotificationRoutes } from "./notifications/routes";
import { registerPlanRoutes } from "./plans/routes";
import { planDiveThrough, TeamPlanner } from "./plans/team";
import { registerReviewRoutes } from "./reviews/routes";
import { registerUserRoutes } from "./users/routes";

export interface AppOptions {
  services: Services;
  pool: EnginePool | null;
  logger?: FastifyServerOptions["logger"];
  /** Extra folders served under a path prefix, for tests ("/__probe/" → folder). */
  mounts?: Record<string, string>;
  /** The test control plug-in, registered when the testControl setting is on. */
  testControl?: TestControlPlugin;
}

/** What the test control plug-in lets tests steer inside the service. */
export interface TestControl {
  engineOverride: EngineOverride;
  /** The bot check the service runs while the test control is on. */
  botVerifier: () => BotVerifier | null;
  agentOverride: AgentOverride;
  /** The stand-in provider, once a test has given it an answer to play; else null. */
  providerOverride: () => ProviderConfig | null;
  /** The forced page size of GET /api/dives, or null. */
  divePageSize: () => number | null;
}

export type TestControlPlugin = (
  app: FastifyInstance,
  s: Services,
  deps: { pool: EnginePool | null; sockets: () => LiveSockets; usage: AnalyticsStore },
) => TestControl;

/** Log lines carry the path only: a query string may hold something private (an invitation token). */
export const requestSerializer = (request: { method: string; url: string; ip?: string }) => ({
  method: request.method,
  path: request.url.split("?")[0],
  remoteAddress: request.ip,
});

export function loggerOptions(level: string): FastifyServerOptions["logger"] {
  return {
    level,
    serializers: { req: requestSerializer },
    // Belt and braces: nothing that looks like a credential reaches a line.
    redact: {
      paths: ["req.headers.authorization", "*.password", "*.newPassword", "*.currentPassword", "*.token"],
      censor: "[hidden]",
    },
  };
}

function toApiError(err: FastifyError): ApiError {
  if (err instanceof ApiError) return err;
  if (isStoreUnavailable(err)) return storeUnavailable();
  switch (err.code) {
    case "FST_ERR_CTP_INVALID_JSON_BODY":
    case "FST_ERR_CTP_EMPTY_JSON_BODY":
      return new ApiError(400, "invalid_request", "The request body is not valid JSON.");
    case "FST_ERR_CTP_BODY_TOO_LARGE":
      return new ApiError(413, "payload_too_large", "The request body is too large.");
    case "FST_ERR_CTP_INVALID_MEDIA_TYPE":
      return new ApiError(400, "invalid_request", "Send the request body as application/json.");
  }
  if (err instanceof SyntaxError || err.statusCode === 400) {
    return new ApiError(400, "invalid_request", "The request body is not valid JSON.");
  }
  if (err.statusCode && err.statusCode >= 400 && err.statusCode < 500) {
    return new ApiError(err.statusCode, "invalid_request", err.message);
  }
  return new ApiError(500, "internal_error", "The service failed to answer this request.");
}

export async function buildApp(options: AppOptions): Promise<FastifyInstance> {
  const s = options.services;
  // The setting lowers the password cost and opens /_test/: refuse it
  // where no plug-in came with it rather than run half a test service.
  if (s.settings.testControl && !options.testControl) {
    throw new Error("QV_TEST_CONTROL is on, but this entry has no test control plug-in (start server/test-support/main.ts).");
  }
  setPasswordCost(s.settings.testControl ? TEST_COST : STRONG_COST);
  const app = Fastify({
    logger: options.logger ?? false,
    bodyLimit: s.settings.bodyLimit,
    trustProxy: s.settings.trustProxy,
    // Keep-alive connections that sit idle are closed on shutdown; busy ones finish first.
    forceCloseConnections: "idle",
  });

  // While stopping, each answer closes its connection, so the running
  // requests finish and no idle keep-alive connection holds the stop up.
  let closing = false;
  app.addHook("preClose", async () => {
    closing = true;
  });
  app.addHook("onSend", async (_request, reply) => {
    if (closing) reply.header("Connection", "close");
  });

  // Every body is JSON; anything else is refused with a clear message.
  app.removeContentTypeParser("text/plain");

  app.setErrorHandler((err: FastifyError, request, reply) => {
    const apiError = toApiError(err);
    if (apiError.status >= 500) request.log.error({ err }, "request failed");
    return sendError(reply, apiError);
  });

  // The socket plug-in first: its own hooks close a refused upgrade's socket.
  await app.register(websocket, { options: { maxPayload: 64 * 1024 } });
  // Before anything else, the preflight of CORS too: a request for a host
  // name the service does not serve is refused.
  app.addHook("onRequest", async (request) => {
    if (!servesHost(request, s.settings)) {
      throw new ApiError(421, "forbidden", "This service does not answer to that host name.");
    }
  });

  await app.register(cors, {
    hook: "onRequest",
    delegator: (request, callback) => {
      const origin = request.headers.origin;
      // The service's own origin (a page it serves), and the desktop shell's.
      const allowed = isOwnOrigin(origin, request.headers.host, s.settings);
      callback(null, {
        origin: allowed ? origin : false,
        methods: ["GET", "POST", "PUT", "PATCH", "DELETE"],
        allowedHeaders: ["Content-Type", "Content-Encoding", "Authorization", "CF-Turnstile-Response", "Accept", IDEMPOTENCY_KEY_HEADER],
        maxAge: 600,
      });
    },
  });

  let sockets: LiveSockets | null = null;
  const usage = new AnalyticsStore(s);
  const control =
    s.settings.testControl && options.testControl ? options.testControl(app, s, { pool: options.pool, sockets: () => sockets!, usage }) : null;

  const authenticate = authenticator(s);
  const route = makeRoute(app, authenticate);
  route(healthEndpoints.health, async () => ({ ok: true as const }));
  const deployed = s.settings.botCheck ? providerVerifier(s.settings.botCheck) : null;
  registerBotCheck(app, route, control ? control.botVerifier : () => deployed);
  registerAuthRoutes(route, s);
  registerReviewRoutes(route, s);
  registerPlanRoutes(route, s, new TeamPlanner(planDiveThrough(options.pool, control?.engineOverride)));
  registerDiveRoutes(route, s, { pageSize: control?.divePageSize });
  registerAnalyticsRoutes(app, s, authenticate, usage);
  registerUserRoutes(app, s, authenticate);
  registerNotificationRoutes(route, s);
  registerCourseRoutes(route, s);
  registerChatRoutes(route, s);
  registerAgentRoutes(app, s, { pool: options.pool, authenticate, override: control?.agentOverride, provider: control?.providerOverride });
  sockets = registerLiveRoutes(app, s);
  registerEngineRoutes(app, {
    pool: options.pool,
    authenticate,
    bodyLimit: s.settings.engineBodyLimit,
    override: control?.engineOverride,
  });

  const mounts = Object.entries(options.mounts ?? {});
  for (const [prefix, dir] of mounts) {
    await app.register(fastifyStatic, { root: path.resolve(dir), prefix, decorateReply: false, cacheControl: false });
  }
  const staticDir = s.settings.staticDir ? path.resolve(s.settings.staticDir) : null;
  if (staticDir && existsSync(path.join(staticDir, "index.html"))) {
    await app.register(fastifyStatic, { root: staticDir, prefix: "/", cacheControl: false });
  }

  app.setNotFoundHandler((request, reply) => {
    const pathname = request.url.split("?")[0]!;
    // Front-end routes that are no file are the main page.
    if (staticDir && request.method === "GET" && !pathname.startsWith("/api/") && !pathname.startsWith("/_test/")) {
      return reply.sendFile("index.html", staticDir);
    }
    return sendError(reply, new ApiError(404, "not_found", `No such endpoint: ${request.method} ${pathname}`));
  });
  return app;
}
