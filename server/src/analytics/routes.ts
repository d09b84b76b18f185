// Usage events (/i/e) and session-replay chunks (/i/r). Anyone may send them,
// a visitor too; a bearer token, when the page sends one, says whose they
// are. A body names a user only as far as its token proves it: an event
// claiming another account is stored as a visitor's. Batches and chunks are
// stored once, so a page that retries after a lost answer adds nothing.
// Bodies may come gzipped, and beacons come as text/plain.
//
// Needing no sign-in, the intake guards the disk itself: only the app's own
// pages may send (a page of another site could otherwise post plain text
// here from every visitor's browser), each client has an allowance of
// requests and of bytes, and the stored total has a cap and an age limit.

import { PassThrough, type Readable } from "node:stream";
import { createGunzip } from "node:zlib";
import {
  ANALYTICS_EVENTS_BODY_LIMIT,
  ANALYTICS_REPLAY_BODY_LIMIT,
  type AnalyticsEvent,
  analyticsEndpoints,
} from "@quorvane/contract";
import type { FastifyInstance, FastifyRequest } from "fastify";
import { MINUTE } from "../clock";
import type { Services } from "../context";
import { ApiError, type Authenticate, isOwnOrigin, makeRoute } from "../http";
import type { Limit } from "../rate-limit";
import type { AnalyticsStore } from "./store";

/** Requests to either endpoint per client: a page sends a batch and a chunk every 10 s at most (180 a quarter of an hour), and retries a few. */
export const usageRequestsPerClient: Limit = { name: "usage-client", max: 300, windowMs: 15 * MINUTE };
/** Stored bytes per client: an hour's recording of a busy page is a few MiB. */
export const usageBytesPerClient: Limit = { name: "usage-bytes-client", max: 16 << 20, windowMs: 60 * MINUTE };
const TOO_MUCH = "Too much usage data from here. Wait a while, then send again.";

/**
 * Refuses a write that a page of another site could have sent: any request
 * with a foreign Origin, and a plain-text body (what a page may post to any
 * site without asking) unless it names one of our own pages as its origin.
 */
function ownPageOnly(s: Services, request: FastifyRequest): void {
  const origin = request.headers.origin;
  const own = isOwnOrigin(origin, request.headers.host, s.settings);
  if (origin !== undefined && !own) throw new ApiError(403, "forbidden", "Usage data is taken only from Quorvane's own pages.");
  const type = (request.headers["content-type"] ?? "").split(";")[0]!.trim().toLowerCase();
  if (type === "text/plain" && !own) throw new ApiError(403, "forbidden", "A plain-text body is taken only from Quorvane's own pages.");
}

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

export function registerAnalyticsRoutes(app: FastifyInstance, s: Services, authenticate: Authenticate, store: AnalyticsStore): void {
  // Expired rows go each hour even when nothing arrives.
  const hourly = setInterval(() => void store.upkeep(true).catch((err: unknown) => app.log.error({ err }, "analytics upkeep failed")), 60 * MINUTE);
  hourly.unref();
  app.addHook("onClose", async () => clearInterval(hourly));

  void app.register(async (scope) => {
    // A beacon cannot send application/json without asking first.
    scope.addContentTypeParser("text/plain", { parseAs: "string" }, scope.getDefaultJsonParser("error", "error"));
    // Checked before the body is read: a refused sender costs no unpacking.
    scope.addHook("onRequest", async (request) => {
      ownPageOnly(s, request);
      await s.limiter.take(usageRequestsPerClient, `ip:${request.ip}`, TOO_MUCH);
    });
    scope.addHook("preParsing", async (request, _reply, payload) => unpackBody(request.headers["content-encoding"], payload));

    /** Counts `bytes` against the client's allowance and the stored total, or refuses them. */
    const admit = async (request: FastifyRequest, bytes: number) => {
      await s.limiter.takeMany(usageBytesPerClient, `ip:${request.ip}`, bytes, TOO_MUCH);
      if (!(await store.makeRoom(bytes))) {
        throw new ApiError(503, "unavailable", "Usage data is not being taken right now. Try again later.");
      }
    };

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
          const body = JSON.stringify(stored);
          return {
            id: event.id,
            received_at: now,
            anonymous_id: event.anonymousId,
            user_id: stored.userId,
            session_id: event.sessionId,
            type: event.type,
            name: event.name,
            body,
            bytes: Buffer.byteLength(body),
          };
        });
        await admit(request, rows.reduce((sum, row) => sum + row.bytes, 0));
        await s.db.insertInto("analytics_events").values(rows).onConflict((oc) => oc.column("id").doNothing()).execute();
      },
      { bodyLimit: ANALYTICS_EVENTS_BODY_LIMIT },
    );

    route(
      analyticsEndpoints.replay,
      async ({ body, request }) => {
        const userId = await senderOf(request);
        const events = JSON.stringify(body.events);
        const bytes = Buffer.byteLength(events);
        await admit(request, bytes);
        await s.db
          .insertInto("replay_chunks")
          .values({
            session_id: body.sessionId,
            seq: body.seq,
            received_at: s.clock.now(),
            anonymous_id: body.anonymousId,
            user_id: body.userId === userId ? userId : null,
            events,
            bytes,
          })
          .onConflict((oc) => oc.columns(["session_id", "seq"]).doNothing())
          .execute();
      },
      { bodyLimit: ANALYTICS_REPLAY_BODY_LIMIT },
    );
  });
}
