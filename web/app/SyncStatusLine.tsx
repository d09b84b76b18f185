// The frame's sync status line: a sync problem the user should know about,
// shown while the app is online (offline, the offline bar speaks instead).

import { useConnectivity } from "../account/connectivity";
import { usePlanStore } from "../planner/store/plan-store";

export function SyncStatusLine() {
  const online = useConnectivity((s) => s.online);
  const notice = usePlanStore((s) => s.syncNotice);
  if (!online || !notice) return null;
  return (
    <div className="sync-status-line" role="status" aria-live="polite">
      <span>{notice}</span>
      <button type="button" aria-label="Dismiss sync message" onClick={() => usePlanStore.setState({ syncNotice: null })}>
        ×
      </button>
    </div>
  );
}
