// Whether the app can reach the network and the account back end. The frame
// reads `online` (the assistant needs it); requests report what they see.

import { create } from "zustand";
import { reachability } from "./api";

export type OfflineReason = "device" | "server" | null;

interface ConnectivityState {
  online: boolean;
  reason: OfflineReason;
  changedAt: number;
}

function deviceOnline(): boolean {
  return typeof navigator === "undefined" || navigator.onLine !== false;
}

export const useConnectivity = create<ConnectivityState>(() => ({
  online: deviceOnline(),
  reason: deviceOnline() ? null : "device",
  changedAt: Date.now(),
}));

function setOnline(): void {
  if (!useConnectivity.getState().online) useConnectivity.setState({ online: true, reason: null, changedAt: Date.now() });
}

function setOffline(reason: Exclude<OfflineReason, null>): void {
  const s = useConnectivity.getState();
  if (s.online || s.reason !== reason) useConnectivity.setState({ online: false, reason, changedAt: Date.now() });
}

let started = false;

export function startConnectivityMonitor(): void {
  if (started) return;
  started = true;
  reachability.onReachable = setOnline;
  reachability.onNetworkFailure = () => setOffline(deviceOnline() ? "server" : "device");
  window.addEventListener("offline", () => setOffline("device"));
  window.addEventListener("online", setOnline);
}
