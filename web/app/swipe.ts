// Swipe back on narrow screens: a drag that starts at the left edge pulls the
// current page to the right over the page it goes back to, like a native
// phone app.

import { useEffect, useRef } from "react";
import { prefersReducedMotion } from "../kit/ui/layout";

export const EDGE_PX = 24;
export const ENGAGE_PX = 8;
export const COMMIT_FRACTION = 0.33;
export const COMMIT_VELOCITY_PX_PER_MS = 0.55;
export const SETTLE_MS = 200;

export type MoveResult = "ignore" | "engage" | "drag" | "drop";
export type EndResult = "none" | "commit" | "cancel";

/** The gesture's decisions, apart from any DOM, so they can be tested on their own. */
export class SwipeGesture {
  private phase: "idle" | "armed" | "engaged" = "idle";
  private startX = 0;
  private startY = 0;
  private lastX = 0;
  private lastT = 0;
  private moved = false;
  velocity = 0;
  distance = 0;

  get engaged(): boolean {
    return this.phase === "engaged";
  }

  start(touchCount: number, x: number, y: number, t: number): boolean {
    if (touchCount !== 1 || x > EDGE_PX) {
      this.reset();
      return false;
    }
    this.phase = "armed";
    this.startX = this.lastX = x;
    this.startY = y;
    this.lastT = t;
    this.moved = false;
    this.velocity = 0;
    this.distance = 0;
    return true;
  }

  /** A second finger ends any gesture. */
  extraTouch(): void {
    this.reset();
  }

  move(x: number, y: number, t: number): MoveResult {
    if (this.phase === "idle") return "ignore";
    const dx = x - this.startX;
    const dy = y - this.startY;
    if (!this.moved) {
      this.moved = true;
      if (Math.abs(dy) > Math.abs(dx)) {
        this.reset();
        return "drop";
      }
    }
    const dt = t - this.lastT;
    this.velocity = dt > 0 ? (x - this.lastX) / dt : this.velocity;
    this.lastX = x;
    this.lastT = t;
    this.distance = Math.max(0, dx);
    if (this.phase === "armed") {
      if (dx < ENGAGE_PX) return "ignore";
      this.phase = "engaged";
      return "engage";
    }
    return "drag";
  }

  end(width: number): EndResult {
    const wasEngaged = this.phase === "engaged";
    this.phase = "idle";
    if (!wasEngaged) return "none";
    return this.distance > COMMIT_FRACTION * width || this.velocity > COMMIT_VELOCITY_PX_PER_MS ? "commit" : "cancel";
  }

  reset(): void {
    this.phase = "idle";
  }
}

/** The ease-out curve of the settle animation. */
export function easeOutCubic(t: number): number {
  return 1 - Math.pow(1 - t, 3);
}

export const UNDERLAY_CLASS = "route-swipe-underlay";
export const SHEET_CLASS = "route-swipe-sheet";

interface SwipeBackOptions {
  enabled: boolean;
  /** Called when the gesture engages: render the back target underneath. */
  onEngage: () => void;
  /** Called after the page has slid out: go back. */
  onCommit: () => void;
  /** Called when the gesture ends either way. */
  onEnd: () => void;
}

function sheetElement(): HTMLElement | null {
  return document.querySelector<HTMLElement>(".mobile-full-page") ?? document.querySelector<HTMLElement>(".route-canvas");
}

function stamp(event: Event): number {
  return event.timeStamp > 0 ? event.timeStamp : performance.now();
}

export function useSwipeBack(options: SwipeBackOptions): void {
  const optionsRef = useRef(options);
  optionsRef.current = options;

  useEffect(() => {
    if (!options.enabled) return;
    const gesture = new SwipeGesture();
    const body = document.body;
    let sheet: HTMLElement | null = null;
    let frame = 0;
    let settling = false;

    const setPosition = (x: number) => {
      const width = body.clientWidth || window.innerWidth || 1;
      body.style.setProperty("--swipe-x", `${x}px`);
      body.style.setProperty("--swipe-progress", String(Math.min(1, x / width)));
    };
    const clear = () => {
      cancelAnimationFrame(frame);
      settling = false;
      body.style.removeProperty("--swipe-x");
      body.style.removeProperty("--swipe-progress");
      sheet?.classList.remove(SHEET_CLASS);
      sheet = null;
      optionsRef.current.onEnd();
    };
    const settle = (from: number, to: number, done: () => void) => {
      if (prefersReducedMotion()) {
        setPosition(to);
        done();
        return;
      }
      settling = true;
      const begin = performance.now();
      const step = (now: number) => {
        const t = Math.min(1, (now - begin) / SETTLE_MS);
        setPosition(from + (to - from) * easeOutCubic(t));
        if (t < 1) frame = requestAnimationFrame(step);
        else done();
      };
      frame = requestAnimationFrame(step);
    };

    const onStart = (e: TouchEvent) => {
      if (settling) return;
      if (e.touches.length > 1) {
        if (gesture.engaged) finish();
        else gesture.extraTouch();
        return;
      }
      const t = e.touches[0];
      gesture.start(e.touches.length, t.clientX, t.clientY, stamp(e));
    };
    const onMove = (e: TouchEvent) => {
      const t = e.touches[0];
      if (!t) return;
      const result = gesture.move(t.clientX, t.clientY, stamp(e));
      if (result === "engage") {
        sheet = sheetElement();
        sheet?.classList.add(SHEET_CLASS);
        optionsRef.current.onEngage();
      }
      if (result === "engage" || result === "drag") {
        if (e.cancelable) e.preventDefault();
        setPosition(gesture.distance);
      }
    };
    const finish = () => {
      const width = body.clientWidth || window.innerWidth || 1;
      const from = gesture.distance;
      const outcome = gesture.end(width);
      if (outcome === "commit") {
        settle(from, width, () => {
          optionsRef.current.onCommit();
          clear();
        });
      } else if (outcome === "cancel") {
        settle(from, 0, clear);
      }
    };

    document.addEventListener("touchstart", onStart, { passive: true });
    document.addEventListener("touchmove", onMove, { passive: false });
    document.addEventListener("touchend", finish);
    document.addEventListener("touchcancel", finish);
    return () => {
      document.removeEventListener("touchstart", onStart);
      document.removeEventListener("touchmove", onMove);
      document.removeEventListener("touchend", finish);
      document.removeEventListener("touchcancel", finish);
      if (sheet || settling) clear();
    };
  }, [options.enabled]);
}
