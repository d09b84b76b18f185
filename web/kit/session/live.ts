// Live updates from the account back end: one WebSocket per channel
// ("notifications", or "plans/{id}") at {api base}/api/live/{channel}. The
// bearer token goes in the socket's first message, never in its address
// (which the web view prints in console errors). The service answers "ready"
// once it accepted the token; from then on the socket says "ping" every 30 s
// and ignores the "pong", and every other text is one JSON event for the
// channel's handler. A closed socket comes back after an exponential, jittered
// wait; every ready socket after the first calls the reconnect handler, so a
// screen can fetch what it missed.
//
// The service says "livePaused" while it may miss events and "liveResumed"
// when they flow again: the pause handler hears both (a screen shows that
// its live updates are paused), and a resume also calls the reconnect handler.

import {
  LIVE_PATH_PREFIX,
  LIVE_PAUSED,
  LIVE_READY,
  LIVE_RESUMED,
  type LiveAuth,
  type LiveChannel,
  type LiveEvent,
} from "@quorvane/contract";
import { apiBase } from "../platform/env";

export const LIVE_PING_MS = 30_000;
export const LIVE_MAX_BACKOFF_MS = 30_000;

/** The wait before reconnect attempt `attempt` (0-based), before the random factor. */
export function reconnectBaseMs(attempt: number): number {
  return Math.min(1_000 * 2 ** attempt, LIVE_MAX_BACKOFF_MS);
}

/** The socket address of a channel; `base` empty means the page's own origin. */
export function liveUrl(channel: LiveChannel, base: string = apiBase(), origin: string = location.origin): string {
  const http = base || origin;
  const ws = http.replace(/^http(s?):/i, (_, s: string) => `ws${s}:`);
  const path = channel.split("/").map(encodeURIComponent).join("/");
  return `${ws}${LIVE_PATH_PREFIX}${path}`;
}

export interface LiveOptions {
  token: string;
  onEvent(event: LiveEvent): void;
  /** Called on every ready socket after the first, and when paused events resume. */
  onReconnect?(): void;
  /** Called with true when the service pauses live updates and false when they resume. */
  onPause?(paused: boolean): void;
  /** For tests: the random factor's source, [0, 1). */
  random?: () => number;
}

export interface LiveConnection {
  /** Stops the timers and the socket for good. */
  close(): void;
}

export function openLiveChannel(channel: LiveChannel, options: LiveOptions): LiveConnection {
  const random = options.random ?? Math.random;
  let socket: WebSocket | null = null;
  let ping: ReturnType<typeof setInterval> | null = null;
  let retry: ReturnType<typeof setTimeout> | null = null;
  let attempt = 0;
  let opened = false;
  let closed = false;
  let paused = false;

  const stopPing = () => {
    if (ping !== null) clearInterval(ping);
    ping = null;
  };

  const connect = () => {
    retry = null;
    if (closed) return;
    let ws: WebSocket;
    try {
      ws = new WebSocket(liveUrl(channel));
    } catch {
      scheduleReconnect();
      return;
    }
    socket = ws;
    ws.onopen = () => {
      if (closed || socket !== ws) return;
      const auth: LiveAuth = { type: "auth", token: options.token };
      ws.send(JSON.stringify(auth));
    };
    ws.onmessage = (message: MessageEvent) => {
      if (closed || socket !== ws || typeof message.data !== "string") return;
      if (message.data === "pong") return;
      let event: unknown;
      try {
        event = JSON.parse(message.data);
      } catch {
        return; // not JSON: dropped
      }
      if (!event || typeof event !== "object" || Array.isArray(event)) return;
      const type = (event as { type?: unknown }).type;
      if (type === LIVE_READY) return ready(ws);
      if (type === LIVE_PAUSED) return setPaused(true);
      if (type === LIVE_RESUMED) {
        setPaused(false);
        options.onReconnect?.();
        return;
      }
      options.onEvent(event as LiveEvent);
    };
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = null;
      stopPing();
      // A new socket says again whether updates are paused.
      setPaused(false);
      scheduleReconnect();
    };
  };

  const ready = (ws: WebSocket) => {
    attempt = 0;
    stopPing();
    ping = setInterval(() => {
      if (ws.readyState === WebSocket.OPEN) ws.send("ping");
    }, LIVE_PING_MS);
    if (opened) options.onReconnect?.();
    opened = true;
  };

  const setPaused = (next: boolean) => {
    if (paused === next) return;
    paused = next;
    options.onPause?.(next);
  };

  const scheduleReconnect = () => {
    if (closed || retry !== null) return;
    const wait = reconnectBaseMs(attempt) * (0.5 + random());
    attempt += 1;
    retry = setTimeout(connect, wait);
  };

  connect();

  return {
    close() {
      if (closed) return;
      closed = true;
      stopPing();
      if (retry !== null) clearTimeout(retry);
      retry = null;
      const ws = socket;
      socket = null;
      if (ws) {
        ws.onopen = ws.onmessage = ws.onclose = null;
        try {
          ws.close();
        } catch {
          // closing a socket that never opened
        }
      }
    },
  };
}
