// What the dive screens read: the cached computers and their dive lists,
// which dives have a profile here or on the account, what still has to reach
// the account, and the sync's progress and last problem.

import { create } from "zustand";
import type { NativeManifestEntry } from "./dive-db";

export interface CachedComputer {
  /** The address seen last. */
  address: string;
  /** Every address, most recently seen first. */
  addresses: string[];
  name: string | null;
  lastConnected: number | null;
}

export interface SyncProgress {
  label: string;
  done: number;
  total: number | null;
}

export interface DiveStoreData {
  /** Newest connection first. */
  computers: CachedComputer[];
  /** Main address → the computer's dives in the form the computer lists them. */
  manifests: Record<string, NativeManifestEntry[]>;
  /** address + "/" + manifest id of the dives with a profile here or on the account. */
  cachedIds: string[];
  manifestTotal: number;
  /** Downloaded dives not yet on the account. */
  pendingUploads: number;
  /** Dive list rows not yet on the account. */
  pendingManifestRows: number;
  hydrated: boolean;
  error: string | null;
  progress: SyncProgress | null;
}

export interface DiveStoreState extends DiveStoreData {
  clear(): void;
  dismissError(): void;
}

const empty = (): DiveStoreData => ({
  computers: [],
  manifests: {},
  cachedIds: [],
  manifestTotal: 0,
  pendingUploads: 0,
  pendingManifestRows: 0,
  hydrated: false,
  error: null,
  progress: null,
});

export const useDiveStore = create<DiveStoreState>((set) => ({
  ...empty(),
  clear: () => set(empty()),
  dismissError: () => set({ error: null }),
}));

/** The status line's text of the sync's progress: "Loading dives · 500", "Uploading dives · 2 of 5". */
export function progressText(p: SyncProgress): string {
  return `${p.label} · ${p.done}${p.total !== null ? ` of ${p.total}` : ""}`;
}
