// The user's courses as the screens read them. The courses store of the
// account fills this list once per sign-in; until it does, and after a
// sign-out, it is empty.

import { create } from "zustand";

export type CourseStatus = "draft" | "active" | "completed" | "archived";

export interface CourseSummary {
  id: string;
  name: string;
  status: CourseStatus;
  viewerRole: "instructor" | "student";
  /** "invited" while the user has not answered an enrolment; otherwise enrolled. */
  viewerStatus: string;
  diveCount: number;
  divedCount: number;
  studentCount: number;
  studentNames: string[];
  certification?: string | null;
  agency?: string | null;
  description?: string | null;
  /** YYYY-MM-DD, or null. */
  startsOn?: string | null;
  /** The label of the next dive to be dived, when known. */
  nextLabel?: string | null;
  updatedAt?: string | null;
}

export const COURSE_STATUS_LABELS: Record<CourseStatus, string> = {
  draft: "Draft",
  active: "Active",
  completed: "Completed",
  archived: "Archived",
};

interface CourseSource {
  courses: CourseSummary[];
}

export const useCourseSource = create<CourseSource>(() => ({ courses: [] }));

/**
 * What the course page needs of the planner's plans, handed in by the app:
 * the user's own plans on the account (to copy into a course) and the local
 * plan a course dive's plan is, so the dive opens in the planner.
 */
export interface CoursePlans {
  /** A hook: the user's own plans the account holds, outside any course. */
  useOwnPlans(): { serverPlanId: string; name: string }[];
  /** The planner's id of the plan the account knows by `serverPlanId`, fetching it when it is not here yet; null when it cannot be had. */
  localPlanId(serverPlanId: string): Promise<string | null>;
}
