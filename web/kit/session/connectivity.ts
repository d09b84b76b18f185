// Whether the app can reach the network and the account back end.
//
// Online is assumed while the device reports a network. Requests report what
// they see (api.ts): a network failure marks the app offline and schedules a
// health probe, any answer marks it online. Failed probes back off along
// PROBE_WAITS_MS; the browser's own online and offline events, and coming
// back online, start that count afresh. An answer to a request that left
// before the device last reported losing its network says nothing about now:
// it was on its way already, and must not mark an offline device online.

import { healthEndpoints } from "@quorvane/contract";
import { create } from "zustand";
import { apiBase } from "../platform/env";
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
/** When (performance.now()) the device last reported losing its network. */
let deviceLostAt = Number.NEGATIVE_INFINITY;

function cancelSchedule(): void {
  if (scheduled !== null) clearTimeout(scheduled);
  scheduled = null;
  failedProbes = 0;
}

/** An answer to a request that left at `sentAt`; answers whether it counted. */
function answered(sentAt: number): boolean {
  if (sentAt < deviceLostAt) return false;
  cancelSchedule();
  if (!useConnectivity.getState().online) useConnectivity.setState({ online: true, reason: null, changedAt: Date.now() });
  return true;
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
 * the running one. Resolves to whether the back end answered (since the
 * device last reported losing its network).
 */
export function probe(): Promise<boolean> {
  if (running) return running;
  if (scheduled !== null) clearTimeout(scheduled);
  scheduled = null;
  useConnectivity.setState({ probing: true });
  const sentAt = performance.now();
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
  })().then((reached) => {
    running = null;
    useConnectivity.setState({ probing: false });
    if (!reached) failedProbes += 1;
    // A probe that the device's loss of network overtook is asked again in
    // turn, so a device back online meanwhile is seen.
    const counted = reached && answered(sentAt);
    if (!counted) wentOffline();
    return counted;
  });
  return running;
}

function onBrowserOffline(): void {
  deviceLostAt = performance.now();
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
  reachability.onReachable = answered;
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
  deviceLostAt = Number.NEGATIVE_INFINITY;
}
