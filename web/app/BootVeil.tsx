import { useEffect } from "react";
import { VEIL_FADE_LIMIT_MS, type VeilState } from "../boot/readiness";

/**
 * Covers the page from the first render until the readiness rule lets it go
 * (boot/readiness.ts): "veiled", then fading out while "revealing"; the frame
 * drops it once `onFaded` has been called.
 */
export function BootVeil({ state, onFaded }: { state: VeilState; onFaded: () => void }) {
  const revealing = state === "revealing";
  // The fade may end without a transition event (reduced motion, a page in
  // the background): the veil goes after 600 ms all the same.
  useEffect(() => {
    if (!revealing) return;
    const limit = setTimeout(onFaded, VEIL_FADE_LIMIT_MS);
    return () => clearTimeout(limit);
  }, [revealing, onFaded]);

  return (
    <div
      className={revealing ? "boot-veil boot-veil--exiting" : "boot-veil"}
      onTransitionEnd={(e) => {
        if (revealing && e.target === e.currentTarget && e.propertyName === "opacity") onFaded();
      }}
    >
      <span className="visually-hidden" role="status" aria-live="polite" aria-busy={!revealing}>
        Loading Quorvane
      </span>
      <div className="boot-veil-rail" aria-hidden="true" />
    </div>
  );
}
