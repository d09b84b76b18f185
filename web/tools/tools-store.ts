// The tools' inputs and shared settings, kept in local storage and written at
// once on every change, so a diver finds the last figures after a restart.

import { create } from "zustand";
import { readKey, storageKeys, writeKey } from "../kit/platform/storage";
import { fitted } from "@quorvane/contract";
import { CURRENCIES, defaultToolsState, toolById, type SharedInputs, type ToolId, type ToolInputs, type ToolsState } from "./catalog";

export const SITE_ALTITUDE_MAX_M = 6000;

/** A choice stored as text: one that is not among `allowed` keeps its default. */
function keepChoice<H, K extends keyof H>(holder: H, defaults: H, key: K, allowed: readonly H[K][]): void {
  if (!allowed.includes(holder[key])) holder[key] = defaults[key];
}

function keepChoices(state: ToolsState, defaults: ToolsState): void {
  keepChoice(state.shared, defaults.shared, "rmvSource", ["typed", "measured"]);
  keepChoice(state.shared, defaults.shared, "waterType", ["salt", "fresh"]);
  keepChoice(state.inputs["turn-pressure"], defaults.inputs["turn-pressure"], "rule", ["thirds", "custom"]);
  keepChoice(state.inputs.oxygen, defaults.inputs.oxygen, "source", ["ppo2", "mix"]);
  keepChoice(state.inputs["oxygen-time"], defaults.inputs["oxygen-time"], "source", ["ppo2", "mix"]);
  keepChoice(state.inputs["fill-cost"], defaults.inputs["fill-cost"], "currency", CURRENCIES);
}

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
  keepChoices(state, defaultToolsState());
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
