// One answer of the agent, streamed into a conversation: the events change
// the messages as they arrive, a failure ends the answer with its text, and
// stopping aborts the stream and marks the answer stopped.

import type { AgentRequest } from "@quorvane/contract";
import { applyEvent, failAnswer, type Message, stopAnswer } from "./conversation";
import { AssistantError, streamAssistant } from "../kit/session/stream";

export interface AnswerRun {
  path: string;
  request: AgentRequest;
  token: string | null;
  signal: AbortSignal;
  /** The conversation with the user's new message. */
  messages: Message[];
  publish(messages: Message[]): void;
  onTitle?(name: string): void;
}

export async function runAnswer(run: AnswerRun): Promise<Message[]> {
  let messages = run.messages;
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
        publish(applyEvent(messages, event));
      },
    });
  } catch (err) {
    if (run.signal.aborted) publish(stopAnswer(messages));
    else publish(failAnswer(messages, err instanceof AssistantError ? err.message : "The assistant failed."));
  }
  return messages;
}
