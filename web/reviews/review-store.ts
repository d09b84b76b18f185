// The reviews' data: the account's candidate rows and saved reviews, and the
// review that is open with its planned and recorded lists, its adherence
// report, its answers and their saving.
//
// Opening a review finds its plan (here, else on the account), plans it with
// the planner's own `runPlan`, reads the recorded samples through the dive
// cache and asks the engine once for the adherence report; when the engine
// cannot answer, the page's own rules give the report.
//
// A plan still waiting for its dive can be previewed: the same review run
// against the built-in sample dive. A preview is the open review only; it
// starts from no answers, never saves and never touches the rows or the saved
// reviews, so nothing of it counts as the plan's dive anywhere.

import { planEndpoints, reviewEndpoints, type ReviewCandidate, type SavedReview } from "@quorvane/contract";
import { create } from "zustand";
import { callEndpoint, isNetworkFailure } from "../kit/session/api";
import { currentToken, followSignedInSession } from "../kit/session/auth-store";
import { callEngine } from "../kit/platform/engine";
import { useDiveStore } from "../kit/dives/dive-store";
import { findManifestEntryById, hydrateDiveCache, loadDiveProfile, refreshDiveSnapshot } from "../kit/dives/dive-sync";
import { toDisplaySteps, type DisplayStep } from "../kit/results/display-steps";
import { usePlanStore } from "../kit/plans/plan-store";
import { fromServer } from "../kit/plans/plan-sync";
import { actualList, frontEndAdherence, type ActualSample } from "./adherence";
import { type Answers, createAutosave, type Autosave, type SaveState } from "./autosave";
import {
  computerHistory,
  type DerivedAnswers,
  deriveAnswers,
  isReviewComplete,
  QUESTIONNAIRE,
  type ReviewAdherenceReport,
  type ReviewAnswer,
  reviewFigures,
} from "./questionnaire";
import { groupReviews, reviewItem, savedReviewOf, type ReviewGroup, type ReviewItem, type ReviewLog } from "./review-list";
import { SAMPLE_DIVE } from "./sample-dive";

export type ReportSource = "engine" | "front-end";

export const NO_SCHEDULE_LOG = "[post-dive] could not compute the plan schedule";
export const UNKNOWN_REVIEW = "That plan has no review on this account.";

export interface OpenReview {
  planId: string;
  item: ReviewItem;
  /** Run against the sample dive instead of a recorded one: nothing of it is saved. */
  preview: boolean;
  status: "opening" | "open" | "failed";
  error: string | null;
  planned: DisplayStep[];
  actual: ActualSample[];
  report: ReviewAdherenceReport | null;
  reportSource: ReportSource | null;
  answers: Answers;
  /** The answers the dive data gives; their questions are not asked. */
  derived: DerivedAnswers;
  /** Water temperatures worth remembering for the thermal questions. */
  hints: string[];
  save: SaveState;
}

interface ReviewsState {
  candidates: ReviewCandidate[] | null;
  reviews: SavedReview[] | null;
  loading: boolean;
  error: string | null;
  current: OpenReview | null;
  /** Why the review asked for could not be opened. */
  openError: string | null;
}

const initial = (): ReviewsState => ({ candidates: null, reviews: null, loading: false, error: null, current: null, openError: null });

export const useReviews = create<ReviewsState>(() => initial());

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err));

/** The list's groups from the loaded rows (empty until they are loaded). */
export function reviewGroups(state: Pick<ReviewsState, "candidates" | "reviews">): ReviewGroup[] {
  // Answers the data gave are saved with the review, so its own answers tell whether it is complete.
  return state.candidates
    ? groupReviews(state.candidates, state.reviews ?? [], (r, item) => isReviewComplete(r.responses, { derived: {}, ccr: item.ccr }))
    : [];
}

// ---------------------------------------------------------------- loading

let loading: Promise<void> | null = null;

/** Loads the candidate rows and the saved reviews (single-flight). */
export function loadReviews(): Promise<void> {
  loading ??= (async () => {
    const token = currentToken();
    if (!token) return;
    useReviews.setState({ loading: true, error: null });
    try {
      const [candidates, reviews] = await Promise.all([
        callEndpoint(reviewEndpoints.candidates, { token }),
        callEndpoint(reviewEndpoints.list, { token }),
      ]);
      if (currentToken() !== token) return;
      useReviews.setState({ candidates, reviews, loading: false });
      layUnderSaved(reviews);
    } catch (err) {
      useReviews.setState({ loading: false, error: errorText(err) });
    }
  })().finally(() => {
    loading = null;
  });
  return loading;
}

