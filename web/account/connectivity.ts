// Whether the app can reach the network and the account back end.
//
// Online is assumed while the device reports a network. Requests report what
// they see (api.ts): a network failure marks the app offline and schedules a
// health probe, any answer marks it online. Failed probes back off along
// PROBE_WAITS_MS; the browser's own online and offline events, and coming
// back online, start that count afresh.

import { healthEndpoints } from "@quorvane/contract";
import { create } from "zustand";
import { apiBase } from "../app/env";
import { reachability } from "./api";

export type OfflineReason = "device" | "server" | null;

export interface ConnectivityState {
  online: boolean;
  /** "device": no network at all; "server": a network, but no answer from the back end. */
  reason: OfflineReason;
  /** When `online` or `reason` last changed (epoch ms). */
  changedAt: number;
  /** A health probe is running. */
  probing: boolean;
}

/** Waits before each probe after going offline, by the number of failed probes so far (the last repeats). */
export const PROBE_WAITS_MS = [3_000, 5_000, 10_000, 20_000, 30_000] as const;
export const PROBE_TIMEOUT_MS = 5_000;

function deviceOnline(): boolean {
  return typeof navigator === "undefined" || navigator.onLine !== false;
}

export const useConnectivity = create<ConnectivityState>(() => ({
  online: deviceOnline(),
  reason: deviceOnline() ? null : "device",
  changedAt: Date.now(),
  probing: false,
}));

let failedProbes = 0;
let scheduled: ReturnType<typeof setTimeout> | null = null;
let running: Promise<boolean> | null = null;

function cancelSchedule(): void {
  if (scheduled !== null) clearTimeout(scheduled);
  scheduled = null;
  failedProbes = 0;
}

function markOnline(): void {
  cancelSchedule();
  if (!useConnectivity.getState().online) useConnectivity.setState({ online: true, reason: null, changedAt: Date.now() });
}

function markOffline(reason: Exclude<OfflineReason, null>): void {
  const s = useConnectivity.getState();
  if (s.online || s.reason !== reason) useConnectivity.setState({ online: false, reason, changedAt: Date.now() });
}

/** Offline through a failed request or probe: the next probe waits its turn. */
function wentOffline(): void {
  markOffline(deviceOnline() ? "server" : "device");
  if (scheduled !== null || running) return;
  const wait = PROBE_WAITS_MS[Math.min(failedProbes, PROBE_WAITS_MS.length - 1)];
  scheduled = setTimeout(() => {
    scheduled = null;
    void probe();
  }, wait);
}

/**
 * Asks the back end's health endpoint, without caching, for at most 5 s.
 * Any answer means online. One probe runs at a time: a second call shares
 * the running one. Resolves to whether the back end answered.
 */
export function probe(): Promise<boolean> {
  if (running) return running;
  if (scheduled !== null) clearTimeout(scheduled);
  scheduled = null;
  useConnectivity.setState({ probing: true });
  running = (async () => {
    const controller = new AbortController();
    const limit = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
    try {
      await fetch(`${apiBase()}${healthEndpoints.health.path}`, { cache: "no-store", signal: controller.signal });
      return true;
    } catch {
      return false;
    } finally {
      clearTimeout(limit);
    }
  })().then((answered) => {
    running = null;
    useConnectivity.setState({ probing: false });
    if (answered) {
      markOnline();
    } else {
      failedProbes += 1;
      wentOffline();
    }
    return answered;
  });
  return running;
}

function onBrowserOffline(): void {
  cancelSchedule();
  markOffline("device");
}

function onBrowserOnline(): void {
  cancelSchedule();
  void probe();
}

function onVisibility(): void {
  if (document.visibilityState === "visible" && !useConnectivity.getState().online) void probe();
}

let started = false;

/** Starts listening; returns the stop function (tests, and a frame that unmounts). */
export function startConnectivityMonitor(): () => void {
  if (started) return stopConnectivityMonitor;
  started = true;
  reachability.onReachable = markOnline;
  reachability.onNetworkFailure = wentOffline;
  window.addEventListener("offline", onBrowserOffline);
  window.addEventListener("online", onBrowserOnline);
  document.addEventListener("visibilitychange", onVisibility);
  return stopConnectivityMonitor;
}

export function stopConnectivityMonitor(): void {
  if (!started) return;
  started = false;
  reachability.onReachable = () => {};
  reachability.onNetworkFailure = () => {};
  window.removeEventListener("offline", onBrowserOffline);
  window.removeEventListener("online", onBrowserOnline);
  document.removeEventListener("visibilitychange", onVisibility);
  cancelSchedule();
}
