// Live events by topic. With the embedded database one process is the whole
// service and events stay in it; with PostgreSQL every instance LISTENs on
// one channel and publishing is also a NOTIFY, so a socket on any instance
// hears an event raised on any other.
//
// The listening connection is lost whenever the database restarts or the
// network between them breaks. The bus then says it is paused, tries again
// with a growing, jittered wait for as long as the service runs, and says it
// is back once it LISTENs again; what was published meanwhile was not heard,
// so whoever listens must fetch it afresh (the live routes tell the pages).

import { randomUUID } from "node:crypto";
import { EventEmitter } from "node:events";
import pg from "pg";

export type LiveListener = (event: Record<string, unknown>) => void;

export interface LiveBus {
  publish(topic: string, event: Record<string, unknown>): void;
  subscribe(topic: string, listener: LiveListener): () => void;
  /** True while events published by other instances may go unheard. */
  readonly paused: boolean;
  /** Hears `true` when delivery pauses and `false` when it is back. */
  onPause(listener: (paused: boolean) => void): () => void;
  close(): Promise<void>;
}

const PG_CHANNEL = "qv_live";

function emitterBus(): { bus: EventEmitter; subscribe: LiveBus["subscribe"] } {
  const bus = new EventEmitter();
  bus.setMaxListeners(0);
  return {
    bus,
    subscribe(topic, listener) {
      bus.on(topic, listener);
      return () => bus.off(topic, listener);
    },
  };
}

export function localBus(): LiveBus {
  const { bus, subscribe } = emitterBus();
  return {
    publish: (topic, event) => void bus.emit(topic, event),
    subscribe,
    paused: false,
    onPause: () => () => {},
    close: async () => void bus.removeAllListeners(),
  };
}

export interface Backoff {
  /** The first wait after the connection is lost, before the random factor. */
  firstMs: number;
  /** The longest wait between two tries. */
  maxMs: number;
}

export const LISTEN_BACKOFF: Backoff = { firstMs: 250, maxMs: 10_000 };

export async function postgresBus(connectionString: string, onError: (err: Error) => void, backoff: Backoff = LISTEN_BACKOFF): Promise<LiveBus> {
  const { bus, subscribe } = emitterBus();
  const pauses = new EventEmitter();
  pauses.setMaxListeners(0);
  // Notes carry their instance, so an instance skips the echo of what it
  // already handed to its own sockets.
  const instance = randomUUID();
  let closed = false;
  let paused = false;
  let listener: pg.Client | null = null;
  let retry: NodeJS.Timeout | null = null;
  let failures = 0;

  const setPaused = (next: boolean) => {
    if (paused === next) return;
    paused = next;
    pauses.emit("change", next);
  };

  const deliver = (note: pg.Notification) => {
    if (note.channel !== PG_CHANNEL || !note.payload) return;
    try {
      const { from, topic, event } = JSON.parse(note.payload) as { from?: string; topic: string; event: Record<string, unknown> };
      if (from !== instance) bus.emit(topic, event);
    } catch (err) {
      onError(err as Error);
    }
  };

  const lost = (client: pg.Client) => {
    if (closed || listener !== client) return;
    listener = null;
    client.end().catch(() => {});
    setPaused(true);
    scheduleRetry();
  };

  const connect = async (): Promise<pg.Client> => {
    const client = new pg.Client({ connectionString, keepAlive: true, connectionTimeoutMillis: 10_000 });
    client.on("notification", deliver);
    client.on("error", (err) => {
      onError(err);
      lost(client);
    });
    client.on("end", () => lost(client));
    try {
      await client.connect();
      await client.query(`LISTEN ${PG_CHANNEL}`);
    } catch (err) {
      client.end().catch(() => {});
      throw err;
    }
    return client;
  };

  const scheduleRetry = () => {
    if (closed || retry !== null) return;
    const wait = Math.min(backoff.firstMs * 2 ** failures, backoff.maxMs) * (0.5 + Math.random());
    failures += 1;
    retry = setTimeout(() => {
      retry = null;
      connect().then(
        (client) => {
          if (closed) {
            client.end().catch(() => {});
            return;
          }
          listener = client;
          failures = 0;
          setPaused(false);
        },
        (err: Error) => {
          onError(err);
          scheduleRetry();
        },
      );
    }, wait);
    retry.unref();
  };

  listener = await connect();

  const publisher = new pg.Pool({ connectionString, max: 2 });
  publisher.on("error", onError);
  return {
    publish(topic, event) {
      // This instance's own sockets hear it at once, even while the
      // listening connection is being re-made.
      bus.emit(topic, event);
      publisher
        .query("select pg_notify($1, $2)", [PG_CHANNEL, JSON.stringify({ from: instance, topic, event })])
        .catch(onError);
    },
    subscribe,
    get paused() {
      return paused;
    },
    onPause(hear) {
      pauses.on("change", hear);
      return () => pauses.off("change", hear);
    },
    async close() {
      closed = true;
      if (retry !== null) clearTimeout(retry);
      bus.removeAllListeners();
      pauses.removeAllListeners();
      const client = listener;
      listener = null;
      await client?.end().catch(() => {});
      await publisher.end().catch(() => {});
    },
  };
}

/** The topic a user's channel maps to: plans are shared, notifications are the user's own. */
export function topicOf(channel: string, userId: string): string {
  return channel === "notifications" ? `users/${userId}/notifications` : channel;
}

// Who may keep listening. These topics are no channel a client can name;
// the live routes close the sockets they concern.

export const sessionTopic = (sessionId: string) => `access/sessions/${sessionId}`;
export const planAccessTopic = (planId: string) => `access/plans/${planId}`;

/** Closes the live sockets, and ends the streams, of sessions that were revoked. */
export function sessionsEnded(live: LiveBus, sessionIds: readonly string[]): void {
  for (const id of sessionIds) live.publish(sessionTopic(id), { type: "revoked" });
}

/**
 * Calls `end` once the session ends (signed out, a new password, a reset, a
 * deleted account), on whichever instance it ended. Events may have gone
 * unheard while the bus was paused, so when it resumes `stillLive` is asked.
 * Answers the unsubscription.
 */
export function whenSessionEnds(live: LiveBus, sessionId: string, stillLive: () => Promise<boolean>, end: () => void): () => void {
  const stops = [
    live.subscribe(sessionTopic(sessionId), () => end()),
    live.onPause((paused) => {
      if (!paused) stillLive().then((yes) => yes || end(), () => {});
    }),
  ];
  return () => {
    for (const stop of stops) stop();
  };
}

/** Closes a removed member's sockets on a plan, or everyone's when the plan is gone (no user). */
export function planAccessEnded(live: LiveBus, planId: string, userId: string | null): void {
  live.publish(planAccessTopic(planId), userId === null ? { type: "deleted" } : { type: "removed", userId });
}
