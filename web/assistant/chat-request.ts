// Sending a message of a chat: the request with the conversation before it
// and, when the chat's plan is on this device, the plan as request and text;
// and the running answer, which the user may stop.

import type { AgentRequest } from "@quorvane/contract";
import { agentStreamPaths } from "@quorvane/contract";
import { useEffect, useRef, useState } from "react";
import { deviceZone } from "../kit/plan-model/chain";
import { currentToken } from "../kit/session/auth-store";
import { usePlanStore } from "../kit/plans/plan-store";
import { runAnswer } from "./answer";
import { historyOf, type Message } from "./conversation";
import { chatPlanSource, findChatPlan, planBase, planContext } from "./plan-context";
import { useChatSessions } from "./sessions-store";

export type ChatRequest = AgentRequest & { turnId: string };

/**
 * The request of a message in a chat belonging to `planId` (null for a free
 * chat). Its `turnId` is the id of the question's message.
 */
export function chatRequest(message: string, before: readonly Message[], planId: string | null, agentKind?: "planner"): ChatRequest {
  const request: ChatRequest = { message, history: historyOf(before), turnId: crypto.randomUUID() };
  const zone = deviceZone();
  if (zone) request.timeZone = zone;
  if (agentKind) request.agentKind = agentKind;
  const store = usePlanStore.getState();
  const plan = findChatPlan(store.plans, planId);
  if (plan) {
    request.planBase = planBase(plan, store.plans);
    request.planContext = planContext(chatPlanSource(plan, store));
  }
  return request;
}

/** The running answer of a conversation view: one at a time, stopped when the view goes away. */
export function useAnswerRunner() {
  const controller = useRef<AbortController | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => () => controller.current?.abort(), []);
  const run = async (chatId: string, request: ChatRequest, edit: (change: (m: Message[]) => Message[]) => void, onTitle?: (name: string) => void) => {
    controller.current?.abort();
    const own = new AbortController();
    controller.current = own;
    setBusy(true);
    // The service saves the turn itself as it streams; this copy of the chat
    // is saved once the answer is over.
    const sessions = useChatSessions.getState();
    sessions.answering(chatId, true);
    try {
      await runAnswer({ path: agentStreamPaths.chatMessages(chatId), request, token: currentToken(), signal: own.signal, edit, onTitle });
    } finally {
      sessions.answering(chatId, false);
      if (controller.current === own) {
        controller.current = null;
        setBusy(false);
      }
    }
  };
  const stop = () => controller.current?.abort();
  return { busy, run, stop };
}
