// The notifications of the signed-in account: fetched at sign-in, every 30 s
// and whenever the "notifications" live channel sends an event or comes
// back; emptied at sign-out. Marking read changes the list at once and then
// tells the service (a failure fetches the list again). A failed refresh
// keeps what was shown.

import { type Notification, notificationEndpoints } from "@quorvane/contract";
import { create } from "zustand";
import { callEndpoint } from "../../kit/session/api";
import { followSignedInSession } from "../../kit/session/auth-store";
import { openLiveChannel } from "../../kit/session/live";

export const NOTIFICATION_POLL_MS = 30_000;

interface NotificationsState {
  items: Notification[];
  /** The session the list belongs to; answers for another are dropped. */
  token: string | null;
  refresh(): Promise<void>;
  markRead(id: string): Promise<void>;
  markAllRead(): Promise<void>;
  /** Accepts or declines a plan invitation; answers the plan's id when accepted. */
  respond(notification: Notification, action: "accept" | "decline"): Promise<string | null>;
}

export const unreadCount = (items: readonly Notification[]) => items.filter((n) => n.readAt === null).length;

export const useNotifications = create<NotificationsState>((set, get) => {
  const markLocally = (match: (n: Notification) => boolean) => {
    const now = new Date().toISOString();
    set({ items: get().items.map((n) => (n.readAt === null && match(n) ? { ...n, readAt: now } : n)) });
  };
  return {
    items: [],
    token: null,
    async refresh() {
      const token = get().token;
      if (!token) return;
      try {
        const items = await callEndpoint(notificationEndpoints.list, { token });
        if (get().token === token) set({ items });
      } catch {
        // kept: the next poll tries again
      }
    },
    async markRead(id) {
      const token = get().token;
      if (!token) return;
      markLocally((n) => n.id === id);
      try {
        await callEndpoint(notificationEndpoints.read, { token, params: { id } });
      } catch {
        await get().refresh();
      }
    },
    async markAllRead() {
      const token = get().token;
      if (!token || unreadCount(get().items) === 0) return;
      markLocally(() => true);
      try {
        await callEndpoint(notificationEndpoints.readAll, { token });
      } catch {
        await get().refresh();
      }
    },
    async respond(notification, action) {
      const token = get().token;
      const inviteId = notification.payload.inviteId;
      if (!token || typeof inviteId !== "string") return null;
      const answer = await callEndpoint(notificationEndpoints.respondToInvite, { token, params: { id: inviteId }, body: { action } });
      markLocally((n) => n.id === notification.id);
      await get().refresh();
      return answer.accepted ? answer.planId : null;
    },
  };
});

/** Binds the notifications to the signed-in session; answers the unbinding. */
export function bindNotificationsToAuth(): () => void {
  let timer: ReturnType<typeof setInterval> | null = null;
  let live: { close(): void } | null = null;
  return followSignedInSession(
    (_user, token) => {
      useNotifications.setState({ token, items: [] });
      if (!token) return;
      const refresh = () => void useNotifications.getState().refresh();
      refresh();
      timer = setInterval(refresh, NOTIFICATION_POLL_MS);
      live = openLiveChannel("notifications", { token, onEvent: refresh, onReconnect: refresh });
    },
    () => {
      if (timer !== null) clearInterval(timer);
      timer = null;
      live?.close();
      live = null;
      useNotifications.setState({ token: null, items: [] });
    },
  );
}
