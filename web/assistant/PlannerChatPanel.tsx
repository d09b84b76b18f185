// The planner's chat panel beside the open plan: the chat of this plan, with
// the plan handed to the agent as context. The panel keeps its own copy of
// the conversation and saves it through the sessions store once the chat
// exists (the first message creates it).

import { chatEndpoints, type PlanRecord } from "@quorvane/contract";
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { callEndpoint } from "../kit/session/api";
import { currentToken } from "../kit/session/auth-store";
import { useConnectivity } from "../kit/session/connectivity";
import { Markdown } from "../kit/ui/markdown/Markdown";
import { paths } from "../kit/ui/routes";
import type { CardContext } from "./Cards";
import { ChatView } from "./ChatView";
import { chatRequest, useAnswerRunner } from "./chat-request";
import { failAnswer, type Message, normaliseMessages } from "./conversation";
import { type ChatSession, useChatSessions } from "./sessions-store";
import "./assistant.css";

export const PANEL_TEXTS = {
  greeting:
    "I have your dive plan loaded as context. Ask me anything and I'll run the numbers: *what happens if bottom time increases by 5 minutes?*, *how does changing to GF 30/85 affect the schedule?*, *what deco obligation do we get at 60m?*",
  signIn: "Sign in to use the assistant.",
  createFailed: "Couldn't start this dive's chat. Check your connection and try again.",
  offline: "The assistant needs an internet connection. The planner itself works offline.",
} as const;

const chatOfPlan = (sessions: ChatSession[], plan: PlanRecord) =>
  sessions.find((s) => s.planId !== null && (s.planId === plan.id || s.planId === plan.serverPlanId)) ?? null;

export function PlannerChatPanel({ plan, onClose }: { plan: PlanRecord; onClose(): void }) {
  const navigate = useNavigate();
  const online = useConnectivity((s) => s.online);
  const chat = useChatSessions((s) => chatOfPlan(s.sessions, plan));
  const chatId = chat?.id ?? null;
  const saveError = useChatSessions((s) => (chatId !== null && s.saveFailure?.chatId === chatId ? s.saveFailure.message : null));
  const [messages, setMessages] = useState<Message[]>([]);
  const [loading, setLoading] = useState(false);
  const runner = useAnswerRunner();

  useEffect(() => {
    const token = currentToken();
    if (!chatId || !token) return;
    let live = true;
    setLoading(true);
    callEndpoint(chatEndpoints.get, { token, params: { id: chatId } })
      .then((c) => live && setMessages((own) => (own.length > 0 ? own : normaliseMessages(c.messages))))
      .catch(() => {})
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [chatId]);

  /** The chat of this plan, created with the conversation so far when there is none yet. */
  const ensureChat = async (sofar: Message[]): Promise<string | null> => {
    const existing = chatOfPlan(useChatSessions.getState().sessions, plan);
    if (existing) return existing.id;
    const created = await useChatSessions.getState().create({ planId: plan.serverPlanId ?? plan.id, planName: plan.meta.name || "Untitled dive", messages: sofar });
    return created?.id ?? null;
  };

  /** Changes this copy of the conversation, saved with the chat once it exists. */
  const edit = (id: string | null, change: (own: Message[]) => Message[]) =>
    setMessages((own) => {
      const next = change(own);
      if (id) useChatSessions.getState().updateMessages(id, next);
      return next;
    });

  const send = async (text: string) => {
    const before = messages;
    const request = chatRequest(text, before, plan.serverPlanId ?? plan.id, "planner");
    const withQuestion: Message[] = [...before, { id: request.turnId, role: "user", content: text }];
    setMessages(withQuestion);
    if (!currentToken()) {
      setMessages(failAnswer(withQuestion, PANEL_TEXTS.signIn));
      return;
    }
    const id = await ensureChat(withQuestion);
    if (!id) {
      setMessages(failAnswer(withQuestion, useChatSessions.getState().createError ?? PANEL_TEXTS.createFailed));
      return;
    }
    await runner.run(id, request, (change) => edit(id, change), (name) => useChatSessions.getState().rename(id, name));
  };

  const openInAssistant = async () => {
    const id = await ensureChat(messages);
    if (!id) return;
    await useChatSessions.getState().select(id);
    navigate(paths.chat(id));
  };


  const ctx: CardContext = {
    page: "planner",
    chatId,
    planId: plan.id,
    linked: true,
    messages,
    append: (m) => edit(chatId, (own) => [...own, m]),
    update: (id, patch) => edit(chatId, (own) => own.map((m) => (m.id === id ? { ...m, ...patch } : m))),
  };

  return (
    <aside className="planner-chat-panel" aria-label="Assistant">
      <header className="planner-chat-head">
        <h2>Assistant</h2>
        <button type="button" onClick={onClose}>
          Back to the plan
        </button>
        <button type="button" title="Open this conversation in the Assistant" onClick={() => void openInAssistant()}>
          Open in Assistant
        </button>
        <button type="button" aria-label="Close the assistant" onClick={onClose}>
          ×
        </button>
      </header>
      <ChatView
        messages={messages}
        busy={runner.busy}
        loading={loading}
        blocked={online ? null : PANEL_TEXTS.offline}
        saveError={saveError}
        ctx={ctx}
        onSend={(text) => void send(text)}
        onStop={runner.stop}
        intro={
          <div className="chat-message chat-assistant chat-greeting">
            <Markdown source={PANEL_TEXTS.greeting} />
          </div>
        }
      />
    </aside>
  );
}
