// POST /api/engine/{command}: the browser's road to the engine. The body is
// the command's argument object, handed to the engine as the exact text the
// page sent (numbers keep their spelling: the engine tells 2 from 2.0), and
// the engine's result goes back as the exact text it wrote, inside the
// envelope. The engine reads the arguments and answers its own error texts,
// the same as inside the desktop shell.

import { ENGINE_PATH_PREFIX, engineRequestBytes, engineRequestTooLarge, isEngineCommand } from "@quorvane/contract";
import type { FastifyInstance, FastifyReply } from "fastify";
import { ApiError, sendError, unauthorized } from "../http";
import type { Authenticate } from "../http";
import type { EngineOutcome, EnginePool } from "./pool";

interface RawJson {
  text: string;
  value: unknown;
}

/** A canned answer the test control plug-in puts in front of the engine. */
export type EngineOverride = (command: string) => EngineOutcome | { status: number; body: unknown } | null;

export function registerEngineRoutes(
  app: FastifyInstance,
  options: { pool: EnginePool | null; authenticate: Authenticate; bodyLimit: number; override?: EngineOverride },
): void {
  app.register(async (scope) => {
    // A body past its command's bound is refused as the engine refuses it,
    // before it is read when its length is announced, else before it is
    // parsed: no worker is held for it and no parse spent on it.
    scope.addHook("onRequest", async (request) => {
      const refused = pastBound(request.params, Number(request.headers["content-length"]));
      if (refused) throw refused;
    });
    scope.removeContentTypeParser("application/json");
    scope.addContentTypeParser("application/json", { parseAs: "string", bodyLimit: options.bodyLimit }, (req, text, done) => {
      const refused = pastBound(req.params, Buffer.byteLength(text as string));
      if (refused) {
        done(refused, undefined);
        return;
      }
      try {
        done(null, { text: text as string, value: JSON.parse(text as string) as unknown } satisfies RawJson);
      } catch {
        done(new ApiError(400, "invalid_request", "The request body is not valid JSON."), undefined);
      }
    });

    scope.post(`${ENGINE_PATH_PREFIX}:command`, { bodyLimit: options.bodyLimit }, async (request, reply) => {
      const caller = await options.authenticate(request);
      if (!caller) throw unauthorized();
      const { command } = request.params as { command: string };
      if (!isEngineCommand(command)) throw new ApiError(404, "not_found", `Command ${command} not found`);
      const body = request.body as RawJson | undefined;
      const value = body?.value;
      if (value === null || typeof value !== "object" || Array.isArray(value)) {
        throw new ApiError(400, "invalid_request", "The request body must be a JSON object of the command's arguments.");
      }
      const canned = options.override?.(command) ?? null;
      if (canned && "status" in canned) return reply.code(canned.status).send(canned.body);
      if (!canned && !options.pool) throw new ApiError(503, "unavailable", "The engine is not available on this service.");
      const outcome = canned ?? (await options.pool!.call(command, body!.text));
      return answer(reply, outcome);
    });
  });
}

/** The refusal of a body of `bytes` to the command in `params`, when past the command's bound. */
function pastBound(params: unknown, bytes: number): ApiError | null {
  const { command } = (params ?? {}) as { command?: string };
  if (!command || !isEngineCommand(command) || !(bytes > engineRequestBytes[command])) return null;
  return new ApiError(413, "payload_too_large", engineRequestTooLarge(command));
}

const DATA_OPEN = Buffer.from('{"data":');
const DATA_CLOSE = Buffer.from("}");

function answer(reply: FastifyReply, outcome: EngineOutcome): FastifyReply {
  reply.header("Cache-Control", "no-store");
  switch (outcome.kind) {
    case "result":
      // The engine's bytes go out as they came: no decoding, no string of
      // megabytes to build and encode again.
      return reply
        .code(200)
        .type("application/json; charset=utf-8")
        .send(Buffer.concat([DATA_OPEN, outcome.json, DATA_CLOSE], DATA_OPEN.length + outcome.json.length + DATA_CLOSE.length));
    case "error":
      return sendError(reply, new ApiError(422, "engine_error", outcome.message));
    case "failed":
      return sendError(reply, new ApiError(502, "engine_failed", outcome.message));
    case "timeout":
      return sendError(reply, new ApiError(504, "engine_timeout", "The engine took too long to answer."));
  }
}
