// WS /api/live/{channel}. The channel is checked before the socket opens. The
// session comes with the upgrade's Authorization header (checked before the
// socket opens too; a refusal is a plain HTTP answer) or, from a page, whose
// sockets cannot carry headers, as the first message {"type":"auth","token"}
// (a refusal closes the socket). A token in the address is refused: logs,
// proxies and console errors show addresses. Only a few sockets of one client
// address may be waiting for their token at once; the upgrade of another is
// refused (429) until one of them is signed in or closed.
//
// An authorised socket hears {"type":"ready"}, then its channel's events as
// JSON text; "ping" is answered "pong". It lives only as long as its right to
// the channel: revoking its session (sign-out, a new password, a deleted
// account) closes it with 4401, and its user leaving the plan, or the plan
// going, with 4404.
//
// While the bus may miss events (its PostgreSQL listener is being re-made),
// every socket hears {"type":"livePaused"}; once events flow again each
// socket's right is checked afresh (a revocation may have gone unheard) and
// the rest hear {"type":"liveResumed"}, upon which pages fetch what they missed.

import {
  LIVE_CLOSE,
  LIVE_PATH_PREFIX,
  LIVE_PAUSED,
  LIVE_READY,
  LIVE_RESUMED,
  liveAuthSchema,
  liveChannelSchema,
} from "@quorvane/contract";
import type { FastifyInstance, FastifyRequest } from "fastify";
import type { WebSocket } from "ws";
import { bearerToken, callerOfToken, sessionIsLive } from "../auth/accounts";
import type { Services } from "../context";
import { isStoreUnavailable } from "../db/database";
import { ApiError, type Caller, notFound, unauthorized } from "../http";
import { isPlanMember } from "../queries";
import { tooMany } from "../rate-limit";
import { planAccessTopic, sessionTopic, topicOf } from "./bus";

/** How long a socket may take to send its token. */
export const LIVE_AUTH_TIMEOUT_MS = 10_000;
/**
 * Sockets of one client address that may wait for their token at once. A
 * page's sockets send it as soon as they open, so a client never needs many;
 * without a cap one client could hold any number open for the timeout.
 */
export const LIVE_WAITING_PER_CLIENT = 20;

interface LiveRequest {
  caller?: Caller;
  channel?: string;
  /** Gives back the socket's place among its client's waiting sockets. */
  stopWaiting?: () => void;
}

interface Watcher {
  socket: WebSocket;
  channel: string;
  /** Set once the socket is authorised. */
  caller: Caller | null;
  stops: Array<() => void>;
}

export interface LiveSockets {
  /** Closes the sockets of a channel (every socket when none is given). */
  drop(channel?: string): number;
}

const planOf = (channel: string) => (channel.startsWith("plans/") ? channel.slice(6) : null);

