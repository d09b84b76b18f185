// The guided tour's overlay: the page dimmed around the step's anchor, and a
// popover with the step's text and its buttons.

import { useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { prefersReducedMotion, useLayoutClass } from "../../kit/ui/layout";
import { anchorOf, useTour } from "./tour";
import "./welcome.css";

const MARGIN = 6;
/** The least room kept between the popover and the window's edges. */
const EDGE = 8;

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, high));

export function GuidedTour() {
  const { steps, index, next, back, stop } = useTour();
  const narrow = useLayoutClass() === "narrow";
  const [rect, setRect] = useState<DOMRect | null>(null);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  const popoverRef = useRef<HTMLDivElement>(null);
  const step = steps?.[index] ?? null;

  // The popover's own size, so it can be kept inside the window: an anchor
  // near the window's foot (the account chip) must not push "Done" out of it.
  useLayoutEffect(() => {
    const node = popoverRef.current;
    if (!node) return;
    const { width, height } = node.getBoundingClientRect();
    if (!size || size.width !== width || size.height !== height) setSize({ width, height });
  });

  useLayoutEffect(() => {
    if (!step) return;
    const measure = () => setRect(anchorOf(step)?.getBoundingClientRect() ?? null);
    measure();
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    return () => {
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
    };
  }, [step]);

  if (!steps || !step || !rect) return null;
  const header = rect.top < 64;
  const box = { left: rect.left - MARGIN, top: rect.top - MARGIN, width: rect.width + 2 * MARGIN, height: rect.height + 2 * MARGIN };
  const side = header ? "below" : narrow ? "above" : "right";
  const height = size?.height ?? 0;
  const width = size?.width ?? 0;
  const lowestTop = Math.max(EDGE, window.innerHeight - height - EDGE);
  const popover =
    side === "right"
      ? { left: clamp(box.left + box.width + 12, EDGE, Math.max(EDGE, window.innerWidth - width - EDGE)), top: clamp(box.top, EDGE, lowestTop) }
      : side === "below"
        ? { right: Math.max(EDGE, window.innerWidth - (box.left + box.width)), top: clamp(box.top + box.height + 12, EDGE, lowestTop) }
        : { left: EDGE, right: EDGE, bottom: clamp(window.innerHeight - box.top + 12, EDGE, lowestTop) };
  const last = index === steps.length - 1;

  return createPortal(
    <div className={`tour${prefersReducedMotion() ? " tour--still" : ""}`}>
      <div className="tour-highlight" style={box} />
      <div ref={popoverRef} className={`tour-popover tour-popover--${side}`} style={popover} role="dialog" aria-label={step.title}>
        <button type="button" className="modal-close" aria-label="Close tour" onClick={stop}>
          ×
        </button>
        <h2>{step.title}</h2>
        <p>{step.text}</p>
        <footer>
          <span>{`${index + 1} of ${steps.length}`}</span>
          {index > 0 ? (
            <button type="button" onClick={back}>
              Back
            </button>
          ) : null}
          <button type="button" className="primary-button" onClick={next}>
            {last ? "Done" : "Next"}
          </button>
        </footer>
      </div>
    </div>,
    document.body,
  );
}
