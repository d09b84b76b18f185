import { useEffect, useId, useRef } from "react";
import { createPortal } from "react-dom";
import { Markdown } from "../kit/ui/markdown/Markdown";
import "./boot.css";
import { useModalBehaviour } from "../kit/ui/modal";
import { dismissUpdate, installUpdate, progressFraction, progressText, useUpdate } from "./updates";

/**
 * The update offer, above everything (the sign-in gate too), in the dark
 * theme whatever the page's theme: the new version, its release notes, and
 * then the download's progress or its failure.
 */
export function UpdateScreen() {
  const state = useUpdate();
  const { phase, offer } = state;
  const open = phase !== "idle" && offer !== null;
  const ref = useRef<HTMLDivElement>(null);
  const firstAction = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  useModalBehaviour(ref, { open, onEscape: dismissUpdate, initialFocus: firstAction });
  // A failure replaces the actions: focus goes to the one that is left.
  useEffect(() => {
    if (open) firstAction.current?.focus();
  }, [open, phase]);
  if (!open) return null;

  const busy = phase === "downloading" || phase === "installing";
  const fraction = progressFraction(state);
  return createPortal(
    <div className="update-backdrop">
      <div ref={ref} className="update-screen" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <img className="update-mark" src="/splash-mark.svg" alt="" width={56} height={56} />
        <h2 id={titleId}>Quorvane {offer.version}</h2>
        <p className="update-tagline">{phase === "error" ? "Update not installed" : "A new version has surfaced"}</p>
        {phase === "error" ? (
          <p className="update-error" role="alert">
            {state.error}
          </p>
        ) : offer.notes ? (
          <Markdown className="update-notes" source={offer.notes} />
        ) : null}
        {busy ? (
          <div className="update-progress">
            <div
              className={fraction === null ? "update-bar update-bar--indeterminate" : "update-bar"}
              role="progressbar"
              aria-label="Update progress"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={fraction === null ? undefined : Math.round(fraction * 100)}
            >
              <span style={fraction === null ? undefined : { width: `${fraction * 100}%` }} />
            </div>
            <p className="update-status" role="status">
              {progressText(state)}
            </p>
          </div>
        ) : (
          <div className="update-actions">
            {phase === "available" ? (
              <>
                <button type="button" ref={firstAction} className="update-primary" onClick={() => void installUpdate()}>
                  Install now
                </button>
                <button type="button" onClick={dismissUpdate}>
                  Not now
                </button>
              </>
            ) : (
              <button type="button" ref={firstAction} className="update-primary" onClick={dismissUpdate}>
                Back to the app
              </button>
            )}
          </div>
        )}
      </div>
    </div>,
    document.body,
  );
}