/** Binds the reviews to the signed-in session: each sign-out forgets them. */
export function bindReviewsToAuth(): () => void {
  return followSignedInSession(
    () => undefined,
    () => {
      closeReview();
      useReviews.setState(initial());
    },
  );
}

// ---------------------------------------------------------------- opening

let generation = 0;
let autosave: Autosave | null = null;
/** The open review started before its saved answers were known. */
let savedPending = false;

const patchCurrent = (gen: number, patch: Partial<OpenReview>) => {
  if (gen !== generation) return;
  const current = useReviews.getState().current;
  if (current) useReviews.setState({ current: { ...current, ...patch } });
};

/** The plan of an item: from the plan list, else fetched from the account and added to the list. */
async function planOf(item: ReviewItem): Promise<string | null> {
  const plans = usePlanStore.getState().plans;
  const here = plans.find((p) => p.serverPlanId === item.planId) ?? plans.find((p) => item.localPlanId !== null && p.id === item.localPlanId);
  if (here) return here.id;
  const full = await callEndpoint(planEndpoints.get, { token: currentToken(), params: { id: item.planId } });
  const plan = fromServer(full, full);
  if (!plan) return null;
  usePlanStore.setState((s) => ({ plans: s.plans.some((p) => p.id === plan.id) ? s.plans : [...s.plans, plan] }));
  return plan.id;
}

/** The recorded samples of the item's dive, through the dive cache. */
async function actualOf(log: ReviewLog | null): Promise<ActualSample[]> {
  if (!log) return [];
  let row = await findManifestEntryById(log.diveId);
  if (!row) {
    // The cache may not have this dive yet: bring it up to date once.
    await hydrateDiveCache().catch(() => undefined);
    row = await findManifestEntryById(log.diveId);
  }
  if (!row) return [];
  const profile = await loadDiveProfile(row.deviceAddress, row.manifestId);
  return profile ? actualList(profile.samples, log.sampleRateSec) : [];
}

/** The plan's schedule as display steps, through the planner; empty when it cannot be planned. */
async function plannedOf(planId: string | null): Promise<DisplayStep[]> {
  if (planId === null) return [];
  const store = usePlanStore.getState();
  store.setActivePlan(planId);
  await usePlanStore.getState().runPlan();
  const s = usePlanStore.getState();
  if (s.activePlanId !== planId || s.planError !== null || s.plannerSteps.length === 0) {
    console.warn(NO_SCHEDULE_LOG);
    return [];
  }
  return toDisplaySteps(s.plannerSteps);
}

/** The adherence report: the engine's, else the page's own rules. */
async function reportOf(planned: DisplayStep[], actual: ActualSample[]): Promise<{ report: ReviewAdherenceReport | null; source: ReportSource | null }> {
  if (planned.length === 0 || actual.length === 0) return { report: null, source: null };
  try {
    // Both lists go as they are: the command reads the keys it knows.
    const args = { planned: planned.map((p) => ({ ...p })), actual: actual.map((a) => ({ ...a })) };
    // The command's ratings are null where they do not apply; the report reads them as absent.
    return { report: (await callEngine("analyze_adherence", args)) as ReviewAdherenceReport, source: "engine" };
  } catch (err) {
    console.warn("[post-dive] adherence analysis failed; using the page's rules", errorText(err));
    return { report: frontEndAdherence(planned, actual), source: "front-end" };
  }
}

/** The answers a review starts from: its saved ones, else the two carried from the latest saved review. */
export function startingAnswers(item: ReviewItem, reviews: readonly SavedReview[]): Answers {
  const saved = savedReviewOf(item, reviews);
  if (saved) return { ...saved.responses };
  const latest = [...reviews].sort((a, b) => b.updatedAt.localeCompare(a.updatedAt))[0];
  const carried: Record<string, ReviewAnswer> = {};
  for (const key of ["pfo_known", "prior_dcs"]) {
    const a = latest?.responses[key];
    if (a && a.value !== null) carried[key] = { value: a.value, source: "carried" };
  }
  return carried;
}

/** Saved answers that arrived after the review opened go under the current ones; a carried answer gives way. */
export function underSaved(current: Answers, saved: Answers): Answers {
  const out: Record<string, ReviewAnswer | null> = { ...saved };
  for (const [key, answer] of Object.entries(current)) {
    if (answer?.source === "carried" && saved[key] != null) continue;
    out[key] = answer;
  }
  return out;
}

function layUnderSaved(reviews: SavedReview[]): void {
  const current = useReviews.getState().current;
  if (!current || !savedPending) return;
  savedPending = false;
  const saved = savedReviewOf(current.item, reviews);
  if (!saved) return;
  autosave?.setStored(saved.responses);
  useReviews.setState({ current: { ...current, answers: underSaved(current.answers, saved.responses) } });
}

