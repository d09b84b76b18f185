// The review list: each candidate row from the account becomes an item with
// the recorded dive it is about and how well that dive fits the plan; the
// saved reviews are matched to the items, and the items are grouped and
// ordered the way the list shows them.

import type { ReviewCandidate, SavedReview } from "@quorvane/contract";
import { matchPlanDive, type PlanDiveMatch } from "./adherence";

/** The recorded dive a review is about, as a saved review names it. */
export interface DiveRef {
  diveNumber: number | null;
  /** Epoch seconds. */
  startTime: number | null;
  maxDepthM: number | null;
  durationMin: number | null;
  computerModel: string | null;
}

export interface ReviewLog {
  /** The account's id of the dive. */
  diveId: string;
  dive: DiveRef;
  loggedCnsPercent: number | null;
  sampleRateSec: number | null;
}

export interface ReviewItem {
  planId: string;
  localPlanId: string | null;
  name: string;
  /** "YYYY-MM-DD" and "HH:MM", local to where the diver was; "" when not set. */
  date: string;
  time: string;
  maxDepthM: number | null;
  runtimeMin: number | null;
  ccr: boolean;
  /** The first suggested dive that has a profile. */
  log: ReviewLog | null;
  match: PlanDiveMatch | null;
  /** Dives were suggested but none of them has a profile yet. */
  undownloaded: boolean;
}

export type ReviewGroupId = "toReview" | "inProgress" | "waiting" | "reviewed";

export const REVIEW_GROUPS: readonly { id: ReviewGroupId; title: string }[] = [
  { id: "toReview", title: "To review" },
  { id: "inProgress", title: "In progress" },
  { id: "waiting", title: "Waiting for the dive" },
  { id: "reviewed", title: "Reviewed" },
];

export const UNTITLED_PLAN = "Untitled plan";

export const WAITING_HINT =
  "Their planned time has passed, but no recorded dive has reached Quorvane for them yet. Sync your computer to bring it in.";

/** Whether a saved review answers every question it shows; the questionnaire decides. */
export type CompletePredicate = (review: SavedReview, item: ReviewItem) => boolean;

const oneDecimal = (x: number) => Math.round(x * 10) / 10;

export function reviewItem(row: ReviewCandidate): ReviewItem {
  const chosen = row.suggestions.find((s) => s.dive.hasProfile)?.dive ?? null;
  const log: ReviewLog | null = chosen
    ? {
        diveId: chosen.id,
        dive: {
          diveNumber: chosen.diveNumber,
          startTime: chosen.startTime,
          maxDepthM: oneDecimal(chosen.maxDepthM),
          durationMin: Math.round(chosen.durationSec / 60),
          // The account does not name the computer of a suggested dive.
          computerModel: null,
        },
        loggedCnsPercent: chosen.cnsPercent,
        sampleRateSec: chosen.sampleRateSec,
      }
    : null;
  const match = log
    ? matchPlanDive(
        { maxDepthM: row.maxDepthM, runtimeMin: row.runtimeMin, date: row.date || null },
        { maxDepthM: log.dive.maxDepthM, durationMin: log.dive.durationMin, startTime: log.dive.startTime },
      )
    : null;
  return {
    planId: row.planId,
    localPlanId: row.localPlanId,
    name: row.name,
    date: row.date,
    time: row.time,
    maxDepthM: row.maxDepthM,
    runtimeMin: row.runtimeMin,
    ccr: row.ccr,
    log,
    match,
    undownloaded: row.suggestions.length > 0 && chosen === null,
  };
}

/** Whether a saved review's dive is this dive: the same number (and computer) when both have one, else starts within a minute. */
export function sameDive(ref: Partial<DiveRef> | null | undefined, dive: DiveRef): boolean {
  if (!ref) return false;
  if (ref.diveNumber != null && dive.diveNumber != null) {
    return ref.diveNumber === dive.diveNumber && (ref.computerModel ?? null) === (dive.computerModel ?? null);
  }
  return ref.startTime != null && dive.startTime != null && Math.abs(ref.startTime - dive.startTime) <= 60;
}

/** The saved review of an item's plan and dive. */
export function savedReviewOf(item: ReviewItem, reviews: readonly SavedReview[]): SavedReview | null {
  if (!item.log) return null;
  const dive = item.log.dive;
  return reviews.find((r) => r.planId === item.planId && sameDive(r.diveRef, dive)) ?? null;
}

/** Whether a saved review holds any answer. */
export const hasAnswers = (review: SavedReview | null): boolean =>
  review !== null && Object.values(review.responses).some((a) => a !== null && a.value !== null);

export function groupOf(item: ReviewItem, saved: SavedReview | null, complete: CompletePredicate): ReviewGroupId {
  if (!item.log || !item.match?.matched) return "waiting";
  if (saved && complete(saved, item)) return "reviewed";
  return hasAnswers(saved) ? "inProgress" : "toReview";
}

/** The planned date and time where the device is, in epoch seconds (00:00 without a time); null without a date. */
export function plannedEpoch(date: string, time: string): number | null {
  const d = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  if (!d) return null;
  const t = /^(\d{1,2}):(\d{2})/.exec(time);
  const at = new Date(Number(d[1]), Number(d[2]) - 1, Number(d[3]), t ? Number(t[1]) : 0, t ? Number(t[2]) : 0);
  const ms = at.getTime();
  return Number.isFinite(ms) ? Math.floor(ms / 1000) : null;
}

/** The time an item sorts by: the dive's start, else the planned date and time. */
export function itemTime(item: ReviewItem): number {
  return item.log?.dive.startTime ?? plannedEpoch(item.date, item.time) ?? 0;
}

export interface ListedItem {
  item: ReviewItem;
  saved: SavedReview | null;
  group: ReviewGroupId;
}

export interface ReviewGroup {
  id: ReviewGroupId;
  title: string;
  items: ListedItem[];
}

/** The groups in their order, empty ones left out: "To review" oldest first, the others newest first. */
export function groupReviews(rows: readonly ReviewCandidate[], reviews: readonly SavedReview[], complete: CompletePredicate): ReviewGroup[] {
  const listed: ListedItem[] = rows.map((row) => {
    const item = reviewItem(row);
    const saved = savedReviewOf(item, reviews);
    return { item, saved, group: groupOf(item, saved, complete) };
  });
  return REVIEW_GROUPS.map(({ id, title }) => {
    const sign = id === "toReview" ? 1 : -1;
    const items = listed.filter((l) => l.group === id).sort((a, b) => sign * (itemTime(a.item) - itemTime(b.item)));
    return { id, title, items };
  }).filter((g) => g.items.length > 0);
}

/** The item the screen opens by itself: the first to review, else the first in progress. */
export function firstToOpen(groups: readonly ReviewGroup[]): ReviewItem | null {
  for (const id of ["toReview", "inProgress"] as const) {
    const group = groups.find((g) => g.id === id);
    if (group && group.items.length > 0) return group.items[0]!.item;
  }
  return null;
}

/** Whether an item's review can be opened: only a plan matched to a recorded dive. */
export const canOpen = (item: ReviewItem): boolean => item.log !== null && item.match?.matched === true;

/** Whether an item offers a preview on the sample dive: a plan still waiting for its dive, with a depth to plan. */
export const canPreview = (item: ReviewItem): boolean => !canOpen(item) && item.maxDepthM !== null;
