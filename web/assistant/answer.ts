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
  /**
   * Changes the conversation (which holds the user's new message): always
   * its latest state, so that what the user does while the answer streams
   * (a card's plan recorded, a variation applied) is kept.
   */
  edit(change: (messages: Message[]) => Message[]): void;
  onTitle?(name: string): void;
}

export async function runAnswer(run: AnswerRun): Promise<void> {
  const { turnId } = run.request;
  let index = 0;
  let ended = false;
  try {
    await streamAssistant(run.path, run.request, {
      token: run.token,
      signal: run.signal,
      onEvent(event) {
        if (event.type === "title" && event.name.trim() !== "") run.onTitle?.(event.name);
        if (event.type === "done" || event.type === "error") ended = true;
        const id = turnMessageId(turnId, index++);
        run.edit((m) => applyEvent(m, event, id));
      },
    });
    if (!ended) run.edit((m) => cutAnswer(m, turnEndId(turnId)));
  } catch (err) {
    if (run.signal.aborted) run.edit((m) => stopAnswer(m, turnEndId(turnId)));
    else run.edit((m) => failAnswer(m, err instanceof AssistantError ? err.message : "The assistant failed.", turnEndId(turnId)));
  }
}