function saveBody(current: OpenReview, answers: Answers) {
  const log = current.item.log!;
  return {
    planId: current.planId,
    diveId: log.diveId,
    diveRef: log.dive,
    questionnaireVersion: QUESTIONNAIRE.version,
    responses: answers,
    ...reviewFigures(answers, { ccr: current.item.ccr, report: current.report }),
  };
}

function startAutosave(gen: number, stored: Answers): void {
  autosave?.dispose();
  autosave = createAutosave(stored, {
    async send(answers) {
      const current = useReviews.getState().current;
      if (!current || gen !== generation) return;
      const saved = await callEndpoint(reviewEndpoints.save, { token: currentToken(), body: saveBody(current, answers) });
      const reviews = useReviews.getState().reviews ?? [];
      useReviews.setState({ reviews: [...reviews.filter((r) => r.id !== saved.id), saved] });
    },
    blocked: () => (!currentToken() ? "signedOut" : useReviews.getState().reviews === null ? "notLoaded" : null),
    isOnline: () => navigator.onLine,
    isNetworkFailure,
    onState: (save) => patchCurrent(gen, { save }),
  });
}

/** Opens the review of a plan (its server id), or its preview against the sample dive. */
export async function openReview(planId: string, { preview = false }: { preview?: boolean } = {}): Promise<void> {
  const gen = ++generation;
  autosave?.dispose();
  autosave = null;
  savedPending = false;
  if (loading || useReviews.getState().candidates === null) await loadReviews();
  if (gen !== generation) return;
  const { candidates, reviews } = useReviews.getState();
  const row = candidates?.find((c) => c.planId === planId);
  if (!row) {
    useReviews.setState({ current: null, openError: useReviews.getState().error ?? UNKNOWN_REVIEW });
    return;
  }
  const item = reviewItem(row);
  // A preview's answers are the diver's try-out: none carried in, none kept.
  const answers = preview ? {} : startingAnswers(item, reviews ?? []);
  useReviews.setState({
    openError: null,
    current: {
      planId,
      item,
      preview,
      status: "opening",
      error: null,
      planned: [],
      actual: [],
      report: null,
      reportSource: null,
      answers,
      derived: {},
      hints: [],
      save: { kind: "idle" },
    },
  });
  if (!preview) {
    savedPending = reviews === null;
    startAutosave(gen, savedReviewOf(item, reviews ?? [])?.responses ?? {});
  }
  try {
    const [localPlanId, actual] = await Promise.all([planOf(item), preview ? [...SAMPLE_DIVE.samples] : actualOf(item.log)]);
    if (gen !== generation) return;
    const planned = await plannedOf(localPlanId);
    if (gen !== generation) return;
    const { report, source } = await reportOf(planned, actual);
    // The computer's history comes from the cache's lists in memory, which a
    // review opened right after start-up may reach before the cache's first
    // load: read them from the device's store then. The sample dive is on no
    // computer of the diver's and has no day: it has no history.
    if (!preview && !useDiveStore.getState().hydrated) await refreshDiveSnapshot().catch(() => undefined);
    if (gen !== generation) return;
    const dive = preview
      ? { startTime: null, maxDepthM: SAMPLE_DIVE.maxDepthM, loggedCnsPercent: null }
      : { startTime: item.log?.dive.startTime ?? null, maxDepthM: item.log?.dive.maxDepthM ?? null, loggedCnsPercent: item.log?.loggedCnsPercent ?? null };
    const derivation = deriveAnswers({
      report,
      ccr: item.ccr,
      planned,
      actual,
      dive,
      history: preview ? [] : computerHistory(useDiveStore.getState().manifests),
      answers: useReviews.getState().current?.answers ?? answers,
    });
    patchCurrent(gen, { status: "open", planned, actual, report, reportSource: source, derived: derivation.derived, answers: derivation.answers, hints: derivation.hints });
  } catch (err) {
    patchCurrent(gen, { status: "failed", error: errorText(err) });
  }
}

/** Leaving the review (or the route) forgets it: lists, report, answers. */
export function closeReview(): void {
  generation++;
  autosave?.dispose();
  autosave = null;
  savedPending = false;
  useReviews.setState({ current: null, openError: null });
}

/** The diver changed the answers. */
export function setAnswers(answers: Answers): void {
  const current = useReviews.getState().current;
  if (!current) return;
  useReviews.setState({ current: { ...current, answers } });
  autosave?.edit(answers);
}

export function retrySave(): void {
  autosave?.retry();
}
