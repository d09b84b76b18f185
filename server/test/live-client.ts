// A live socket as a test drives it.

import WebSocket from "ws";
import type { Running } from "./service";

export function wsUrl(s: Running, channel: string) {
  return `${s.url.replace("http", "ws")}/api/live/${channel}`;
}

export interface Live {
  socket?: WebSocket;
  /** The HTTP status that refused the upgrade. */
  refused?: number;
  /** The close code of a socket the service ended before it was ready. */
  closedWith?: number;
  messages: string[];
  /** Resolves with the close code once the socket is closed. */
  closed: Promise<number>;
}

/**
 * Opens a socket and hands it the token, in its first message or (`header`)
 * the upgrade's Authorization header; resolves once the service says "ready",
 * or with how it refused. The "ready" message is not kept in `messages`.
 */
export function connect(url: string, token: string | null, how: "message" | "header" = "message"): Promise<Live> {
  return new Promise((resolve) => {
    const socket = new WebSocket(url, how === "header" && token ? { headers: { authorization: `Bearer ${token}` } } : {});
    const messages: string[] = [];
    let ready = false;
    const closed = new Promise<number>((done) => socket.on("close", (code) => done(code)));
    socket.on("message", (data) => {
      const text = String(data);
      if (!ready && text === JSON.stringify({ type: "ready" })) {
        ready = true;
        resolve({ socket, messages, closed });
      } else messages.push(text);
    });
    socket.on("open", () => {
      if (how === "message" && token !== null) socket.send(JSON.stringify({ type: "auth", token }));
    });
    void closed.then((code) => {
      if (!ready) resolve({ closedWith: code, messages, closed });
    });
    socket.on("unexpected-response", (_req, res) => resolve({ refused: res.statusCode, messages, closed }));
    socket.on("error", () => {});
  });
}
export function until(done: () => boolean): Promise<void> {
  return new Promise((resolve) => {
    const check = () => (done() ? resolve() : setTimeout(check, 10));
    check();
  });
}

export function next(messages: string[], count: number): Promise<string[]> {
  return until(() => messages.length >= count).then(() => messages.slice(0, count));
}
