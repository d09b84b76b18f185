// The plans list: the user's plans, the plans shared with them and their
// courses, in five groups, filtered by the search text.

import { type PlanRecord, type PlanSummaryEntry, withheldFigures } from "@quorvane/contract";
import type { CourseSummary } from "../../kit/session/courses";
import { metres, wholeMinutes } from "../../kit/ui/figures";
import { plannedAtMs } from "../../kit/plan-model/chain";
import { failureDetail, NOT_A_PLAN, storedFailures } from "../../kit/results/plan-failure";

export type PlanListStatus = "draft" | "finalized" | "completed";

/**
 * The status a plan is shown with: its listed status, except that a plan
 * signed off ("finalized" or "completed") that the engine's failures now mark
 * as no plan to sign off is shown as none.
 */
export type ShownStatus = PlanListStatus | "void";

export const STATUS_LABELS: Record<ShownStatus, string> = { draft: "Draft", finalized: "Finalized", completed: "Completed", void: NOT_A_PLAN };

export interface PlanEntry {
  kind: "plan";
  /** The local plan id, or "server:{id}" for a plan shared with the user. */
  id: string;
  name: string;
  depthM: number | null;
  /** The run time, when the plan has one and the review shows it. */
  runtimeMin: number | null;
  /** Why the plan has no schedule, in the engine's words (its figures are then none). */
  failure: string | null;
  /** Why it is no plan to sign off: its own failure, then each failed scenario the diver relies on. */
  failures: string[];
  /** Why the review withholds its run time (a missing primary gas, the gas-set check's finding), or null. */
  withheld: string | null;
  /** When the plan is dived, epoch milliseconds. */
  plannedAt: number | null;
  status: PlanListStatus;
  courseId: string | null;
  courseSequence: number | null;
  shared: boolean;
  /** Made by the assistant and not opened since. */
  proposal: boolean;
}

export interface CourseEntry {
  kind: "course";
  course: CourseSummary;
  plans: PlanEntry[];
}

export type ListEntry = PlanEntry | CourseEntry;

export type GroupId = "invitations" | "drafts" | "finalized" | "completed" | "courses";

export interface PlanGroup {
  id: GroupId;
  title: string;
  entries: ListEntry[];
}

export const UNTITLED_PLAN = "Untitled Plan";
/** A finalized plan this long past its planned time has been dived. */
export const COMPLETED_AFTER_MS = 60 * 60 * 1000;

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function planEntryOf(plan: PlanRecord): PlanEntry {
  const summary = plan.summary as { maxDepthM?: unknown; totalRuntimeMin?: unknown; unresolvable?: { detail: string } | null } | null | undefined;
  // A plan the engine refused has no depth or run time: its zeros are not figures.
  const failure = failureDetail(summary);
  const runtime = !failure && finite(summary?.totalRuntimeMin) ? summary.totalRuntimeMin : null;
  // A run time the review does not show is not shown here either.
  const withheld = runtime === null ? null : withheldFigures(plan.gasMixes, plan.config.ccrMode === true, plan.gasSetFinding);
  return {
    kind: "plan",
    id: plan.id,
    name: plan.meta.name,
    depthM: !failure && finite(summary?.maxDepthM) ? summary.maxDepthM : null,
    runtimeMin: withheld === null ? runtime : null,
    failure,
    failures: storedFailures(plan),
    withheld,
    plannedAt: plannedAtMs(plan.meta),
    status: plan.status ?? "draft",
    courseId: plan.courseId ?? null,
    courseSequence: plan.courseSequence ?? null,
    shared: false,
    proposal: plan.proposal === true,
  };
}

export function sharedEntryOf(entry: PlanSummaryEntry): PlanEntry {
  return {
    kind: "plan",
    id: `server:${entry.id}`,
    name: entry.name,
    depthM: null,
    runtimeMin: null,
    failure: null,
    failures: [],
    withheld: null,
    plannedAt: entry.plannedAt,
    status: entry.status,
    courseId: null,
    courseSequence: null,
    shared: true,
    proposal: false,
  };
}

/** The status a plan is listed under: a finalized plan is completed from one hour past its time. */
export function listedStatus(entry: Pick<PlanEntry, "status" | "plannedAt">, now: number): PlanListStatus {
  if (entry.status === "finalized" && entry.plannedAt !== null && entry.plannedAt <= now - COMPLETED_AFTER_MS) return "completed";
  return entry.status;
}

/** The status a plan is shown with (see `ShownStatus`). */
export function shownStatusOf(entry: Pick<PlanEntry, "status" | "plannedAt" | "failures">, now: number): ShownStatus {
  const listed = listedStatus(entry, now);
  return listed !== "draft" && entry.failures.length > 0 ? "void" : listed;
}

export const planName = (entry: Pick<PlanEntry, "name">) => (entry.name.trim() === "" ? UNTITLED_PLAN : entry.name);

function courseDate(entry: CourseEntry): number | null {
  const dates = entry.plans.map((p) => p.plannedAt).filter((d): d is number => d !== null);
  if (dates.length > 0) return Math.max(...dates);
  const start = entry.course.startsOn ? plannedAtMs({ date: entry.course.startsOn, time: "" }) : null;
  return start;
}

