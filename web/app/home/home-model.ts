// What Home shows, worked out from the plans, the dive cache and the
// courses: the greeting, the plan to continue, the figures, the recent plans,
// the latest dives and the courses line.

import type { PlanRecord } from "@quorvane/contract";
import type { CourseSummary } from "../../kit/session/courses";
import { metres, wholeMinutes } from "../../kit/ui/figures";
import { NOT_A_PLAN } from "../../kit/results/plan-failure";
import { NO_RUNTIME, NO_SCHEDULE, planEntryOf, planName, shownStatusOf, type PlanEntry, type ShownStatus } from "../../planner/list/plan-list-model";

export interface HomeDive {
  id: string;
  /** Epoch milliseconds. */
  startMs: number;
  durationSec: number;
  maxDepthM: number | null;
}

export interface HomePlan {
  id: string;
  name: string;
  meta: string;
  date: string | null;
  status: ShownStatus;
}

export interface HomeModel {
  greeting: string;
  next: string | null;
  primary: { kind: "continue"; plan: HomePlan & { line: string } } | { kind: "start" };
  figures: { plans: number; dives: number; diveTime: string; deepestM: number | null };
  recentPlans: HomePlan[];
  latestDives: HomeDive[];
  courses: string;
}

/** Day and short month: "14 Dec". */
export function dayMonth(ms: number): string {
  return new Date(ms).toLocaleDateString("en-GB", { day: "numeric", month: "short" });
}

/** Minutes below an hour, else hours, rounded. */
export function totalDiveTime(seconds: number): string {
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} min`;
  return `${Math.round(seconds / 3600)} h`;
}

export function coursesLine(courses: readonly CourseSummary[], online: boolean): string {
  if (!online) return "Courses need an internet connection";
  const listed = courses.filter((c) => c.status !== "archived");
  const invited = listed.filter((c) => c.viewerRole === "student" && c.viewerStatus === "invited").length;
  if (invited === 1) return "An instructor invited you to a course";
  if (invited > 1) return `Instructors invited you to ${invited} courses`;
  const teaching = listed.filter((c) => c.viewerRole === "instructor").length;
  const enrolled = listed.filter((c) => c.viewerRole === "student").length;
  const parts = [teaching > 0 ? `Teaching ${teaching}` : null, enrolled > 0 ? `Enrolled ${enrolled}` : null].filter(Boolean);
  return parts.length > 0 ? parts.join(" · ") : "Teach or follow a course of dives";
}

/**
 * A plan's figures, as the plans list shows them: "No schedule: {reason}" for
 * a plan the engine refused, "{depth} m · No runtime: {reason}" where the
 * review withholds its run time, and after its figures "Not a Dive Plan:
 * {reason}" when a scenario the diver relies on failed.
 */
function figuresLine(entry: PlanEntry): string | null {
  if (entry.failure) return `${NO_SCHEDULE}: ${entry.failure}`;
  const depth = entry.depthM === null ? null : `${metres(entry.depthM)} m`;
  if (entry.withheld) return [depth, `${NO_RUNTIME}: ${entry.withheld}`].filter(Boolean).join(" · ");
  if (depth === null || entry.runtimeMin === null) return null;
  const figures = `${depth} · ${wholeMinutes(entry.runtimeMin)} min`;
  return entry.failures.length > 0 ? `${figures} · ${NOT_A_PLAN}: ${entry.failures[0]}` : figures;
}

export function homeModel(input: {
  firstName: string | null | undefined;
  plans: readonly PlanRecord[];
  dives: readonly HomeDive[];
  courses: readonly CourseSummary[];
  online: boolean;
  now: number;
}): HomeModel {
  const { plans, now } = input;
  const entries = plans.map((plan) => ({ plan, entry: planEntryOf(plan) }));

  const future = entries.filter((e) => e.entry.plannedAt !== null && e.entry.plannedAt > now).sort((a, b) => a.entry.plannedAt! - b.entry.plannedAt!);
  const soonest = future[0];

  // The newest plan still being planned: last changed first, else the last in the list.
  const open = entries
    .map((e, index) => ({ ...e, index }))
    .filter((e) => e.entry.status === "draft")
    .sort((a, b) => (b.plan.updatedAt ?? 0) - (a.plan.updatedAt ?? 0) || b.index - a.index)[0];

  const homePlan = ({ plan, entry }: (typeof entries)[number]): HomePlan => ({
    id: plan.id,
    name: planName(entry),
    meta: [figuresLine(entry), plan.meta.location.trim() || null].filter(Boolean).join(" · ") || "Not computed",
    date: entry.plannedAt === null ? null : dayMonth(entry.plannedAt),
    status: shownStatusOf(entry, now),
  });

  const others = entries.filter((_, i) => i !== open?.index);
  const dated = others.filter((e) => e.entry.plannedAt !== null).sort((a, b) => b.entry.plannedAt! - a.entry.plannedAt!);
  const undated = others.filter((e) => e.entry.plannedAt === null).reverse();

  const depths = entries.map((e) => e.entry.depthM).filter((d): d is number => d !== null);
  const dives = [...input.dives].sort((a, b) => b.startMs - a.startMs);

  return {
    greeting: `Welcome, ${input.firstName?.trim() || "Diver"}`,
    next: soonest ? `Next: ${planName(soonest.entry)} · ${dayMonth(soonest.entry.plannedAt!)}` : null,
    primary: open
      ? {
          kind: "continue",
          plan: (() => {
            const p = homePlan(open);
            const figures = figuresLine(open.entry);
            const line = figures ? [figures, p.date].filter(Boolean).join(" · ") : "Draft · open to compute the schedule";
            return { ...p, line };
          })(),
        }
      : { kind: "start" },
    figures: {
      plans: plans.length,
      dives: dives.length,
      diveTime: totalDiveTime(dives.reduce((sum, d) => sum + d.durationSec, 0)),
      deepestM: depths.length > 0 ? Math.max(...depths) : null,
    },
    recentPlans: [...dated, ...undated].slice(0, 3).map(homePlan),
    latestDives: dives.slice(0, 3),
    courses: coursesLine(input.courses, input.online),
  };
}
