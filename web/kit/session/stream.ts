// The assistant's streamed requests: a POST answered with a server-sent
// event stream whose "data:" lines carry one JSON event each. Events are
// handed over as they arrive; every way the request can fail ends in an
// `AssistantError` with the text the conversation shows. An abort (the user
// stopped the answer) is passed on as the AbortError it is.

import { AGENT_STREAM_TYPE, type AgentEvent, type AgentRequest, agentEventSchema } from "@quorvane/contract";
import { reachability } from "./api";
import { useConnectivity } from "./connectivity";
import { apiBase } from "../platform/env";

export const ASSISTANT_TEXTS = {
  offline: "The assistant needs an internet connection. Reconnect and try again.",
  unreachable: "Could not reach the assistant.",
  empty: "The assistant returned an empty response.",
  failed: "The assistant failed.",
  requestFailed: (status: number) => `The assistant request failed (${status}).`,
} as const;

export class AssistantError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "AssistantError";
  }
}

const isAbort = (err: unknown) => (err instanceof DOMException || err instanceof Error) && err.name === "AbortError";

function offline(): boolean {
  return (typeof navigator !== "undefined" && navigator.onLine === false) || !useConnectivity.getState().online;
}

function unreachable(): AssistantError {
  reachability.onNetworkFailure();
  return new AssistantError(offline() ? ASSISTANT_TEXTS.offline : ASSISTANT_TEXTS.unreachable);
}

/** Splits the stream into events: blocks separated by a blank line, their "data:" lines joined. */
export class EventStreamParser {
  private buffer = "";
  constructor(private readonly emit: (data: string) => void) {}

  push(text: string): void {
    this.buffer += text.replace(/\r\n?/g, "\n");
    let end: number;
    while ((end = this.buffer.indexOf("\n\n")) >= 0) {
      this.block(this.buffer.slice(0, end));
      this.buffer = this.buffer.slice(end + 2);
    }
  }

  finish(): void {
    if (this.buffer.trim() !== "") this.block(this.buffer);
    this.buffer = "";
  }

  private block(block: string): void {
    const data = block
      .split("\n")
      .filter((line) => line.startsWith("data:"))
      .map((line) => line.slice(5).replace(/^ /, ""));
    if (data.length > 0) this.emit(data.join("\n"));
  }
}

/** An event from one "data:" payload; anything else is skipped. The error text defaults as the app words it. */
export function readEvent(data: string): AgentEvent | null {
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return null;
  }
  const parsed = agentEventSchema.safeParse(value);
  if (!parsed.success) return null;
  const event = parsed.data;
  if (event.type === "error") return { type: "error", message: event.message || ASSISTANT_TEXTS.failed };
  return event;
}

export interface StreamOptions {
  token: string | null;
  signal?: AbortSignal;
  onEvent(event: AgentEvent): void;
}

/** Sends one streamed request; resolves when the stream ends. */
export async function streamAssistant(path: string, body: AgentRequest, options: StreamOptions): Promise<void> {
  if (offline()) throw new AssistantError(ASSISTANT_TEXTS.offline);
  const headers: Record<string, string> = { Accept: AGENT_STREAM_TYPE, "Content-Type": "application/json" };
  if (options.token) headers.Authorization = `Bearer ${options.token}`;
  const sentAt = performance.now();
  let response: Response;
  try {
    response = await fetch(`${apiBase()}${path}`, { method: "POST", headers, body: JSON.stringify(body), signal: options.signal });
  } catch (err) {
    if (isAbort(err)) throw err;
    throw unreachable();
  }
  reachability.onReachable(sentAt);

  const type = response.headers.get("Content-Type") ?? "";
  if (!response.ok || !type.startsWith(AGENT_STREAM_TYPE)) {
    const answer = (await response.json().catch(() => null)) as { error?: { message?: unknown } } | null;
    const message = answer?.error?.message;
    throw new AssistantError(typeof message === "string" && message !== "" ? message : ASSISTANT_TEXTS.requestFailed(response.status));
  }
  if (!response.body) throw new AssistantError(ASSISTANT_TEXTS.empty);

  // An answer is its events: a body without a single one (empty, or not an
  // event stream at all whatever its type says) is no answer.
  let received = false;
  const parser = new EventStreamParser((data) => {
    const event = readEvent(data);
    if (!event) return;
    received = true;
    options.onEvent(event);
  });
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      parser.push(decoder.decode(value, { stream: true }));
    }
  } catch (err) {
    if (isAbort(err) || options.signal?.aborted) throw err;
    throw unreachable();
  }
  parser.push(decoder.decode());
  parser.finish();
  if (!received) throw new AssistantError(ASSISTANT_TEXTS.empty);
}
