// Colour theme: the preference is kept on this device, the resolved theme is
// the document element's data-theme, and charts re-read their colours from
// the CSS custom properties whenever "quorvane:themechange" fires. The inline
// script in index.html applies the same rules before the first paint.

import { create } from "zustand";
import { readKey, storageKeys, writeKey } from "../platform/storage";

export type ThemePreference = "system" | "light" | "dark";
export type ResolvedTheme = "light" | "dark";

export const THEME_CHANGE_EVENT = "quorvane:themechange";
const LIGHT_QUERY = "(prefers-color-scheme: light)";

export function parsePreference(value: string | null): ThemePreference {
  return value === "system" || value === "light" || value === "dark" ? value : "dark";
}

function systemPrefersLight(): boolean {
  try {
    return window.matchMedia(LIGHT_QUERY).matches;
  } catch {
    return false;
  }
}

export function resolveTheme(pref: ThemePreference, systemLight: boolean = systemPrefersLight()): ResolvedTheme {
  if (pref === "system") return systemLight ? "light" : "dark";
  return pref;
}

/** Names of the theme's colour properties on the document element (without "--"). */
export const THEME_COLOUR_PROPERTIES: readonly string[] = [
  "depth-0", "depth-1", "depth-2", "depth-3",
  "ink-hi", "ink", "ink-mid", "ink-low",
  "line-subtle", "line", "line-strong",
  "accent", "accent-deep", "accent-bright", "accent-08", "accent-16", "accent-28",
  "gas-blue", "gas-green", "gas-yellow", "gas-orange", "gas-red",
  "model-buhlmann", "model-thalmann", "model-control",
  "hybrid-fast", "hybrid-balanced", "hybrid-robust", "hybrid-conservative",
  "ok", "warn", "danger", "danger-graphic",
  "chart-ink", "chart-overlay-ink", "chart-surface", "chart-amber", "chart-marker-core",
  "chart-tooltip-ink", "chart-tooltip-shadow", "chart-stop", "chart-deco-fill", "chart-deco-line",
  "chart-setpoint", "chart-mvalue", "chart-divergence-fill",
  "tissue-0", "tissue-1", "tissue-2", "tissue-3", "tissue-ramp-end",
  "tissue-seq-0", "tissue-seq-1", "tissue-seq-2", "tissue-over", "tissue-over-hatch",
];

/** The current theme's colours as charts use them, read from the document element. */
export function readThemeColours(): Record<string, string> {
  const style = getComputedStyle(document.documentElement);
  const out: Record<string, string> = {};
  for (const name of THEME_COLOUR_PROPERTIES) out[name] = style.getPropertyValue(`--${name}`).trim();
  return out;
}

interface ThemeState {
  preference: ThemePreference;
  resolved: ResolvedTheme;
  setPreference(pref: ThemePreference): void;
}

function apply(resolved: ResolvedTheme): void {
  const root = document.documentElement;
  const previous = root.getAttribute("data-theme");
  root.setAttribute("data-theme", resolved);
  if (previous !== resolved) {
    window.dispatchEvent(new CustomEvent(THEME_CHANGE_EVENT, { detail: resolved }));
  }
}

export const useTheme = create<ThemeState>((set, get) => {
  const preference = parsePreference(readKey(storageKeys.theme));
  return {
    preference,
    resolved: resolveTheme(preference),
    setPreference(pref) {
      writeKey(storageKeys.theme, pref);
      const resolved = resolveTheme(pref);
      set({ preference: pref, resolved });
      apply(get().resolved);
    },
  };
});

let started = false;

/**
 * Applies the stored theme and follows the system setting while the
 * preference is "system". Safe to call more than once.
 */
export function startTheme(): void {
  if (started) return;
  started = true;
  apply(useTheme.getState().resolved);
  try {
    window.matchMedia(LIGHT_QUERY).addEventListener("change", () => {
      const { preference } = useTheme.getState();
      if (preference !== "system") return;
      const resolved = resolveTheme("system");
      useTheme.setState({ resolved });
      apply(resolved);
    });
  } catch {
    // no media queries: the theme stays as it is
  }
}
