// The guided tour's overlay: the page dimmed around the step's anchor, and a
// popover with the step's text and its buttons.

import { useLayoutEffect, useState } from "react";
import { createPortal } from "react-dom";
import { prefersReducedMotion, useLayoutClass } from "../../app/layout";
import { anchorOf, useTour } from "./tour";
import "./welcome.css";

const MARGIN = 6;

export function GuidedTour() {
  const { steps, index, next, back, stop } = useTour();
  const narrow = useLayoutClass() === "narrow";
  const [rect, setRect] = useState<DOMRect | null>(null);
  const step = steps?.[index] ?? null;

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
  const popover =
    side === "right"
      ? { left: box.left + box.width + 12, top: Math.max(8, box.top) }
      : side === "below"
        ? { right: Math.max(8, window.innerWidth - (box.left + box.width)), top: box.top + box.height + 12 }
        : { left: 8, right: 8, bottom: window.innerHeight - box.top + 12 };
  const last = index === steps.length - 1;

  return createPortal(
    <div className={`tour${prefersReducedMotion() ? " tour--still" : ""}`}>
      <div className="tour-highlight" style={box} />
      <div className={`tour-popover tour-popover--${side}`} style={popover} role="dialog" aria-label={step.title}>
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
