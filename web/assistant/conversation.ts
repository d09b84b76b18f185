// A conversation as a list of messages, and how the events of a streamed
// answer change it. Every function answers a new list; nothing is changed
// in place, so a store can hand the lists to React as they are.

import type { AgentEvent, ChatMessage } from "@quorvane/contract";
import { cardTypeOf } from "./tools";

export type Message = ChatMessage;

export const STOPPED_TEXT = "Stopped";

const ERROR_PARAGRAPH = /(?:^|\n\n)\*Error: ([^\n]*)\*\s*$/;

/** An answer's text and, when it ends with a paragraph "*Error: …*", that error apart. */
export function splitAnswerError(content: string): { text: string; error: string | null } {
  const match = ERROR_PARAGRAPH.exec(content);
  if (!match) return { text: content, error: null };
  return { text: content.slice(0, match.index), error: match[1]! };
}

/** The answer's error kept in its text, so a saved conversation shows it again. */
function withError(content: string, message: string): string {
  return `${content}${content === "" ? "" : "\n\n"}*Error: ${message}*`;
}

const last = (messages: readonly Message[]) => messages[messages.length - 1];

/** Adds to the answer being written: the last message when it is the assistant's, else a new one. */
function extendAnswer(messages: readonly Message[], edit: (content: string) => string): Message[] {
  const tail = last(messages);
  if (tail?.role === "assistant") return [...messages.slice(0, -1), { ...tail, content: edit(tail.content) }];
  return [...messages, { role: "assistant", content: edit("") }];
}

function toolError(data: unknown): string | null {
  const error = data && typeof data === "object" && !Array.isArray(data) ? (data as { error?: unknown }).error : undefined;
  return typeof error === "string" && error !== "" ? error : null;
}

export function applyEvent(messages: readonly Message[], event: AgentEvent): Message[] {
  switch (event.type) {
    case "text":
      return extendAnswer(messages, (c) => c + event.delta);
    case "tool_call":
      return [...messages, { role: "tool", content: "", toolId: event.id, name: event.name, status: "running" }];
    case "tool_result": {
      let index = messages.findIndex((m) => m.role === "tool" && m.toolId === event.id);
      if (index < 0) {
        // A result without a known call id completes the latest running call of its tool.
        for (let i = messages.length - 1; i >= 0 && index < 0; i--) {
          const m = messages[i]!;
          if (m.role === "tool" && m.name === event.name && m.status === "running") index = i;
        }
      }
      const error = toolError(event.data);
      const done: Message = error
        ? { role: "tool", content: error, toolId: event.id, name: event.name, status: "error" }
        : { role: "tool", content: "", toolId: event.id, name: event.name, status: "done", card: { type: cardTypeOf(event.name), data: event.data ?? null } };
      return index < 0 ? [...messages, done] : messages.map((m, i) => (i === index ? done : m));
    }
    case "error":
      return failAnswer(messages, event.message ?? "");
    case "title":
    case "done":
      return [...messages];
  }
}

/** Ends the answer with an error; tools still running are left as they are until the answer is stopped. */
export function failAnswer(messages: readonly Message[], message: string): Message[] {
  return extendAnswer(messages, (c) => withError(c, message));
}

/** The user stopped the answer: it is marked stopped and every running tool fails with "Stopped". */
export function stopAnswer(messages: readonly Message[]): Message[] {
  const out = messages.map((m) => (m.role === "tool" && m.status === "running" ? { ...m, status: "error" as const, content: STOPPED_TEXT } : m));
  const tail = last(out);
  if (tail?.role === "assistant") out[out.length - 1] = { ...tail, stopped: true };
  return out;
}

/** The conversation as the agent reads it. */
export function historyOf(messages: readonly Message[]) {
  return messages.map((m) => ({
    role: m.role,
    content: m.content,
    ...(m.name !== undefined ? { name: m.name } : {}),
    ...(m.card !== undefined ? { card: m.card } : {}),
  }));
}
