// The planner defaults kept in local storage: the settings a diver last used,
// one set per breathing mode, which every new plan starts from.

import type { PlannerSettings } from "@quorvane/contract";
import { readKey, storageKeys, writeKey } from "../platform/storage";
import { cleanDefaults, type PlannerDefaults, readPlannerDefaults } from "@quorvane/contract";

type Listener = (defaults: PlannerDefaults) => void;
const listeners = new Set<Listener>();

/** The stored defaults, or null when there are none (or storage cannot be read). */
export function readLocalDefaults(): PlannerDefaults | null {
  const text = readKey(storageKeys.plannerDefaults);
  if (!text) return null;
  try {
    return readPlannerDefaults(JSON.parse(text));
  } catch {
    return null;
  }
}

/** Replaces the stored defaults without telling anyone (a copy taken from the account). */
export function replaceLocalDefaults(defaults: PlannerDefaults): void {
  writeKey(storageKeys.plannerDefaults, JSON.stringify(defaults));
}

/** Stores a plan's settings as the defaults of its breathing mode and tells every listener. */
export function saveDefaultsFromPlan(settings: PlannerSettings, now: number = Date.now()): PlannerDefaults {
  const current = readLocalDefaults() ?? { oc: {}, ccr: {}, updatedAt: 0 };
  const defaults: PlannerDefaults = {
    ...current,
    [settings.ccrMode === true ? "ccr" : "oc"]: cleanDefaults(settings),
    updatedAt: now,
  };
  replaceLocalDefaults(defaults);
  for (const l of listeners) l(defaults);
  return defaults;
}

/** Calls `listener` after every local change of the defaults; answers the unsubscribe. */
export function onDefaultsChanged(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
