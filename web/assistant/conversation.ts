// A conversation as a list of messages, and how the events of a streamed
// answer change it. Every function answers a new list; nothing is changed
// in place, so a store can hand the lists to React as they are.

import {
  type AgentEvent,
  ANSWER_MAX_CHARS,
  CHAT_MESSAGE_MAX,
  CHAT_MESSAGES_MAX,
  CHAT_SAVE_MAX_CHARS,
  type ChatMessage,
  HISTORY_MAX_CHARS,
  messagesChars,
  TURN_MAX_CHARS,
  TURN_MAX_MESSAGES,
} from "@quorvane/contract";
import { cardTypeOf } from "./tools";

export type Message = ChatMessage;

export const STOPPED_TEXT = "Stopped";
export const CHAT_FULL_TEXT = "This chat is full. Start a new chat to go on.";

/**
 * Whether one more question and its answer might no longer fit in what a
 * chat can save: such a chat takes no more questions, rather than lose
 * what it already holds.
 */
export function chatIsFull(messages: readonly Message[]): boolean {
  return messages.length + TURN_MAX_MESSAGES > CHAT_MESSAGES_MAX || messagesChars(messages) + TURN_MAX_CHARS > CHAT_SAVE_MAX_CHARS;
}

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
  return typeof error === "string" && error !== "" ? error.slice(0, 2000) : null;
}

/** The latest running call that `test` accepts, or -1: a finished call is never taken over. */
function runningCall(messages: readonly Message[], test: (m: Message) => boolean): number {
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i]!;
    if (m.role === "tool" && m.status === "running" && test(m)) return i;
  }
  return -1;
}

export function applyEvent(messages: readonly Message[], event: AgentEvent): Message[] {
  switch (event.type) {
    case "text":
      // What a saved message can hold; the service stops an answer there itself.
      return extendAnswer(messages, (c) => (c + event.delta).slice(0, ANSWER_MAX_CHARS));
    case "tool_call":
      return [...messages, { role: "tool", content: "", toolId: event.id, name: event.name, status: "running" }];
    case "tool_result": {
      // A result completes its own call, which is still running. An id the
      // conversation does not know completes the latest running call of its tool.
      let index = runningCall(messages, (m) => m.toolId === event.id);
      if (index < 0 && !messages.some((m) => m.role === "tool" && m.toolId === event.id)) index = runningCall(messages, (m) => m.name === event.name);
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

/**
 * The user stopped the answer: it is marked stopped (an answer stopped
 * before its first word too) and every running tool fails with "Stopped".
 */
export function stopAnswer(messages: readonly Message[]): Message[] {
  const out = messages.map((m) => (m.role === "tool" && m.status === "running" ? { ...m, status: "error" as const, content: STOPPED_TEXT } : m));
  const tail = last(out);
  if (tail?.role === "assistant") out[out.length - 1] = { ...tail, stopped: true };
  else out.push({ role: "assistant", content: "", stopped: true });
  return out;
}

/**
 * The conversation as the agent reads it: the latest messages that fit in
 * what a request carries (the chat keeps the whole conversation).
 */
export function historyOf(messages: readonly Message[]) {
  const entries = messages.map((m) => ({
    role: m.role,
    content: m.content.slice(0, CHAT_MESSAGE_MAX),
    ...(m.name !== undefined ? { name: m.name } : {}),
    ...(m.card !== undefined ? { card: m.card } : {}),
  }));
  let room = HISTORY_MAX_CHARS;
  let first = entries.length;
  while (first > 0) {
    const size = messagesChars([entries[first - 1]]);
    if (size > room) break;
    room -= size;
    first--;
  }
  return entries.slice(first);
}
