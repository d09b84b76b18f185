// One review: the header of the recorded dive, the steps of the review (the
// first of them the comparison with the plan) and the state of its saving.

import { useEffect } from "react";
import { DebriefButton } from "./DebriefButton";
import { fullDate } from "../kit/dives/dive-model";
import { offersRetry, saveStateText } from "./autosave";
import { Comparison } from "./Comparison";
import { ReviewSteps } from "./questionnaire";
import { type ReviewItem, UNTITLED_PLAN } from "./review-list";
import { SAMPLE_DIVE } from "./sample-dive";
import { closeReview, openReview, retrySave, setAnswers, useReviews, type OpenReview } from "./review-store";

export function ReviewPage({ planId, preview = false }: { planId: string; preview?: boolean }) {
  const current = useReviews((s) => (s.current?.planId === planId && s.current.preview === preview ? s.current : null));
  const openError = useReviews((s) => s.openError);
  useEffect(() => {
    void openReview(planId, { preview });
    return () => closeReview();
  }, [planId, preview]);

  if (!current) {
    return openError ? (
      <p className="dives-notice review-page" role="alert">
        {openError}
      </p>
    ) : (
      <p className="dives-empty review-page">Opening the review.</p>
    );
  }
  return (
    <article className={`review-page${current.preview ? " is-preview" : ""}`}>
      <ReviewHeader review={current} />
      {current.status === "opening" ? (
        <p className="computer-status" role="status">
          <span className="dives-spinner" aria-hidden="true" />
          Comparing the dive with the plan…
        </p>
      ) : current.status === "failed" ? (
        <div className="dives-error-card" role="alert">
          {current.error}
        </div>
      ) : (
        <ReviewSteps
          answers={current.answers}
          derived={current.derived}
          onAnswersChange={setAnswers}
          report={current.report}
          ccr={current.item.ccr}
          hints={current.hints}
          comparison={
            <Comparison planned={current.planned} actual={current.actual} report={current.report} source={current.reportSource} preview={current.preview} />
          }
        />
      )}
      {/* A debrief would talk about the sample as the diver's own dive. */}
      {current.status === "open" && !current.preview ? <DebriefButton review={current} /> : null}
      <SaveLine review={current} />
    </article>
  );
}

function ReviewHeader({ review }: { review: OpenReview }) {
  const { item } = review;
  // A preview shows the sample's depth and length, with no date and no match:
  // the sample was never dived for this plan.
  const facts = (
    review.preview ? [`${SAMPLE_DIVE.maxDepthM} m`, `${SAMPLE_DIVE.durationMin} min`, item.ccr ? "CCR" : null] : diveFacts(item)
  ).filter((f): f is string => f !== null);
  return (
    <header className="review-page-head">
      <h1>{item.name || UNTITLED_PLAN}</h1>
      <p className="review-facts">
        {review.preview ? <span className="review-preview-mark">Sample dive</span> : null}
        {facts.map((f) => (
          <span key={f}>{f}</span>
        ))}
      </p>
    </header>
  );
}

function diveFacts(item: ReviewItem): (string | null)[] {
  const dive = item.log?.dive;
  return [
    dive?.startTime ? fullDate(dive.startTime) : null,
    dive?.maxDepthM != null ? `${dive.maxDepthM} m` : null,
    dive?.durationMin != null ? `${dive.durationMin} min` : null,
    item.ccr ? "CCR" : null,
    item.match?.label ?? null,
  ];
}

function SaveLine({ review }: { review: OpenReview }) {
  const text = saveStateText(review.save);
  if (!text) return null;
  return (
    <p className="review-save" role="status" data-state={review.save.kind}>
      {text}
      {offersRetry(review.save) ? (
        <button type="button" className="link-button" onClick={retrySave}>
          Retry
        </button>
      ) : null}
    </p>
  );
}
