// The app's analytics: one client for the page, started at boot, told of
// every path change by the frame.

import { useEffect } from "react";
import { version } from "../../package.json";
import { apiBase } from "../../kit/platform/env";
import { platform } from "../../kit/platform/platform";
import { currentToken, useAuth } from "../../kit/session/auth-store";
import { AnalyticsClient, analyticsOptedOut, anonymousId, nextReplaySeq, sessionAt } from "./client";
import { keyvalPendingStore } from "./pending";
import { httpTransport } from "./transport";

const transport = httpTransport({ base: apiBase, token: currentToken });

function signedInUserId(): string | null {
  const id = useAuth.getState().user?.id;
  return id === undefined || id === null ? null : String(id);
}

export const analytics = new AnalyticsClient({
  app: { name: "Quorvane", version, platform },
  transport,
  pending: keyvalPendingStore(),
  userId: signedInUserId,
  replay: async () => {
    const { startReplay } = await import("./replay");
    return startReplay({
      transport,
      position: () => {
        const { id } = sessionAt(Date.now(), false);
        return { sessionId: id, seq: nextReplaySeq(id) };
      },
      anonymousId,
      userId: signedInUserId,
      optedOut: analyticsOptedOut,
    });
  },
});

/** A page view for every path the page shows. */
export function usePageViews(pathname: string): void {
  useEffect(() => analytics.page(pathname), [pathname]);
}
