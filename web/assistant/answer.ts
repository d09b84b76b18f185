// One answer of the agent, streamed into a conversation: the events change
// the messages as they arrive (each message an event makes named after the
// turn and the event, as the service names it when it saves the turn), a
// failure ends the answer with its text, a stream that ends without its
// "done" marks the answer cut, and stopping aborts the stream and marks the
// answer stopped.

import { type AgentRequest, turnEndId, turnMessageId } from "@quorvane/contract";
import { applyEvent, cutAnswer, failAnswer, type Message, stopAnswer } from "./conversation";
import { AssistantError, streamAssistant } from "../kit/session/stream";

export interface AnswerRun {
  path: string;
  request: AgentRequest & { turnId: string };
  token: string | null;
  signal: AbortSignal;
  /** The conversation with the user's new message. */
  messages: Message[];
  publish(messages: Message[]): void;
  onTitle?(name: string): void;
}

export async function runAnswer(run: AnswerRun): Promise<Message[]> {
  const { turnId } = run.request;
  let messages = run.messages;
  let index = 0;
  let ended = false;
  const publish = (next: Message[]) => {
    messages = next;
    run.publish(next);
  };
  try {
    await streamAssistant(run.path, run.request, {
      token: run.token,
      signal: run.signal,
      onEvent(event) {
        if (event.type === "title" && event.name.trim() !== "") run.onTitle?.(event.name);
        if (event.type === "done" || event.type === "error") ended = true;
        publish(applyEvent(messages, event, turnMessageId(turnId, index++)));
      },
    });
    if (!ended) publish(cutAnswer(messages, turnEndId(turnId)));
  } catch (err) {
    if (run.signal.aborted) publish(stopAnswer(messages, turnEndId(turnId)));
    else publish(failAnswer(messages, err instanceof AssistantError ? err.message : "The assistant failed.", turnEndId(turnId)));
  }
  return messages;
}
