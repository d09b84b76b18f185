// The Assistant page ("/chat", "/chat/:chatId"), its list of chats in the
// frame's side panel, its "New" action and the "Delete Chat" confirmation.

import { useEffect } from "react";
import { Link, useNavigate, useParams } from "react-router";
import { create } from "zustand";
import { useConnectivity } from "../kit/session/connectivity";
import { useFrameContributions } from "../kit/ui/frame-store";
import { ConfirmDialog, confirmationQuestion } from "../kit/ui/modal";
import { paths } from "../kit/ui/routes";
import { usePlanStore } from "../kit/plans/plan-store";
import type { CardContext } from "./Cards";
import { ChatError, ChatView } from "./ChatView";
import { chatRequest, useAnswerRunner } from "./chat-request";
import type { Message } from "./conversation";
import { findChatPlan } from "./plan-context";
import { type ChatSession, useChatSessions } from "./sessions-store";
import "./assistant.css";

// ---- The confirmation of a deletion ---------------------------------------------

const useChatDelete = create<{ chatId: string | null; ask(id: string): void; close(): void }>((set) => ({
  chatId: null,
  ask: (chatId) => set({ chatId }),
  close: () => set({ chatId: null }),
}));

export function DeleteChatDialog() {
  const chatId = useChatDelete((s) => s.chatId);
  const close = useChatDelete((s) => s.close);
  const chat = useChatSessions((s) => s.sessions.find((c) => c.id === chatId));
  if (!chatId || !chat) return null;
  const remove = () => {
    void useChatSessions.getState().remove(chat.id);
    close();
  };
  return (
    <ConfirmDialog title="Delete Chat" confirmLabel="Delete" onConfirm={remove} onClose={close}>
      <p>{confirmationQuestion("Delete", chat.name)}</p>
    </ConfirmDialog>
  );
}

// ---- The list --------------------------------------------------------------------

function ChatList() {
  const sessions = useChatSessions((s) => s.sessions);
  const activeId = useChatSessions((s) => s.activeId);
  const loading = useChatSessions((s) => s.loadingList);
  if (loading) return <p className="form-caption">Loading…</p>;
  if (sessions.length === 0) return <p className="form-caption">No conversations yet.</p>;
  return (
    <ul className="chat-list">
      {sessions.map((s) => (
        <li key={s.id}>
          <Link to={paths.chat(s.id)} aria-current={s.id === activeId ? "page" : undefined} className="qv-replay-block">
            {s.name}
          </Link>
        </li>
      ))}
    </ul>
  );
}

/** Gives the frame the chat list, its "New" action (with its "Starting…" state) and the chat deletion. */
export function registerChatView(): () => void {
  const contribute = (creating: boolean) =>
    useFrameContributions.setState((s) => ({
      views: { ...s.views, chat: { List: ChatList, onNew: () => void useChatSessions.getState().create(), creating } },
      deleteChat: (chatId: string) => useChatDelete.getState().ask(chatId),
    }));
  contribute(false);
  return useChatSessions.subscribe((s, prev) => {
    if (s.creating !== prev.creating) contribute(s.creating);
  });
}

// ---- The page ---------------------------------------------------------------------

export const chatDate = (ms: number) => new Date(ms).toLocaleDateString("en-GB", { day: "numeric", month: "short", year: "numeric" });

export function starters(planName: string | null): string[] {
  return [
    `Check my plan "${planName || "this dive"}" for problems.`,
    "Why is my longest stop where it is?",
    "What happens if I lose my deco gas?",
    "How would GF 30/70 change this dive?",
  ];
}

function PlanLink({ chat }: { chat: ChatSession }) {
  const plan = usePlanStore((s) => findChatPlan(s.plans, chat.planId));
  const label = plan?.meta.name || chat.planName || "Linked dive";
  if (!plan) {
    return (
      <button type="button" className="chat-plan-link" disabled title="This dive is not on this device">
        {label}
      </button>
    );
  }
  return (
    <Link className="chat-plan-link" to={paths.plan(plan.id)} title="Open this dive in the planner">
      {label}
    </Link>
  );
}

