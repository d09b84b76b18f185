// Small pieces the result views share: the no-schedule card, the full-screen
// sheet and the figures row.

import { useEffect, useId, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { announceFullscreen } from "../../kit/platform/fullscreen";
import { useModalBehaviour } from "../../kit/ui/modal";
import { depth } from "../../kit/ui/figures";
import { REFUSED_TITLE } from "./finalize-model";
import { NOT_APPLIED_HOLD, NOT_APPLIED_TITLE } from "./stale";
import type { Figure } from "./summary-lines";
import type { Unresolvable } from "../../kit/results/types";

export function NoScheduleCard({ unresolvable }: { unresolvable: Unresolvable }) {
  return (
    <section className="results-card no-schedule" role="status">
      <h3>No schedule</h3>
      <p>{unresolvable.detail}</p>
      {unresolvable.depthM != null ? <p className="results-muted">Ascent held at {depth(unresolvable.depthM)}</p> : null}
    </section>
  );
}

/** A banner of reasons under a title: why the plan is no plan to sign off, or the values typed that were not applied. */
function ReasonsBanner({ title, items, hold, className, action }: { title: string; items: readonly string[]; hold?: string; className: string; action?: ReactNode }) {
  if (items.length === 0) return null;
  return (
    <div className={`review-banner review-banner--reasons ${className}`} role="status">
      <strong>{title}.</strong>
      <ul>
        {items.map((t, i) => (
          <li key={i}>{t}</li>
        ))}
      </ul>
      {hold ? <span>{hold}</span> : null}
      {action}
    </div>
  );
}

/** Why the plan is no plan to sign off or print as one, each reason in the engine's words. */
export const RefusalBanner = ({ reasons }: { reasons: readonly string[] }) => <ReasonsBanner title={REFUSED_TITLE} items={reasons} className="review-banner--refused" />;

/**
 * Values typed into the plan that were not applied: the figures below are
 * not of them. "Set back" forgets them, so that the fields show the plan's
 * values again (a field that is no longer there cannot be mended).
 */
export const NotAppliedBanner = ({ items, onSetBack }: { items: readonly string[]; onSetBack?: () => void }) => (
  <ReasonsBanner
    title={NOT_APPLIED_TITLE}
    items={items}
    hold={NOT_APPLIED_HOLD}
    className="review-banner--held"
    action={
      onSetBack ? (
        <button type="button" onClick={onSetBack}>
          Set back
        </button>
      ) : null
    }
  />
);

/** A sheet over the whole window; the shell hides its status bar while one is open. */
export function FullscreenSheet({ title, onClose, children }: { title: string; onClose: () => void; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const titleId = useId();
  useModalBehaviour(ref, { open: true, onEscape: onClose });
  useEffect(() => {
    announceFullscreen(true);
    return () => announceFullscreen(false);
  }, []);
  return createPortal(
    <div ref={ref} className="results-sheet" role="dialog" aria-modal="true" aria-labelledby={titleId}>
      <header className="results-sheet-head">
        <h2 id={titleId}>{title}</h2>
        <button type="button" aria-label="Close" onClick={onClose}>
          ×
        </button>
      </header>
      <div className="results-sheet-body">{children}</div>
    </div>,
    document.body,
  );
}

export function FiguresRow({ figures }: { figures: readonly Figure[] }) {
  if (figures.length === 0) return null;
  return (
    <dl className="results-figures">
      {figures.map((f) => (
        <div key={f.label} className="results-figure">
          <dt>{f.label}</dt>
          <dd>
            {f.value}
            {f.bar ? (
              <span className={`figure-bar figure-bar--${f.bar.state}`} aria-hidden="true">
                <span style={{ width: `${f.bar.percent}%` }} />
              </span>
            ) : null}
          </dd>
        </div>
      ))}
    </dl>
  );
}
