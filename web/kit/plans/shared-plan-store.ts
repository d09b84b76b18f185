// The shared plan open in the shared-plan view: the plan and its dive team,
// loaded together. Each load has a generation number and only the newest
// answer counts. While a plan is open its live channel is watched; every
// event or reconnect schedules one refresh 400 ms later (a newer event
// restarts the wait), so a burst of changes costs one load. A failed refresh
// keeps what is on screen. While the service says live updates are paused
// the view says so; their resumption refreshes it.

import { type Plan, type Team, planEndpoints } from "@quorvane/contract";
import { create } from "zustand";
import { useFrame } from "../ui/frame-store";
import { callEndpoint } from "../session/api";
import { currentToken } from "../session/auth-store";
import { type LiveConnection, openLiveChannel } from "../session/live";

export const LIVE_REFRESH_DELAY_MS = 400;
export const SIGNED_OUT_TEXT = "Sign in to view this shared plan.";
export const LOAD_FAILED_TEXT = "Something went wrong. Please try again.";
export const LIVE_PAUSED_TEXT = "Live updates are paused while the service reconnects. This view refreshes when they resume.";

interface SharedPlanState {
  /** The server id of the open shared plan, or null. */
  openId: string | null;
  plan: Plan | null;
  team: Team | null;
  /** When the data on screen was loaded (epoch ms). */
  loadedAt: number | null;
  /** A first load that failed: its message. */
  error: string | null;
  loading: boolean;
  /** The service has paused this plan's live updates. */
  livePaused: boolean;
  open(planId: string): void;
  close(): void;
  refresh(): Promise<void>;
}

let generation = 0;
let live: LiveConnection | null = null;
let pending: ReturnType<typeof setTimeout> | null = null;

function stopLive(): void {
  live?.close();
  live = null;
  if (pending !== null) clearTimeout(pending);
  pending = null;
}

const errorText = (err: unknown) => (err instanceof Error && err.message ? err.message : LOAD_FAILED_TEXT);

export const useSharedPlan = create<SharedPlanState>((set, get) => {
  const scheduleRefresh = () => {
    if (pending !== null) clearTimeout(pending);
    pending = setTimeout(() => {
      pending = null;
      void get().refresh();
    }, LIVE_REFRESH_DELAY_MS);
  };

  return {
    openId: null,
    plan: null,
    team: null,
    loadedAt: null,
    error: null,
    loading: false,
    livePaused: false,

    open(planId) {
      if (get().openId === planId) return;
      stopLive();
      generation++;
      set({ openId: planId, plan: null, team: null, loadedAt: null, error: null, loading: false, livePaused: false });
      useFrame.getState().setSharedPlanOpen(true);
      const token = currentToken();
      if (token) {
        live = openLiveChannel(`plans/${planId}`, {
          token,
          onEvent: scheduleRefresh,
          onReconnect: scheduleRefresh,
          onPause: (livePaused) => set({ livePaused }),
        });
      }
      void get().refresh();
    },

    close() {
      stopLive();
      generation++;
      set({ openId: null, plan: null, team: null, loadedAt: null, error: null, loading: false, livePaused: false });
      useFrame.getState().setSharedPlanOpen(false);
    },

    async refresh() {
      const id = get().openId;
      if (!id) return;
      const mine = ++generation;
      const token = currentToken();
      const first = get().plan === null;
      if (!token) {
        if (first) set({ error: SIGNED_OUT_TEXT, loading: false });
        return;
      }
      set({ loading: true, error: first ? null : get().error });
      try {
        const params = { id };
        const [plan, team] = await Promise.all([
          callEndpoint(planEndpoints.get, { token, params }),
          callEndpoint(planEndpoints.team, { token, params }),
        ]);
        if (mine !== generation) return;
        set({ plan, team, loadedAt: Date.now(), error: null, loading: false });
      } catch (err) {
        if (mine !== generation) return;
        // A refresh that fails keeps the loaded data; only a first load shows the failure.
        set(get().plan === null ? { error: errorText(err), loading: false } : { loading: false });
      }
    },
  };
});

/** Opens a shared plan on "/plans" (the view replaces the planner there). */
export function openSharedPlan(planId: string, navigate: (path: string) => void): void {
  useSharedPlan.getState().open(planId);
  navigate("/plans");
}
