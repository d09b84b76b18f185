// When the page tells the shell it is ready, and when the boot veil lifts.
//
// Inside the desktop shell a splash window covers the hidden main window
// until the page asks the shell to close it (`close_splashscreen`); the shell
// keeps the splash up for at least 2 s and only then shows the main window.
// The page asks once its first screen can be drawn: as soon as the session
// is known (the authentication store has hydrated), and at the latest
// 2.5 s after the frame mounted. The boot veil covers the page itself until
// both the splash is gone and the veil has been up for its minimum time.

import { useCallback, useEffect, useRef, useState } from "react";
import { callNative } from "../kit/platform/native";
import { currentLayout } from "../kit/ui/layout";
import { isShell } from "../kit/platform/platform";

export type VeilState = "veiled" | "revealing" | "done";

/** From the frame's mount to the dismissal request whatever the session does. */
export const SPLASH_FALLBACK_MS = 2_500;
/** How long the page waits for the shell's answer before it lifts the veil anyway. */
export const SPLASH_ANSWER_LIMIT_MS = 6_000;
/** At most this long for the first frames after hydration. */
export const SETTLE_LIMIT_MS = 350;
/** Shortest time the veil stays up after mount: the scene of narrow screens, the bare veil elsewhere. */
export const MIN_VEIL_MS = { narrow: 2_000, other: 500 } as const;
/** The veil is removed at the latest this long after it started to fade. */
export const VEIL_FADE_LIMIT_MS = 600;

let dismissal: Promise<void> | null = null;

/**
 * Asks the shell to close its splash window. The command is sent once per
 * page load: every request shares the first one's promise, which settles
 * when the shell answers, fails, or has not answered within 6 s. Outside the
 * shell there is no splash and the promise is settled already.
 */
export function requestSplashDismissal(): Promise<void> {
  if (!dismissal) dismissal = isShell ? dismissInShell() : Promise.resolve();
  return dismissal;
}

function dismissInShell(): Promise<void> {
  return new Promise((resolve) => {
    const limit = setTimeout(resolve, SPLASH_ANSWER_LIMIT_MS);
    callNative("close_splashscreen")
      .catch((err: unknown) => console.error("[splash] could not dismiss the splash window", err))
      .finally(() => {
        clearTimeout(limit);
        resolve();
      });
  });
}

const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Two animation frames or 350 ms, whichever comes first, so the first screen
 * has been laid out; at once in a hidden document (the shell's main window
 * behind the splash), where no frame is drawn.
 */
function firstFramesDrawn(): Promise<void> {
  if (document.visibilityState === "hidden") return Promise.resolve();
  return new Promise((resolve) => {
    const limit = setTimeout(resolve, SETTLE_LIMIT_MS);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        clearTimeout(limit);
        resolve();
      }),
    );
  });
}

/**
 * The readiness rule, run by the frame from its mount: arms the splash
 * fallback, and once `hydrated` waits for the first frames, the splash
 * dismissal and the veil's minimum time before it starts the veil's fade.
 * `faded` is called by the veil when its fade has ended.
 */
export function useBootVeil(hydrated: boolean): { state: VeilState; faded: () => void } {
  const mountedAt = useRef(performance.now());
  const [state, setState] = useState<VeilState>("veiled");

  useEffect(() => {
    const fallback = setTimeout(() => void requestSplashDismissal(), SPLASH_FALLBACK_MS);
    return () => clearTimeout(fallback);
  }, []);

  useEffect(() => {
    if (!hydrated || state !== "veiled") return;
    let live = true;
    void (async () => {
      await firstFramesDrawn();
      const minimum = currentLayout() === "narrow" ? MIN_VEIL_MS.narrow : MIN_VEIL_MS.other;
      const remaining = Math.max(0, minimum - (performance.now() - mountedAt.current));
      await Promise.all([requestSplashDismissal(), delay(remaining)]);
      if (live) setState("revealing");
    })();
    return () => {
      live = false;
    };
  }, [hydrated, state]);

  const faded = useCallback(() => setState("done"), []);
  return { state, faded };
}
