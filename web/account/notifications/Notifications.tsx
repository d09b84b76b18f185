// The notification bell with its popover, and the notifications page.

import type { Notification } from "@quorvane/contract";
import { openSharedPlan } from "../../kit/plans/shared-plan-store";
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { paths } from "../../kit/ui/routes";
import { useLayoutClass } from "../../kit/ui/layout";
import { unreadCount, useNotifications } from "./store";
import { notificationText, timeLabel } from "./texts";
import "./notifications.css";

/** The clock the time labels read, ticking once a minute. */
function useNow(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 60_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

function NotificationItem({ item, now, onDone }: { item: Notification; now: Date; onDone?(): void }) {
  const navigate = useNavigate();
  const { markRead, respond } = useNotifications.getState();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const { title, detail } = notificationText(item);
  const unread = item.readAt === null;

  const answer = async (action: "accept" | "decline") => {
    setBusy(true);
    setError(null);
    try {
      const planId = await respond(item, action);
      if (planId) {
        onDone?.();
        openSharedPlan(planId, navigate);
      }
    } catch (err) {
      setError(err instanceof Error ? err.message : "Something went wrong. Try again.");
    } finally {
      setBusy(false);
    }
  };
  const courseId = typeof item.payload.courseId === "string" ? item.payload.courseId : null;

  return (
    <li className={`notification${unread ? " is-unread" : ""}`} onClick={() => unread && void markRead(item.id)}>
      <div className="notification-text">
        <strong>{title}</strong>
        {detail ? <span>{detail}</span> : null}
        <time dateTime={item.createdAt}>{timeLabel(new Date(item.createdAt), now)}</time>
      </div>
      {item.type === "planInvite" && unread ? (
        <div className="notification-actions">
          <button type="button" className="primary-button" disabled={busy} onClick={() => void answer("accept")}>
            Accept
          </button>
          <button type="button" disabled={busy} onClick={() => void answer("decline")}>
            Decline
          </button>
        </div>
      ) : null}
      {item.type === "courseInvitation" && courseId ? (
        <div className="notification-actions">
          <button
            type="button"
            onClick={() => {
              void markRead(item.id);
              onDone?.();
              navigate(paths.course(courseId));
            }}
          >
            View course
          </button>
        </div>
      ) : null}
      {error ? (
        <p className="form-message form-message--error" role="alert">
          {error}
        </p>
      ) : null}
    </li>
  );
}

function NotificationList({ items, onDone }: { items: readonly Notification[]; onDone?(): void }) {
  const now = useNow();
  return (
    <ul className="notification-list">
      {items.map((item) => (
        <NotificationItem key={item.id} item={item} now={now} onDone={onDone} />
      ))}
    </ul>
  );
}

/** The bell: a popover on wide screens, the notifications page on narrow ones. */
export function NotificationBell() {
  const items = useNotifications((s) => s.items);
  const narrow = useLayoutClass() === "narrow";
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const unread = unreadCount(items);

  const close = () => {
    setOpen(false);
    // What was shown has been seen.
    if (unreadCount(useNotifications.getState().items) > 0) void useNotifications.getState().markAllRead();
  };

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && close();
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  });

  return (
    <div className="notification-bell" ref={root}>
      <button
        type="button"
        className="header-action"
        aria-label={`Notifications (${unread} unread)`}
        aria-expanded={narrow ? undefined : open}
        onClick={() => (narrow ? navigate("/notifications") : open ? close() : setOpen(true))}
      >
        <svg aria-hidden="true" width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round">
          <path d="M6 8a6 6 0 0 1 12 0c0 7 3 9 3 9H3s3-2 3-9" />
          <path d="M10.3 21a1.94 1.94 0 0 0 3.4 0" />
        </svg>
        {unread > 0 ? (
          <span className="notification-badge" aria-hidden="true">
            {unread}
          </span>
        ) : null}
      </button>
      {open ? (
        <div className="notification-popover" role="dialog" aria-label="Notifications">
          <header>
            <h2>Notifications</h2>
            <button type="button" className="link-button" disabled={unread === 0} onClick={() => void useNotifications.getState().markAllRead()}>
              Mark all read
            </button>
          </header>
          {items.length === 0 ? <p className="notification-empty">No notifications.</p> : <NotificationList items={items} onDone={() => setOpen(false)} />}
        </div>
      ) : null}
    </div>
  );
}

export function NotificationsPage() {
  const items = useNotifications((s) => s.items);
  const navigate = useNavigate();
  const unread = items.filter((n) => n.readAt === null);
  const earlier = items.filter((n) => n.readAt !== null);
  const markAllRead = () => void useNotifications.getState().markAllRead();
  const back = () => (window.history.length > 1 ? navigate(-1) : navigate("/"));

  return (
    <section className="notifications-page">
      <header className="notifications-head">
        <button type="button" className="header-back" aria-label="Back" onClick={back}>
          ‹
        </button>
        <h1>Notifications</h1>
        <span className="notifications-count">{unread.length} unread</span>
        <button type="button" disabled={unread.length === 0} onClick={markAllRead}>
          Mark all read
        </button>
      </header>
      {items.length === 0 ? (
        <div className="notification-empty">
          <h2>No notifications yet</h2>
          <p>
            This is where dive-team activity arrives: plan invites you can accept or decline right from the list, and updates when someone accepts,
            declines, or leaves a plan you share.
          </p>
        </div>
      ) : (
        <>
          {unread.length > 0 ? (
            <section aria-labelledby="notifications-new">
              <header className="notifications-section-head">
                <h2 id="notifications-new">New</h2>
                <button type="button" className="link-button" onClick={markAllRead}>
                  Mark all read
                </button>
              </header>
              <NotificationList items={unread} />
            </section>
          ) : null}
          {earlier.length > 0 ? (
            <section aria-labelledby="notifications-earlier">
              <h2 id="notifications-earlier">Earlier</h2>
              <NotificationList items={earlier} />
            </section>
          ) : null}
        </>
      )}
    </section>
  );
}
