// The assistant's chat sessions: the account's chats, the active one and its
// messages. Changes of a conversation are saved with one update request
// 800 ms after the last change; a pending save is sent before anything else
// touches another chat, and dropped at sign-out. While an answer streams,
// the service saves its turn itself (the question at once, the answer when
// it ends), and this copy is saved as soon as the answer is over. The
// account merges each save into what it holds, turn by turn, so a copy that
// lacks another tab's turns never erases them. A failed save is shown with
// the conversation; failed renames and fetches are ignored: the conversation
// stays usable.

import { type ChatSummary, chatEndpoints, NEW_CHAT_NAME } from "@quorvane/contract";
import { create } from "zustand";
import { callEndpoint } from "../kit/session/api";
import { currentToken, followSignedInSession } from "../kit/session/auth-store";
import { type Message, normaliseMessages } from "./conversation";
import { chatNameFrom } from "./naming";

export const SAVE_DELAY_MS = 800;

export interface ChatSession {
  id: string;
  name: string;
  messageCount: number;
  planId: string | null;
  planName: string | null;
  /** Epoch milliseconds. */
  createdAt: number;
}

export interface CreateChat {
  planId?: string | null;
  planName?: string | null;
  messages?: Message[];
}

export interface SessionsState {
  sessions: ChatSession[];
  /** The last save of a conversation that failed, until one of that chat succeeds. */
  saveFailure: { chatId: string; message: string } | null;
  activeId: string | null;
  messages: Message[];
  loadingList: boolean;
  loadingMessages: boolean;
  creating: boolean;
  createError: string | null;
  load(): Promise<void>;
  create(options?: CreateChat): Promise<ChatSession | null>;
  select(chatId: string | null): Promise<void>;
  /** A conversation changed (the active one, or the planner panel's own copy of its chat). */
  updateMessages(chatId: string, messages: Message[]): void;
  /** An answer of the chat began or ended: its changes are saved when it ends. */
  answering(chatId: string, on: boolean): void;
  rename(chatId: string, title: string): void;
  remove(chatId: string): Promise<void>;
  /** The plans were deleted: their chats keep their messages but no longer belong to them. */
  unlinkPlans(planIds: readonly string[]): void;
  /** Sends the pending save now. */
  flush(): Promise<void>;
  clear(): void;
}

export const SIGN_IN_TO_CHAT = "Sign in to start a chat.";
export const CREATE_FAILED = "Couldn't start a chat. Check your connection and try again.";

const sessionOf = (c: ChatSummary): ChatSession => ({
  id: c.id,
  name: c.name,
  messageCount: c.messageCount,
  planId: c.planId,
  planName: c.planName,
  createdAt: Date.parse(c.createdAt) || 0,
});

interface PendingSave {
  chatId: string;
  messages: Message[];
  name?: string;
}

let pending: PendingSave | null = null;
let saveTimer: ReturnType<typeof setTimeout> | undefined;
// The chats whose answer is streaming now.
const answeringChats = new Set<string>();
// The page is going away: an answer it was reading breaks off here, and what
// it would save of that answer (the break as a failure) is not the answer.
// The service saves the turn itself, marked cut.
let leaving = false;
if (typeof window !== "undefined") {
  window.addEventListener("pagehide", () => {
    leaving = true;
  });
  window.addEventListener("pageshow", () => {
    leaving = false;
  });
}
// Moves on with every selection, so a late answer for another chat is dropped.
let selectGeneration = 0;

const initial = () => ({
  sessions: [] as ChatSession[],
  saveFailure: null as { chatId: string; message: string } | null,
  activeId: null as string | null,
  messages: [] as Message[],
  loadingList: false,
  loadingMessages: false,
  creating: false,
  createError: null as string | null,
});

function dropPending(): void {
  clearTimeout(saveTimer);
  pending = null;
}

export const SAVE_FAILED = (message: string) => `Couldn't save this conversation: ${message}`;