function NoChat() {
  const creating = useChatSessions((s) => s.creating);
  const error = useChatSessions((s) => s.createError);
  return (
    <section className="assistant-page assistant-empty">
      <h1>Ask about a dive, a gas or the theory.</h1>
      <p className="form-caption">Pick a conversation from the list, or start a new one.</p>
      <button type="button" className="primary-button" disabled={creating} onClick={() => void useChatSessions.getState().create()}>
        {creating ? "Starting…" : "New chat"}
      </button>
      <ChatError text={error} />
    </section>
  );
}

function ActiveChat({ chat }: { chat: ChatSession }) {
  const messages = useChatSessions((s) => s.messages);
  const loading = useChatSessions((s) => s.loadingMessages);
  const saveError = useChatSessions((s) => (s.saveFailure?.chatId === chat.id ? s.saveFailure.message : null));
  const localPlan = usePlanStore((s) => findChatPlan(s.plans, chat.planId));
  const localPlanId = localPlan?.id ?? null;
  const runner = useAnswerRunner();

  const current = () => (useChatSessions.getState().activeId === chat.id ? useChatSessions.getState().messages : []);
  const edit = (change: (messages: Message[]) => Message[]) => useChatSessions.getState().updateMessages(chat.id, change(current()));
  const send = (text: string) => {
    const request = chatRequest(text, current(), chat.planId);
    edit((before) => [...before, { id: request.turnId, role: "user", content: text }]);
    void runner.run(chat.id, request, edit, (name) => useChatSessions.getState().rename(chat.id, name));
  };
  const ctx: CardContext = {
    page: "assistant",
    chatId: chat.id,
    planId: localPlanId,
    linked: chat.planId !== null,
    messages,
    append: (m) => edit((own) => [...own, m]),
    update: (id, patch) => edit((own) => own.map((m) => (m.id === id ? { ...m, ...patch } : m))),
  };
  const count = chat.messageCount;
  return (
    <section className="assistant-page">
      <header className="assistant-head">
        <h1 className="qv-replay-block">{chat.name}</h1>
        <p className="form-caption">
          {chatDate(chat.createdAt)} · {count} message{count === 1 ? "" : "s"}
        </p>
        <div className="assistant-actions">
          <button type="button" title="Start a new chat" onClick={() => void useChatSessions.getState().create()}>
            New chat
          </button>
          <button type="button" title="Delete this chat" onClick={() => useChatDelete.getState().ask(chat.id)}>
            Delete
          </button>
          {chat.planId !== null ? <PlanLink chat={chat} /> : null}
        </div>
      </header>
      <ChatView
        messages={messages}
        busy={runner.busy}
        loading={loading}
        blocked={null}
        saveError={saveError}
        ctx={ctx}
        onSend={send}
        onStop={runner.stop}
        intro={
          chat.planId !== null ? (
            <div className="chat-starters">
              {starters(localPlan?.meta.name || chat.planName).map((s) => (
                <button key={s} type="button" onClick={() => send(s)}>
                  {s}
                </button>
              ))}
            </div>
          ) : null
        }
      />
    </section>
  );
}

export function AssistantPage() {
  const { chatId = null } = useParams();
  const navigate = useNavigate();
  const online = useConnectivity((s) => s.online);
  const activeId = useChatSessions((s) => s.activeId);
  const chat = useChatSessions((s) => s.sessions.find((c) => c.id === s.activeId));

  useEffect(() => {
    if (chatId !== null && chatId !== useChatSessions.getState().activeId) void useChatSessions.getState().select(chatId);
  }, [chatId]);
  // A chat made active here (created, or chosen after a deletion) gets its own address.
  useEffect(() => {
    if (activeId !== null && activeId !== chatId) navigate(paths.chat(activeId));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [activeId]);

  if (!online) {
    return (
      <section className="assistant-page assistant-offline">
        <h1>You need an internet connection to open chat.</h1>
        <p>The assistant runs on Quorvane's servers, so it is unavailable offline. Your dive plans, logs and the planner all keep working.</p>
      </section>
    );
  }
  if (!chat) return <NoChat />;
  return <ActiveChat key={chat.id} chat={chat} />;
}