export function registerLiveRoutes(app: FastifyInstance, s: Services): LiveSockets {
  const open = new Set<Watcher>();
  const waiting = new Map<string, number>();

  /** Takes a place among the client's waiting sockets (429 when none is left); answers its release. */
  const startWaiting = (client: string): (() => void) => {
    const count = waiting.get(client) ?? 0;
    if (count >= LIVE_WAITING_PER_CLIENT) throw tooMany("Too many live connections from here are waiting to sign in. Try again in a moment.");
    waiting.set(client, count + 1);
    let held = true;
    return () => {
      if (!held) return;
      held = false;
      const left = (waiting.get(client) ?? 1) - 1;
      if (left > 0) waiting.set(client, left);
      else waiting.delete(client);
    };
  };

  const send = (w: Watcher, message: Record<string, unknown>) => {
    if (w.socket.readyState === w.socket.OPEN) w.socket.send(JSON.stringify(message));
  };

  /** Whether the caller may watch the channel: 401 or 404 as the reason it may not. */
  const admit = async (caller: Caller | null, channel: string): Promise<void> => {
    if (!caller) throw unauthorized();
    const planId = planOf(channel);
    if (planId !== null && !(await isPlanMember(s.db, planId, caller.user.id))) throw notFound("That plan");
  };

  const end = (w: Watcher, code: number, reason: string) => {
    for (const stop of w.stops.splice(0)) stop();
    if (w.socket.readyState === w.socket.OPEN || w.socket.readyState === w.socket.CONNECTING) w.socket.close(code, reason);
  };
  const refuse = (w: Watcher, err: unknown) => {
    if (err instanceof ApiError && err.status === 404) end(w, LIVE_CLOSE.notFound, "Not found");
    else if (err instanceof ApiError && err.status === 401) end(w, LIVE_CLOSE.unauthorized, "Sign in to continue");
    else if (isStoreUnavailable(err)) end(w, 1013, "Try again later");
    else end(w, 1011, "Server error");
  };

  const attach = (w: Watcher, caller: Caller) => {
    w.caller = caller;
    const planId = planOf(w.channel);
    w.stops.push(
      s.live.subscribe(topicOf(w.channel, caller.user.id), (event) => send(w, event)),
      s.live.subscribe(sessionTopic(caller.sessionId), () => end(w, LIVE_CLOSE.unauthorized, "Signed out")),
    );
    if (planId !== null) {
      w.stops.push(
        s.live.subscribe(planAccessTopic(planId), (event) => {
          if (event.type === "deleted" || event.userId === caller.user.id) end(w, LIVE_CLOSE.notFound, "Not found");
        }),
      );
    }
    send(w, { type: LIVE_READY });
    if (s.live.paused) send(w, { type: LIVE_PAUSED });
  };

  // Events from other instances resume: whatever was missed may include a
  // revocation, so every socket's right is checked again before it is told.
  const stopPauses = s.live.onPause((paused) => {
    const watchers = [...open].filter((w) => w.caller !== null);
    if (paused) {
      for (const w of watchers) send(w, { type: LIVE_PAUSED });
      return;
    }
    for (const w of watchers) {
      const caller = w.caller!;
      admitAgain(caller, w.channel).then(
        () => send(w, { type: LIVE_RESUMED }),
        (err: unknown) => (err instanceof ApiError ? refuse(w, err) : end(w, 1013, "Try again later")),
      );
    }
  });
  app.addHook("onClose", async () => stopPauses());

  /** `admit` for a socket already open: its session must still be live. */
  const admitAgain = async (caller: Caller, channel: string): Promise<void> => {
    await admit((await sessionIsLive(s, caller.sessionId)) ? caller : null, channel);
  };

  app.get(
    `${LIVE_PATH_PREFIX}*`,
    {
      websocket: true,
      preValidation: async (request: FastifyRequest) => {
        const channel = liveChannelSchema.safeParse((request.params as { "*": string })["*"]);
        if (!channel.success) throw notFound("That live channel");
        if ((request.query as Record<string, unknown>).token !== undefined) {
          throw new ApiError(400, "invalid_request", "Send the token in the Authorization header or the first message, not in the address.");
        }
        const fields: LiveRequest = { channel: channel.data };
        if (request.headers.authorization !== undefined) {
          const caller = await callerOfToken(s, bearerToken(request));
          await admit(caller, channel.data);
          fields.caller = caller!;
        } else {
          // Counted from here, before anything is awaited, so a burst of
          // upgrades cannot all pass the check; given back once the socket
          // is signed in or gone, however it goes.
          fields.stopWaiting = startWaiting(request.ip);
          request.raw.socket.once("close", fields.stopWaiting);
        }
        Object.assign(request, fields);
      },
    },
    (socket, request) => {
      const { caller, channel, stopWaiting = () => {} } = request as FastifyRequest & LiveRequest;
      if (!channel) {
        socket.close(1011);
        return;
      }
      const w: Watcher = { socket, channel, caller: null, stops: [] };
      open.add(w);
      let state: "waiting" | "checking" | "ready" = caller ? "ready" : "waiting";
      const timer = caller
        ? null
        : setTimeout(() => {
            if (state !== "ready") end(w, LIVE_CLOSE.unauthorized, "No token");
          }, LIVE_AUTH_TIMEOUT_MS);
      socket.on("message", (data, isBinary) => {
        const text = isBinary ? null : data.toString();
        if (state === "ready") {
          if (text === "ping") socket.send("pong");
          return;
        }
        // Anything sent while the token is being checked waits for nothing.
        if (state === "checking") return;
        state = "checking";
        let token: string | null = null;
        try {
          const parsed = liveAuthSchema.safeParse(JSON.parse(text ?? ""));
          if (parsed.success) token = parsed.data.token;
        } catch {
          // not JSON: refused below
        }
        callerOfToken(s, token)
          .then(async (found) => {
            await admit(found, channel);
            if (socket.readyState !== socket.OPEN) return;
            state = "ready";
            if (timer) clearTimeout(timer);
            stopWaiting();
            attach(w, found!);
          })
          .catch((err: unknown) => refuse(w, err));
      });
      socket.on("close", () => {
        stopWaiting();
        if (timer) clearTimeout(timer);
        for (const stop of w.stops.splice(0)) stop();
        open.delete(w);
      });
      if (caller) attach(w, caller);
    },
  );

  return {
    drop(channel) {
      let n = 0;
      for (const w of open) {
        if (channel === undefined || w.channel === channel) {
          w.socket.terminate();
          n++;
        }
      }
      return n;
    },
  };
}