export const useChatSessions = create<SessionsState>((set, get) => {
  /**
   * Sends the pending save. A failure is shown with the conversation (it is
   * not on the account until a save succeeds); the next change saves the
   * whole conversation again.
   */
  const sendPending = async (): Promise<void> => {
    const save = pending;
    dropPending();
    const token = currentToken();
    if (!save || !token || leaving) return;
    try {
      await callEndpoint(chatEndpoints.update, {
        token,
        params: { id: save.chatId },
        body: { messages: save.messages, ...(save.name !== undefined ? { name: save.name } : {}) },
      });
      if (get().saveFailure?.chatId === save.chatId) set({ saveFailure: null });
    } catch (err) {
      const message = err instanceof Error && err.message ? err.message : "the account could not be reached.";
      set({ saveFailure: { chatId: save.chatId, message: SAVE_FAILED(message) } });
    }
  };

  const patchSession = (chatId: string, patch: Partial<ChatSession>) =>
    set({ sessions: get().sessions.map((s) => (s.id === chatId ? { ...s, ...patch } : s)) });

  return {
    ...initial(),

    async load() {
      const token = currentToken();
      if (!token) return;
      if (get().sessions.length === 0) set({ loadingList: true });
      try {
        const list = await callEndpoint(chatEndpoints.list, { token });
        set({ sessions: list.map(sessionOf) });
      } catch {
        // The old list stays.
      } finally {
        set({ loadingList: false });
      }
    },

    async create(options = {}) {
      const token = currentToken();
      if (!token) {
        set({ createError: SIGN_IN_TO_CHAT });
        return null;
      }
      await get().flush();
      set({ creating: true, createError: null });
      try {
        const messages = options.messages ?? [];
        const created = sessionOf(
          await callEndpoint(chatEndpoints.create, {
            token,
            body: { planId: options.planId ?? null, planName: options.planName ?? null, messages },
          }),
        );
        selectGeneration++;
        set({ sessions: [created, ...get().sessions.filter((s) => s.id !== created.id)], activeId: created.id, messages, creating: false, loadingMessages: false });
        return created;
      } catch (err) {
        const message = err instanceof Error && err.message ? `Couldn't start a chat: ${err.message}` : CREATE_FAILED;
        set({ creating: false, createError: message });
        return null;
      }
    },

    async select(chatId) {
      if (chatId === get().activeId) return;
      await get().flush();
      const generation = ++selectGeneration;
      set({ activeId: chatId, messages: [], loadingMessages: chatId !== null });
      if (chatId === null) return;
      let messages: Message[] = [];
      try {
        // Named alike in every copy of the chat, so that the copies merge.
        messages = normaliseMessages((await callEndpoint(chatEndpoints.get, { token: currentToken(), params: { id: chatId } })).messages);
      } catch {
        // A failed fetch shows an empty conversation.
      }
      if (generation !== selectGeneration) return;
      set({ messages, loadingMessages: false });
    },

    updateMessages(chatId, messages) {
      if (pending && pending.chatId !== chatId) void sendPending();
      const session = get().sessions.find((s) => s.id === chatId);
      let name: string | undefined;
      if (session?.name === NEW_CHAT_NAME) {
        const first = messages.find((m) => m.role === "user" && m.content.trim() !== "");
        if (first) name = chatNameFrom(first.content);
      }
      patchSession(chatId, { messageCount: messages.length, ...(name ? { name } : {}) });
      if (chatId === get().activeId) set({ messages });
      const keepName = pending?.chatId === chatId ? pending.name : undefined;
      pending = { chatId, messages, ...((name ?? keepName) !== undefined ? { name: name ?? keepName } : {}) };
      clearTimeout(saveTimer);
      if (!answeringChats.has(chatId)) saveTimer = setTimeout(() => void sendPending(), SAVE_DELAY_MS);
    },

    answering(chatId, on) {
      if (on) {
        answeringChats.add(chatId);
        if (pending?.chatId === chatId) clearTimeout(saveTimer);
        return;
      }
      answeringChats.delete(chatId);
      if (pending?.chatId === chatId) void sendPending();
    },

    rename(chatId, title) {
      const name = title.trim();
      if (!name) return;
      patchSession(chatId, { name });
      if (pending?.chatId === chatId) delete pending.name;
    },

    async remove(chatId) {
      if (pending?.chatId === chatId) dropPending();
      const sessions = get().sessions.filter((s) => s.id !== chatId);
      set({ sessions });
      if (get().activeId === chatId) {
        selectGeneration++;
        set({ activeId: null, messages: [] });
        if (sessions[0]) void get().select(sessions[0].id);
      }
      try {
        await callEndpoint(chatEndpoints.remove, { token: currentToken(), params: { id: chatId } });
      } catch {
        await get().load();
      }
    },

    unlinkPlans(planIds) {
      const ids = new Set(planIds.filter(Boolean));
      const token = currentToken();
      for (const s of get().sessions) {
        if (s.planId === null || !ids.has(s.planId)) continue;
        patchSession(s.id, { planId: null, planName: null });
        if (token) void callEndpoint(chatEndpoints.update, { token, params: { id: s.id }, body: { planId: null } }).catch(() => {});
      }
    },

    flush: sendPending,

    clear() {
      dropPending();
      answeringChats.clear();
      selectGeneration++;
      set(initial());
    },
  };
});

/** The chat list follows the signed-in session: loaded once per sign-in, cleared at sign-out. */
export function bindChatSessionsToAuth(): () => void {
  return followSignedInSession(
    () => {
      useChatSessions.getState().clear();
      void useChatSessions.getState().load();
    },
    () => useChatSessions.getState().clear(),
  );
}
