// A conversation as a list of messages. How the events of a streamed answer
// change it is the contract's (the service saves each turn from the same
// events); here is what only the app needs: whether a chat takes another
// question, and the part of it a request carries.

import {
  CHAT_MESSAGE_MAX,
  CHAT_MESSAGES_MAX,
  CHAT_SAVE_MAX_CHARS,
  type ChatMessage,
  HISTORY_MAX_CHARS,
  messagesChars,
  TURN_MAX_CHARS,
  TURN_MAX_MESSAGES,
} from "@quorvane/contract";

export { applyEvent, cutAnswer, failAnswer, normaliseMessages, splitAnswerError, stopAnswer, STOPPED_TEXT } from "@quorvane/contract";

export type Message = ChatMessage;

export const CHAT_FULL_TEXT = "This chat is full. Start a new chat to go on.";

/**
 * Whether one more question and its answer might no longer fit in what a
 * chat can save: such a chat takes no more questions, rather than lose
 * what it already holds.
 */
export function chatIsFull(messages: readonly Message[]): boolean {
  return messages.length + TURN_MAX_MESSAGES > CHAT_MESSAGES_MAX || messagesChars(messages) + TURN_MAX_CHARS > CHAT_SAVE_MAX_CHARS;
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
