// The frame's sync status line: a sync problem the user should know about,
// or what the dive sync is doing, shown while the app is online (offline,
// the offline bar speaks instead).

import { useConnectivity } from "../kit/session/connectivity";
import { progressText, useDiveStore } from "../kit/dives/dive-store";
import { usePlanStore } from "../kit/plans/plan-store";

export function SyncStatusLine() {
  const online = useConnectivity((s) => s.online);
  const planNotice = usePlanStore((s) => s.syncNotice);
  const diveError = useDiveStore((s) => s.error);
  const progress = useDiveStore((s) => s.progress);
  if (!online) return null;
  const notice = planNotice ?? diveError;
  if (notice) {
    const dismiss = () => (planNotice ? usePlanStore.setState({ syncNotice: null }) : useDiveStore.getState().dismissError());
    return (
      <div className="sync-status-line" role="status" aria-live="polite">
        <span>{notice}</span>
        <button type="button" aria-label="Dismiss sync message" onClick={dismiss}>
          ×
        </button>
      </div>
    );
  }
  if (!progress) return null;
  return (
    <div className="sync-status-line" role="status" aria-live="polite">
      <span>{progressText(progress)}</span>
    </div>
  );
}
