// Usage events (/i/e) and session-replay chunks (/i/r). Anyone may send them,
// a visitor too; a bearer token, when the page sends one, says whose they
// are. A body names a user only as far as its token proves it: an event
// claiming another account is stored as a visitor's. Batches and chunks are
// stored once, so a page that retries after a lost answer adds nothing.
// Bodies may come gzipped, and beacons come as text/plain.

import { PassThrough, type Readable } from "node:stream";
import { createGunzip } from "node:zlib";
import {
  ANALYTICS_EVENTS_BODY_LIMIT,
  ANALYTICS_REPLAY_BODY_LIMIT,
  type AnalyticsEvent,
  analyticsEndpoints,
} from "@quorvane/contract";
import type { FastifyInstance } from "fastify";
import type { Services } from "../context";
import { ApiError, type Authenticate, makeRoute } from "../http";

/**
 * The request body as the route reads it: unpacked when it came gzipped.
 * The body limit applies to the unpacked bytes, so a small packed body
 * cannot grow without bound.
 */
function unpackBody(encodingHeader: string | undefined, payload: Readable): Readable {
  const encoding = (encodingHeader ?? "identity").trim().toLowerCase();
  if (encoding === "identity" || encoding === "") return payload;
  if (encoding !== "gzip") {
    throw new ApiError(400, "invalid_request", `Send the body as JSON, plain or gzipped, not ${encoding.slice(0, 40)}.`);
  }
  const gunzip = createGunzip();
  const out = new PassThrough() as PassThrough & { receivedEncodedLength?: number };
  let encoded = 0;
  payload.on("data", (chunk: Buffer) => {
    encoded += chunk.length;
    out.receivedEncodedLength = encoded;
  });
  payload.on("error", (err) => out.destroy(err));
  gunzip.on("error", () => out.destroy(new ApiError(400, "invalid_request", "The request body is not valid gzip.")));
  payload.pipe(gunzip).pipe(out);
  return out;
}

export function registerAnalyticsRoutes(app: FastifyInstance, s: Services, authenticate: Authenticate): void {
  void app.register(async (scope) => {
    // A beacon cannot send application/json without asking first.
    scope.addContentTypeParser("text/plain", { parseAs: "string" }, scope.getDefaultJsonParser("error", "error"));
    scope.addHook("preParsing", async (request, _reply, payload) => unpackBody(request.headers["content-encoding"], payload));

    const route = makeRoute(scope, authenticate);
    // The account the token proves, or none; a dead token only makes the
    // sender a visitor, it does not lose the events.
    const senderOf = async (request: Parameters<Authenticate>[0]) => (await authenticate(request))?.user.id ?? null;

    route(
      analyticsEndpoints.events,
      async ({ body, request }) => {
        const userId = await senderOf(request);
        const now = s.clock.now();
        const rows = body.events.map((event) => {
          const stored: AnalyticsEvent = { ...event, userId: event.userId === userId ? userId : null };
          return {
            id: event.id,
            received_at: now,
            anonymous_id: event.anonymousId,
            user_id: stored.userId,
            session_id: event.sessionId,
            type: event.type,
            name: event.name,
            body: JSON.stringify(stored),
          };
        });
        await s.db.insertInto("analytics_events").values(rows).onConflict((oc) => oc.column("id").doNothing()).execute();
      },
      { bodyLimit: ANALYTICS_EVENTS_BODY_LIMIT },
    );

    route(
      analyticsEndpoints.replay,
      async ({ body, request }) => {
        const userId = await senderOf(request);
        await s.db
          .insertInto("replay_chunks")
          .values({
            session_id: body.sessionId,
            seq: body.seq,
            received_at: s.clock.now(),
            anonymous_id: body.anonymousId,
            user_id: body.userId === userId ? userId : null,
            events: JSON.stringify(body.events),
          })
          .onConflict((oc) => oc.columns(["session_id", "seq"]).doNothing())
          .execute();
      },
      { bodyLimit: ANALYTICS_REPLAY_BODY_LIMIT },
    );
  });
}
