// The tools' inputs and shared settings, kept in local storage and written at
// once on every change, so a diver finds the last figures after a restart.

import { create } from "zustand";
import { readKey, storageKeys, writeKey } from "../kit/platform/storage";
import { fitted } from "@quorvane/contract";
import { CURRENCIES, defaultToolsState, toolById, type SharedInputs, type ToolId, type ToolInputs, type ToolsState } from "./catalog";

export const SITE_ALTITUDE_MAX_M = 6000;

/** Choices stored as text: one that is not among them keeps its default. */
const CHOICES: [(s: ToolsState) => { holder: Record<string, unknown>; key: string }, readonly string[]][] = [
  [(s) => ({ holder: s.shared as unknown as Record<string, unknown>, key: "rmvSource" }), ["typed", "measured"]],
  [(s) => ({ holder: s.shared as unknown as Record<string, unknown>, key: "waterType" }), ["salt", "fresh"]],
  [(s) => ({ holder: s.inputs["turn-pressure"], key: "rule" }), ["thirds", "custom"]],
  [(s) => ({ holder: s.inputs.oxygen, key: "source" }), ["ppo2", "mix"]],
  [(s) => ({ holder: s.inputs["oxygen-time"], key: "source" }), ["ppo2", "mix"]],
  [(s) => ({ holder: s.inputs["fill-cost"], key: "currency" }), CURRENCIES],
];

/**
 * A stored value laid over the defaults field by field (see `fitted`; a null
 * default, the shared model, also takes an object). A site altitude outside
 * 0–6,000 m goes back to 0, and `lastToolId` stays only when it names a tool.
 */
export function mergeToolsState(stored: unknown): ToolsState {
  const defaults = defaultToolsState();
  if (stored === null || typeof stored !== "object" || Array.isArray(stored)) return defaults;
  const s = stored as Record<string, unknown>;
  const shared = fitted(defaults.shared, s.shared, true) as SharedInputs | undefined;
  const inputs = fitted(defaults.inputs, s.inputs, true) as ToolInputs | undefined;
  const state: ToolsState = {
    lastToolId: typeof s.lastToolId === "string" ? (toolById(s.lastToolId)?.id ?? null) : null,
    shared: shared ?? defaults.shared,
    inputs: inputs ?? defaults.inputs,
  };
  const altitude = state.shared.siteAltitudeM;
  if (altitude < 0 || altitude > SITE_ALTITUDE_MAX_M) state.shared.siteAltitudeM = 0;
  const fallback = defaultToolsState();
  for (const [where, allowed] of CHOICES) {
    const { holder, key } = where(state);
    if (!allowed.includes(holder[key] as string)) holder[key] = where(fallback).holder[key];
  }
  return state;
}

export function loadToolsState(): ToolsState {
  const text = readKey(storageKeys.tools);
  if (text === null) return defaultToolsState();
  try {
    return mergeToolsState(JSON.parse(text));
  } catch {
    return defaultToolsState();
  }
}

interface ToolsStore extends ToolsState {
  setShared(patch: Partial<SharedInputs>): void;
  setInputs<T extends ToolId>(id: T, patch: Partial<ToolInputs[T]>): void;
  open(id: ToolId): void;
  /** Reads storage again (a test, or another window's change). */
  reload(): void;
}

const save = (s: ToolsState): void =>
  writeKey(storageKeys.tools, JSON.stringify({ lastToolId: s.lastToolId, shared: s.shared, inputs: s.inputs }));

export const useToolsStore = create<ToolsStore>((set, get) => {
  const update = (next: Partial<ToolsState>) => {
    set(next);
    save(get());
  };
  return {
    ...loadToolsState(),
    setShared: (patch) => update({ shared: { ...get().shared, ...patch } }),
    setInputs: (id, patch) => update({ inputs: { ...get().inputs, [id]: { ...get().inputs[id], ...patch } } }),
    open: (id) => {
      if (get().lastToolId !== id) update({ lastToolId: id });
    },
    reload: () => set(loadToolsState()),
  };
});
