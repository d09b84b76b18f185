// The offline bar: says for 5 s that the app went offline (and for as long as
// a retry the user started is running), then steps aside; says "Back online"
// for 4 s when the back end answers again.

import { useEffect, useRef, useState } from "react";
import { useLayoutClass } from "../kit/ui/layout";
import { isShell } from "../kit/platform/platform";
import { probe, useConnectivity } from "../kit/session/connectivity";

export const OFFLINE_SHOWN_MS = 5_000;
export const BACK_ONLINE_SHOWN_MS = 4_000;
export const OFFLINE_DETAIL = "Planning and dive logs still work. Plans are saved here and sync when you reconnect.";
export const OFFLINE_DETAIL_SHORT = "Planner and logs still work.";
// In a browser the planner computes on the service: nothing new is planned offline.
export const OFFLINE_DETAIL_BROWSER =
  "Planning in a browser runs on the Quorvane service, so new schedules wait for the connection. Plans and dives are kept here and sync when you reconnect.";
export const OFFLINE_DETAIL_BROWSER_SHORT = "Planning waits for the connection.";

/** What still works offline: everything in the desktop app, storage only in a browser. */
export function offlineDetail(inShell: boolean, narrow: boolean): string {
  if (inShell) return narrow ? OFFLINE_DETAIL_SHORT : OFFLINE_DETAIL;
  return narrow ? OFFLINE_DETAIL_BROWSER_SHORT : OFFLINE_DETAIL_BROWSER;
}

export function OfflineBar({ detail }: { detail?: string }) {
  const online = useConnectivity((s) => s.online);
  const reason = useConnectivity((s) => s.reason);
  const changedAt = useConnectivity((s) => s.changedAt);
  const narrow = useLayoutClass() === "narrow";
  const [shown, setShown] = useState<"offline" | "back" | null>(null);
  const [retrying, setRetrying] = useState(false);
  const seenOffline = useRef(!online);

  useEffect(() => {
    if (!online) {
      seenOffline.current = true;
      setShown("offline");
      const hide = setTimeout(() => setShown(null), OFFLINE_SHOWN_MS);
      return () => clearTimeout(hide);
    }
    if (!seenOffline.current) return;
    setShown("back");
    const hide = setTimeout(() => setShown(null), BACK_ONLINE_SHOWN_MS);
    return () => clearTimeout(hide);
  }, [online, changedAt]);

  const retry = () => {
    setRetrying(true);
    void probe().finally(() => setRetrying(false));
  };

  if (shown === "back" && online) {
    return (
      <div className="offline-bar offline-bar--online" role="status" aria-live="polite">
        <strong>Back online</strong>
        <span>Everything is available again.</span>
      </div>
    );
  }
  if (online || (shown !== "offline" && !retrying)) return null;
  return (
    <div className="offline-bar" role="status" aria-live="polite">
      <strong>{reason === "server" ? "Can't reach Quorvane" : "You're offline"}</strong>
      <span>{detail ?? offlineDetail(isShell, narrow)}</span>
      <button type="button" onClick={retry} disabled={retrying}>
        {retrying ? "Checking…" : "Retry"}
      </button>
    </div>
  );
}
