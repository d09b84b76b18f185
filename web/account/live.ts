// Live updates from the account back end: one WebSocket per channel
// ("notifications", or "plans/{id}") at {api base}/api/live/{channel}?token=…
// The socket says "ping" every 30 s and ignores the "pong"; every other text
// is one JSON event for the channel's handler. A closed socket comes back
// after an exponential, jittered wait; every open after the first calls the
// reconnect handler, so a screen can fetch what it missed.
//
// The socket's URL carries the bearer token: it is never logged or shown.

import { LIVE_PATH_PREFIX, type LiveChannel, type LiveEvent } from "@quorvane/contract";
import { apiBase } from "../app/env";

export const LIVE_PING_MS = 30_000;
export const LIVE_MAX_BACKOFF_MS = 30_000;

/** The wait before reconnect attempt `attempt` (0-based), before the random factor. */
export function reconnectBaseMs(attempt: number): number {
  return Math.min(1_000 * 2 ** attempt, LIVE_MAX_BACKOFF_MS);
}

/** The socket address of a channel; `base` empty means the page's own origin. */
export function liveUrl(channel: LiveChannel, token: string, base: string = apiBase(), origin: string = location.origin): string {
  const http = base || origin;
  const ws = http.replace(/^http(s?):/i, (_, s: string) => `ws${s}:`);
  const path = channel.split("/").map(encodeURIComponent).join("/");
  return `${ws}${LIVE_PATH_PREFIX}${path}?token=${encodeURIComponent(token)}`;
}

export interface LiveOptions {
  token: string;
  onEvent(event: LiveEvent): void;
  /** Called on every successful open after the first. */
  onReconnect?(): void;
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

  const stopPing = () => {
    if (ping !== null) clearInterval(ping);
    ping = null;
  };

  const connect = () => {
    retry = null;
    if (closed) return;
    let ws: WebSocket;
    try {
      ws = new WebSocket(liveUrl(channel, options.token));
    } catch {
      scheduleReconnect();
      return;
    }
    socket = ws;
    ws.onopen = () => {
      if (closed || socket !== ws) return;
      attempt = 0;
      stopPing();
      ping = setInterval(() => {
        if (ws.readyState === WebSocket.OPEN) ws.send("ping");
      }, LIVE_PING_MS);
      if (opened) options.onReconnect?.();
      opened = true;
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
      if (event && typeof event === "object" && !Array.isArray(event)) options.onEvent(event as LiveEvent);
    };
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = null;
      stopPing();
      scheduleReconnect();
    };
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
