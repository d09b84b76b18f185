// Live events by topic. With the embedded database one process is the whole
// service and events stay in it; with PostgreSQL every instance LISTENs on
// one channel and publishing is a NOTIFY, so a socket on any instance hears
// an event raised on any other.

import { EventEmitter } from "node:events";
import pg from "pg";

export type LiveListener = (event: Record<string, unknown>) => void;

export interface LiveBus {
  publish(topic: string, event: Record<string, unknown>): void;
  subscribe(topic: string, listener: LiveListener): () => void;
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
    close: async () => void bus.removeAllListeners(),
  };
}

export async function postgresBus(connectionString: string, onError: (err: Error) => void): Promise<LiveBus> {
  const { bus, subscribe } = emitterBus();
  let closed = false;
  let listener: pg.Client | null = null;

  const deliver = (note: pg.Notification) => {
    if (note.channel !== PG_CHANNEL || !note.payload) return;
    try {
      const { topic, event } = JSON.parse(note.payload) as { topic: string; event: Record<string, unknown> };
      bus.emit(topic, event);
    } catch (err) {
      onError(err as Error);
    }
  };
  // One connection LISTENs; when it is lost (a database restart) a new one
  // takes over after a pause, so the instance keeps hearing the others.
  const listen = async (): Promise<void> => {
    const client = new pg.Client({ connectionString });
    client.on("notification", deliver);
    client.on("error", onError);
    client.on("end", () => {
      if (closed || listener !== client) return;
      listener = null;
      setTimeout(() => void listen().catch(onError), 1000).unref();
    });
    await client.connect();
    await client.query(`LISTEN ${PG_CHANNEL}`);
    listener = client;
  };
  await listen();

  const publisher = new pg.Pool({ connectionString, max: 2 });
  publisher.on("error", onError);
  return {
    publish(topic, event) {
      publisher.query("select pg_notify($1, $2)", [PG_CHANNEL, JSON.stringify({ topic, event })]).catch(onError);
    },
    subscribe,
    async close() {
      closed = true;
      bus.removeAllListeners();
      await listener?.end().catch(() => {});
      await publisher.end().catch(() => {});
    },
  };
}

/** The topic a user's channel maps to: plans are shared, notifications are the user's own. */
export function topicOf(channel: string, userId: string): string {
  return channel === "notifications" ? `users/${userId}/notifications` : channel;
}
