// The agent's loop: one streamed completion after another, the tool calls of
// each run by the service and handed back, until the model answers without
// calling a tool (or the round limit is reached). Its output is the app's
// event vocabulary: "text", "tool_call", "tool_result", then "done" or
// "error".

import { randomUUID } from "node:crypto";
import { type AgentEvent, ANSWER_MAX_CHARS, ANSWER_MAX_TOOL_CALLS, TOOL_RESULT_MAX_CHARS } from "@quorvane/contract";
import { type ProviderConfig, ProviderCut, ProviderError, type ProviderMessage, type ProviderToolCall, streamTurn } from "./provider";
import { runTool, type ToolContext, toolSpecs } from "./tools";

export interface AgentInput {
  message: string;
  history: Array<{ role: "user" | "assistant" | "tool"; content: string; name?: string; card?: { type: string; data?: unknown } }>;
  agentKind?: "planner" | "postdive";
  planContext?: string;
}

const MAX_ROUNDS = 6;
const TOOL_RESULT_CHARS = 8000;

const BASE_PROMPT =
  "You are the assistant of Quorvane, a dive planner for technical divers. Answer in British English with metric units. " +
  "Use the tools for every number you give about a plan or a gas; never invent decompression figures. " +
  "Safety first: a diver who reports symptoms of decompression sickness is told to breathe oxygen and contact emergency services or a diving emergency hotline.";

const KIND_PROMPTS: Record<string, string> = {
  planner: "The diver is looking at the plan below in the planner. Use run_plan_variation to answer what-if questions about it.",
  postdive: "You are debriefing a dive the diver has just made, from the context they send.",
};

export function providerMessages(input: AgentInput): ProviderMessage[] {
  let system = BASE_PROMPT;
  if (input.agentKind) system += `\n\n${KIND_PROMPTS[input.agentKind]}`;
  if (input.planContext) system += `\n\n${input.planContext}`;
  const messages: ProviderMessage[] = [{ role: "system", content: system }];
  for (const h of input.history) {
    if (h.role === "tool") {
      // Earlier tool results go back as plain notes: their calls are not part of the history.
      const data = h.card ? JSON.stringify(h.card.data ?? null).slice(0, TOOL_RESULT_CHARS) : "";
      messages.push({ role: "assistant", content: `(Result of ${h.name ?? "a tool"}: ${data})` });
    } else if (h.content.trim() !== "") {
      messages.push({ role: h.role, content: h.content });
    }
  }
  messages.push({ role: "user", content: input.message });
  return messages;
}

/**
 * A tool call's id: made here, never the provider's (which may repeat from
 * one turn to the next, or be missing), so that it is unique within the
 * chat and the app can match a result to its call. At most 40 characters,
 * as providers accept them back.
 */
export function newCallId(): string {
  return `call_${randomUUID().replace(/-/g, "")}`;
}

export const ANSWER_TOO_LONG = "The answer was too long and was cut short.";
export const ANSWER_BROKE_OFF = "The answer broke off before it was finished. Try again in a moment.";
export const TOO_MANY_TOOL_CALLS = "The assistant called too many tools for one question. Ask something narrower.";
const TOOL_RESULT_TOO_LARGE = "The tool's answer was too large to show.";

export async function* runAgent(
  config: ProviderConfig,
  input: AgentInput,
  ctx: ToolContext,
  signal: AbortSignal,
  log: (msg: string) => void,
): AsyncGenerator<AgentEvent> {
  const messages = providerMessages(input);
  let answered = 0;
  let toolCalls = 0;
  try {
    for (let round = 0; round < MAX_ROUNDS; round++) {
      let text = "";
      let calls: Array<{ name: string; arguments: string }> = [];
      for await (const ev of streamTurn(config, messages, toolSpecs, signal)) {
        if (ev.kind === "text") {
          // An answer is kept to what a saved message can hold; leaving the
          // loop stops reading the provider's stream.
          const room = ANSWER_MAX_CHARS - answered;
          const delta = ev.delta.length > room ? ev.delta.slice(0, room) : ev.delta;
          if (delta !== "") {
            answered += delta.length;
            text += delta;
            yield { type: "text", delta };
          }
          if (delta.length < ev.delta.length) {
            log(`an answer was cut short at ${ANSWER_MAX_CHARS} characters`);
            yield { type: "error", message: ANSWER_TOO_LONG };
            return;
          }
        } else {
          calls = ev.toolCalls;
        }
      }
      if (calls.length === 0) {
        yield { type: "done" };
        return;
      }
      if (toolCalls + calls.length > ANSWER_MAX_TOOL_CALLS) {
        yield { type: "error", message: TOO_MANY_TOOL_CALLS };
        return;
      }
      toolCalls += calls.length;
      const own: ProviderToolCall[] = calls.map((c) => ({ id: newCallId(), type: "function", function: { name: c.name, arguments: c.arguments } }));
      messages.push({ role: "assistant", content: text || null, tool_calls: own });
      for (const call of own) {
        let params: unknown = null;
        try {
          params = JSON.parse(call.function.arguments);
        } catch {
          params = null;
        }
        yield { type: "tool_call", id: call.id, name: call.function.name, params };
        let data = await runTool(call.function.name, call.function.arguments, { ...ctx, callId: call.id });
        if (signal.aborted) return;
        let json = JSON.stringify(data) ?? "null";
        if (json.length > TOOL_RESULT_MAX_CHARS) {
          data = { error: TOOL_RESULT_TOO_LARGE };
          json = JSON.stringify(data);
        }
        yield { type: "tool_result", id: call.id, name: call.function.name, data };
        messages.push({ role: "tool", tool_call_id: call.id, content: json.slice(0, TOOL_RESULT_CHARS) });
      }
    }
    yield { type: "error", message: "The assistant used too many steps on this question. Ask something narrower." };
  } catch (err) {
    if (signal.aborted) return;
    if (err instanceof ProviderError) {
      log(err.message);
      yield { type: "error", message: err instanceof ProviderCut ? ANSWER_BROKE_OFF : "The assistant could not answer right now. Try again in a moment." };
      return;
    }
    throw err;
  }
}
