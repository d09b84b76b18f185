// The reviews section's part of the frame: the review list (side panel on
// wide and medium screens, full page on narrow ones), the main area's home
// and review pages, and the plan name in the review's title.

import { useEffect, useMemo } from "react";
import { Link, useNavigate, useSearchParams } from "react-router";
import { wholeMinutes } from "../kit/ui/figures";
import { useFrameContributions } from "../kit/ui/frame-store";
import { useLayoutClass } from "../kit/ui/layout";
import { useRouteParams } from "../kit/ui/navigation";
import { paths } from "../kit/ui/routes";
import { fullDate } from "../kit/dives/dive-model";
import { OpenableRow, RowText } from "../kit/dives/ListRow";
import { canOpen, canPreview, firstToOpen, itemTime, UNTITLED_PLAN, WAITING_HINT, type ListedItem } from "./review-list";
import { loadReviews, reviewGroups, useReviews } from "./review-store";
import { ReviewPage } from "./ReviewPage";
import "../kit/dives/dives.css";
import "./reviews.css";

export function registerReviewsView(): void {
  useFrameContributions.setState((s) => ({
    views: { ...s.views, reviews: { List: ReviewList } },
    titles: {
      ...s.titles,
      reviewPlanName: (planId) => useReviews.getState().candidates?.find((c) => c.planId === planId)?.name || null,
    },
  }));
}

function useGroups() {
  const candidates = useReviews((s) => s.candidates);
  const reviews = useReviews((s) => s.reviews);
  return useMemo(() => reviewGroups({ candidates, reviews }), [candidates, reviews]);
}

/** What a row says: the plan's depth and runtime, then the dive (or the kind of dive). */
function rowMeta({ item }: ListedItem): string {
  const parts: string[] = [];
  if (item.maxDepthM !== null) parts.push(`${item.maxDepthM} m`);
  if (item.runtimeMin !== null) parts.push(`${wholeMinutes(item.runtimeMin)} min`);
  parts.push(item.log?.dive.diveNumber != null ? `Dive #${item.log.dive.diveNumber}` : item.ccr ? "CCR" : "OC");
  return parts.join(" · ");
}

function rowDate({ item }: ListedItem): string {
  const t = itemTime(item);
  return t > 0 ? fullDate(t) : "";
}

function ReviewRow({ listed, active }: { listed: ListedItem; active: boolean }) {
  const navigate = useNavigate();
  const { item } = listed;
  const body = (
    <>
      <RowText title={item.name || UNTITLED_PLAN} date={rowDate(listed)} meta={rowMeta(listed)} />
      {item.match?.matched ? <span className="review-row-match">{item.match.label}</span> : null}
      {item.undownloaded ? <span className="dive-row-label">Not downloaded</span> : null}
    </>
  );
  if (!canOpen(item)) {
    const preview = canPreview(item);
    // A row waiting for its dive opens nothing but, when it can, its preview.
    return (
      <li className="dive-row dive-row--muted" aria-disabled={preview ? undefined : "true"}>
        {body}
        {preview ? (
          <Link className="link-button review-preview-link" to={previewPath(item.planId)}>
            Preview
          </Link>
        ) : null}
      </li>
    );
  }
  return (
    <OpenableRow active={active} onOpen={() => navigate(paths.review(item.planId))}>
      {body}
    </OpenableRow>
  );
}

function EmptyState() {
  const loading = useReviews((s) => s.loading || (s.candidates === null && s.error === null));
  const error = useReviews((s) => s.error);
  if (error) {
    return (
      <div className="dives-empty" role="alert">
        <p>{error}</p>
        <button type="button" onClick={() => void loadReviews()}>
          Try again
        </button>
      </div>
    );
  }
  if (loading) return <p className="dives-empty">Loading your reviews.</p>;
  return (
    <div className="dives-empty">
      <p>No reviews yet.</p>
      <p className="dives-muted">Once you dive a plan and sync your computer, its review waits here.</p>
    </div>
  );
}

export function ReviewList() {
  const groups = useGroups();
  const { postDivePlanId } = useRouteParams();
  if (groups.length === 0) return <EmptyState />;
  return (
    <div className="review-list">
      {groups.map((g) => (
        <section key={g.id} className="review-group" aria-label={g.title}>
          <h2>{g.title}</h2>
          {g.id === "waiting" ? (
            <p className="dives-muted review-waiting-hint">
              {WAITING_HINT}{" "}
              <Link className="link-button" to="/dives/computers">
                Open computers
              </Link>
            </p>
          ) : null}
          <ul className="dive-rows">
            {g.items.map((l) => (
              <ReviewRow key={l.item.planId} listed={l} active={l.item.planId === postDivePlanId} />
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}

/** "/reviews": opens the first review waiting for the diver; else says why there is none. */
export function ReviewsHome() {
  const groups = useGroups();
  const navigate = useNavigate();
  const narrow = useLayoutClass() === "narrow";
  const first = firstToOpen(groups);
  useEffect(() => {
    // On a narrow screen "/reviews" is the list itself.
    if (first && !narrow) navigate(paths.review(first.planId), { replace: true });
  }, [first, narrow, navigate]);
  return (
    <section className="placeholder-page reviews-home">
      <h1>Reviews</h1>
      {groups.length === 0 ? <EmptyState /> : <p className="dives-muted">Pick a review from the list.</p>}
    </section>
  );
}

const PREVIEW_PARAM = "preview";

/** Where a plan's review is previewed on the sample dive. */
export const previewPath = (planId: string): string => `${paths.review(planId)}?${PREVIEW_PARAM}`;

/** "/reviews/:planId", and its preview "/reviews/:planId?preview". */
export function ReviewRoute() {
  const { postDivePlanId } = useRouteParams();
  const preview = useSearchParams()[0].has(PREVIEW_PARAM);
  return postDivePlanId ? <ReviewPage key={`${postDivePlanId}${preview ? "?preview" : ""}`} planId={postDivePlanId} preview={preview} /> : null;
}
