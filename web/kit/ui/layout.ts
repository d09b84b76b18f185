import { useSyncExternalStore } from "react";
import type { LayoutClass } from "./routes";

export const NARROW_QUERY = "(max-width: 768px)";
export const MEDIUM_QUERY = "(min-width: 768.02px) and (max-width: 1024px)";

function matches(query: string): boolean {
  try {
    return window.matchMedia(query).matches;
  } catch {
    return false;
  }
}

export function currentLayout(): LayoutClass {
  if (matches(NARROW_QUERY)) return "narrow";
  if (matches(MEDIUM_QUERY)) return "medium";
  return "wide";
}

function subscribe(onChange: () => void): () => void {
  const lists: MediaQueryList[] = [];
  for (const q of [NARROW_QUERY, MEDIUM_QUERY]) {
    try {
      const list = window.matchMedia(q);
      list.addEventListener("change", onChange);
      lists.push(list);
    } catch {
      // no media queries: the layout stays what it was
    }
  }
  return () => lists.forEach((l) => l.removeEventListener("change", onChange));
}

/** The layout class; components using it re-render when it changes. */
export function useLayoutClass(): LayoutClass {
  return useSyncExternalStore(subscribe, currentLayout, () => "wide");
}

export function prefersReducedMotion(): boolean {
  return matches("(prefers-reduced-motion: reduce)");
}