const dateOf = (e: ListEntry) => (e.kind === "plan" ? e.plannedAt : courseDate(e));

/** Dated entries first, newest first; then the undated ones in their order. */
function byDate(entries: ListEntry[]): ListEntry[] {
  const dated = entries.filter((e) => dateOf(e) !== null).sort((a, b) => dateOf(b)! - dateOf(a)!);
  return [...dated, ...entries.filter((e) => dateOf(e) === null)];
}

const matches = (text: string, query: string) => text.toLowerCase().includes(query);

export interface ListSources {
  plans: readonly PlanRecord[];
  shared: readonly PlanSummaryEntry[];
  courses: readonly CourseSummary[];
}

/** The groups of the list in their order, only those with entries; `query` filters them. */
export function planGroups(src: ListSources, query: string, now: number): PlanGroup[] {
  const q = query.trim().toLowerCase();
  const planMatches = (p: PlanEntry) => q === "" || matches(planName(p), q);
  const own = src.plans.map(planEntryOf);
  const loose = [...own.filter((p) => p.courseId === null), ...src.shared.map(sharedEntryOf)].filter(planMatches);

  const courseEntries = (courses: CourseSummary[]): CourseEntry[] =>
    courses.flatMap((course) => {
      const plans = own
        .filter((p) => p.courseId === course.id)
        .sort((a, b) => (a.courseSequence ?? Infinity) - (b.courseSequence ?? Infinity));
      if (q === "" || matches(course.name, q)) return [{ kind: "course" as const, course, plans }];
      const found = plans.filter(planMatches);
      return found.length > 0 ? [{ kind: "course" as const, course, plans: found }] : [];
    });

  const listed = src.courses.filter((c) => c.status !== "archived");
  const invited = listed.filter((c) => c.viewerStatus === "invited");
  const teaching = listed.filter((c) => c.viewerStatus !== "invited" && c.viewerRole === "instructor");
  const enrolled = listed.filter((c) => c.viewerStatus !== "invited" && c.viewerRole !== "instructor");

  const byStatus = (status: PlanListStatus) => loose.filter((p) => listedStatus(p, now) === status);
  const groups: PlanGroup[] = [
    { id: "invitations", title: "Invitations", entries: byDate(courseEntries(invited)) },
    { id: "drafts", title: "Drafts", entries: byDate(byStatus("draft")) },
    { id: "finalized", title: "Finalized", entries: byDate(byStatus("finalized")) },
    { id: "completed", title: "Completed", entries: byDate(byStatus("completed")) },
    // Teaching before enrolled, each in date order.
    { id: "courses", title: "Courses", entries: [...byDate(courseEntries(teaching)), ...byDate(courseEntries(enrolled))] },
  ];
  return groups.filter((g) => g.entries.length > 0);
}

/** Whether the user has anything to list at all. */
export function hasAnything(src: ListSources): boolean {
  return src.plans.length > 0 || src.shared.length > 0 || src.courses.some((c) => c.status !== "archived");
}

export function dayMonth(ms: number): string {
  return new Date(ms).toLocaleDateString("en-GB", { day: "numeric", month: "short" });
}

export const NO_SCHEDULE = "No schedule";
export const NO_RUNTIME = "No runtime";

/**
 * "30m · 42 min"; "No schedule" for a plan the engine refused, "30m · No
 * runtime" for one whose run time the review withholds (the reason is shown
 * beside either); or "No plan computed".
 */
export function planFigures(entry: Pick<PlanEntry, "depthM" | "runtimeMin"> & { failure?: string | null; withheld?: string | null }): string {
  if (entry.failure) return NO_SCHEDULE;
  if (entry.withheld) return entry.depthM === null ? NO_RUNTIME : `${metres(entry.depthM)}m · ${NO_RUNTIME}`;
  if (entry.depthM === null || entry.runtimeMin === null) return "No plan computed";
  return `${metres(entry.depthM)}m · ${wholeMinutes(entry.runtimeMin)} min`;
}

/** What a row says under its figures, in the critical tone: why it is no plan to sign off, and why its run time is not shown. */
export const planReasons = (entry: Pick<PlanEntry, "failures" | "withheld">): string[] => [...entry.failures, ...(entry.withheld ? [entry.withheld] : [])];

export const divesText = (n: number) => (n === 1 ? "1 dive" : `${n} dives`);

/** An enrolled course's progress: "All 4 dived" or "1 of 4 dived · next: Wreck". */
export function courseProgress(c: Pick<CourseSummary, "diveCount" | "divedCount" | "nextLabel">): string {
  if (c.diveCount > 0 && c.divedCount >= c.diveCount) return `All ${c.diveCount} dived`;
  return `${c.divedCount} of ${c.diveCount} dived${c.nextLabel ? ` · next: ${c.nextLabel}` : ""}`;
}

export function noMatchText(query: string): string {
  return `No plans match “${query.trim()}”.`;
}
