// Keeps a list section's selection (the active plan, the open chat) and the
// address in step: the address picks the item, and choosing an item moves
// the address.

import { useEffect, useRef } from "react";
import { useLocation, useNavigate } from "react-router";

export interface Selectable {
  id: string;
  serverId?: string | null;
}

export interface SelectionSource {
  /** The id the address carries for this section, or null. */
  routeId: string | null;
  active: Selectable | null;
  /** Finds an item by its id or its server id. */
  find(id: string): Selectable | null;
  /** The local list has been restored, so a missing id really is missing. */
  restored: boolean;
  activate(id: string): void;
  /** Whether a path belongs to this hook (only then does it act). */
  inSection(pathname: string): boolean;
  /** Whether a path is one the address should follow the active item on. */
  followsActive(pathname: string): boolean;
  pathOf(item: Selectable): string;
  root: string;
}

export type SelectionStep =
  | { kind: "none" }
  | { kind: "activate"; id: string }
  | { kind: "replace"; to: string }
  | { kind: "follow"; to: string };

/** What to do when the address names an item. */
export function stepForRoute(source: SelectionSource): SelectionStep {
  const id = source.routeId;
  if (!id) return { kind: "none" };
  const { active } = source;
  if (active && (active.id === id || (active.serverId ?? null) === id)) return { kind: "none" };
  const found = source.find(id);
  if (found) return { kind: "activate", id: found.id };
  if (source.restored) return { kind: "replace", to: source.root };
  return { kind: "none" };
}

/** What to do when the active item changes. */
export function stepForActive(source: SelectionSource, pathname: string): SelectionStep {
  const { active } = source;
  if (!active || !source.followsActive(pathname)) return { kind: "none" };
  const to = source.pathOf(active);
  return to === pathname ? { kind: "none" } : { kind: "follow", to };
}

export function useRouteSelection(source: SelectionSource): void {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const sourceRef = useRef(source);
  sourceRef.current = source;
  const inSection = source.inSection(pathname);

  useEffect(() => {
    if (!inSection) return;
    const step = stepForRoute(sourceRef.current);
    if (step.kind === "activate") sourceRef.current.activate(step.id);
    else if (step.kind === "replace") navigate(step.to, { replace: true });
  }, [inSection, source.routeId, source.restored, navigate]);

  const activeId = source.active?.id ?? null;
  useEffect(() => {
    if (!inSection) return;
    const step = stepForActive(sourceRef.current, pathname);
    if (step.kind === "follow") navigate(step.to);
    // Only a change of the active item moves the address.
  }, [activeId]);
}
