// The guided tour's steps and its running state. A step's anchor is the
// element carrying its data-tour name; a step whose anchor is not visible
// when the tour starts is left out.

import { create } from "zustand";

export interface TourStep {
  /** The data-tour names to try, the first visible one wins. */
  anchors: readonly string[];
  title: string;
  text: string;
  /** The popover's side on wide screens (narrow screens put it above, header buttons below). */
  header?: boolean;
}

export const TOUR_STEPS: readonly TourStep[] = [
  { anchors: ["nav-home"], title: "Home", text: "Your dive dashboard: the plan you are working on, your latest dives and your courses." },
  {
    anchors: ["nav-plans"],
    title: "Plans",
    text: "Build and review dive plans, yours and ones shared with you. Courses you teach or follow live here too.",
  },
  { anchors: ["nav-dives"], title: "Dives", text: "Your logbook: every dive from your computers, newest first. Open one to see its profile." },
  { anchors: ["nav-reviews"], title: "Reviews", text: "Each plan you dived, set against the dive you recorded, with a short check-in on how you feel." },
  { anchors: ["nav-tools"], title: "Tools", text: "Quick calculators: MOD, best mix, gas density, NDL and more." },
  { anchors: ["nav-chat", "nav-chat-phone"], title: "Assistant", text: "Ask the dive assistant about deco, gas and your plans." },
  { anchors: ["nav-account", "nav-account-phone"], title: "Account", text: "Your account, security and preferences." },
];

export function isVisible(el: Element | null): el is HTMLElement {
  if (!(el instanceof HTMLElement)) return false;
  if (el.closest("[hidden], [aria-hidden='true']")) return false;
  const rect = el.getBoundingClientRect();
  if (rect.width === 0 || rect.height === 0) return false;
  const style = getComputedStyle(el);
  return style.visibility !== "hidden" && style.display !== "none";
}

/** The visible anchor of a step, or null. */
export function anchorOf(step: TourStep, root: ParentNode = document): HTMLElement | null {
  for (const name of step.anchors) {
    for (const el of root.querySelectorAll(`[data-tour="${name}"]`)) if (isVisible(el)) return el;
  }
  return null;
}

interface TourState {
  /** The steps of the running tour (those visible at its start), or null. */
  steps: TourStep[] | null;
  index: number;
  start(): void;
  next(): void;
  back(): void;
  stop(): void;
}

export const useTour = create<TourState>((set, get) => ({
  steps: null,
  index: 0,
  start() {
    // Starting again ends a running tour first.
    const steps = TOUR_STEPS.filter((s) => anchorOf(s) !== null);
    set({ steps: steps.length > 0 ? steps : null, index: 0 });
  },
  next() {
    const { steps, index } = get();
    if (!steps) return;
    if (index + 1 >= steps.length) set({ steps: null, index: 0 });
    else set({ index: index + 1 });
  },
  back() {
    set({ index: Math.max(0, get().index - 1) });
  },
  stop() {
    set({ steps: null, index: 0 });
  },
}));

/** Starts the tour after two animation frames, once whatever closed before it has left the page. */
export function startTourSoon(): void {
  requestAnimationFrame(() => requestAnimationFrame(() => useTour.getState().start()));
}
