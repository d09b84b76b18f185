// One review: the header of the recorded dive, the steps of the review (the
// first of them the comparison with the plan) and the state of its saving.

import { useEffect } from "react";
import { DebriefButton } from "../assistant/DebriefButton";
import { fullDate } from "../dives/dive-model";
import { offersRetry, saveStateText } from "./autosave";
import { Comparison } from "./Comparison";
import { ReviewSteps } from "./questionnaire";
import { UNTITLED_PLAN } from "./review-list";
import { closeReview, openReview, retrySave, setAnswers, useReviews, type OpenReview } from "./review-store";

export function ReviewPage({ planId }: { planId: string }) {
  const current = useReviews((s) => (s.current?.planId === planId ? s.current : null));
  const openError = useReviews((s) => s.openError);
  useEffect(() => {
    void openReview(planId);
    return () => closeReview();
  }, [planId]);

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
    <article className="review-page">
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
          comparison={<Comparison planned={current.planned} actual={current.actual} report={current.report} source={current.reportSource} />}
        />
      )}
      {current.status === "open" ? <DebriefButton review={current} /> : null}
      <SaveLine review={current} />
    </article>
  );
}

function ReviewHeader({ review }: { review: OpenReview }) {
  const { item } = review;
  const dive = item.log?.dive;
  const facts = [
    dive?.startTime ? fullDate(dive.startTime) : null,
    dive?.maxDepthM != null ? `${dive.maxDepthM} m` : null,
    dive?.durationMin != null ? `${dive.durationMin} min` : null,
    item.ccr ? "CCR" : null,
    item.match?.label ?? null,
  ].filter((f): f is string => f !== null);
  return (
    <header className="review-page-head">
      <h1>{item.name || UNTITLED_PLAN}</h1>
      <p className="review-facts">
        {facts.map((f) => (
          <span key={f}>{f}</span>
        ))}
      </p>
    </header>
  );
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
