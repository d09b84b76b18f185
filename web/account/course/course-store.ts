// The courses store: the list, loaded once per sign-in (a running load is
// shared) and again after every change; the open course, where each opening
// bumps a generation so that an answer for an older view is dropped. The
// list is published through `useCourseSource` for the plans list and Home.
// A failed background load keeps what was shown.

import { type AnswerOf, type CourseDetail, courseEndpoints, type Endpoint, reviewEndpoints, type StudentRecord } from "@quorvane/contract";
import { create } from "zustand";
import { callEndpoint, type EndpointOptions, isNetworkFailure, ApiRequestError } from "../../kit/session/api";
import { followSignedInSession } from "../../kit/session/auth-store";
import { useCourseSource } from "../../kit/session/courses";

export const COURSES_OFFLINE = "Courses need a connection. Your plans and logs still work offline.";

export const SIGNED_OUT = {
  change: "Sign in to change this course.",
  see: "Sign in to see this course.",
  create: "Sign in to create a course.",
  record: "Sign in to see this record.",
} as const;

/** A course request's failure in the user's words. */
export function courseErrorText(err: unknown): string {
  if (isNetworkFailure(err)) return "Could not reach Quorvane. Check your connection and try again.";
  if (err instanceof ApiRequestError) {
    if (err.code === "unauthorized") return "Your session expired. Sign in again to see your courses.";
    return err.message || "Something went wrong. Try again.";
  }
  return "Something went wrong. Try again.";
}

export class CourseActionError extends Error {}

interface CourseStore {
  token: string | null;
  listError: string | null;
  listLoaded: boolean;
  /** Bumped by every opening; an answer for another generation is dropped. */
  generation: number;
  detail: CourseDetail | null;
  detailError: string | null;
  detailLoading: boolean;
  /** For a student: the plans of the open course they saved a post-dive review of. */
  reviewedPlanIds: ReadonlySet<string>;
  record: StudentRecord | null;
  recordError: string | null;
  recordLoading: boolean;
  load(force?: boolean): Promise<void>;
  open(courseId: string): Promise<void>;
  /** Opens a student's record of a course (the course's generation too). */
  openRecord(courseId: string, userId: string): Promise<void>;
  closeRecord(): void;
  /** Runs a change; the open course and the list follow its answer. Throws the failure's text. */
  change<E extends Endpoint>(e: E, options: Omit<EndpointOptions<E>, "token">, signedOut?: string): Promise<AnswerOf<E>>;
  clear(): void;
}

let running: Promise<void> | null = null;

/** Whether a change answered the course's detail (some changes answer nothing). */
function isCourseDetail(answer: unknown): answer is CourseDetail {
  return typeof answer === "object" && answer !== null && "course" in answer && !!answer.course;
}

/** The store's data as at start and after a sign-out, but for the generation. */
const nothingLoaded = () => ({
  token: null,
  listError: null,
  listLoaded: false,
  detail: null,
  detailError: null,
  detailLoading: false,
  reviewedPlanIds: new Set<string>(),
  record: null,
  recordError: null,
  recordLoading: false,
});

export const useCourseStore = create<CourseStore>((set, get) => ({
  ...nothingLoaded(),
  generation: 0,

  load(force = false) {
    const token = get().token;
    if (!token) return Promise.resolve();
    if (running) return running;
    if (get().listLoaded && !force) return Promise.resolve();
    running = (async () => {
      try {
        const courses = await callEndpoint(courseEndpoints.list, { token });
        if (get().token !== token) return;
        useCourseSource.setState({ courses });
        set({ listLoaded: true, listError: null });
      } catch (err) {
        if (get().token === token) set({ listError: courseErrorText(err) });
      } finally {
        running = null;
      }
    })();
    return running;
  },

  async open(courseId) {
    const generation = get().generation + 1;
    const token = get().token;
    set({ generation, detail: null, detailError: token ? null : SIGNED_OUT.see, detailLoading: token !== null, reviewedPlanIds: new Set(), record: null });
    if (!token) return;
    try {
      const detail = await callEndpoint(courseEndpoints.get, { token, params: { id: courseId } });
      // A student's progress reads their saved reviews; without them the dives show as not reviewed.
      const reviews = detail.course.viewerRole === "student" ? await callEndpoint(reviewEndpoints.list, { token }).catch(() => []) : [];
      if (get().generation === generation) set({ detail, detailLoading: false, reviewedPlanIds: new Set(reviews.map((r) => r.planId)) });
    } catch (err) {
      if (get().generation === generation) set({ detailError: courseErrorText(err), detailLoading: false });
    }
  },

  async openRecord(courseId, userId) {
    const generation = get().generation + 1;
    const token = get().token;
    set({ generation, record: null, recordError: token ? null : SIGNED_OUT.record, recordLoading: token !== null });
    if (!token) return;
    try {
      const record = await callEndpoint(courseEndpoints.studentRecord, { token, params: { id: courseId, userId } });
      if (get().generation === generation) set({ record, recordLoading: false });
    } catch (err) {
      if (get().generation === generation) set({ recordError: courseErrorText(err), recordLoading: false });
    }
  },

  closeRecord() {
    set({ generation: get().generation + 1, record: null, recordError: null, recordLoading: false });
  },

  async change(e, options, signedOut = SIGNED_OUT.change) {
    const token = get().token;
    if (!token) throw new CourseActionError(signedOut);
    let answer: AnswerOf<typeof e>;
    try {
      answer = await callEndpoint(e, { ...options, token } as EndpointOptions<typeof e>);
    } catch (err) {
      throw new CourseActionError(courseErrorText(err));
    }
    if (isCourseDetail(answer) && get().detail?.course.id === answer.course.id) set({ detail: answer });
    await get().load(true);
    return answer;
  },

  clear() {
    running = null;
    useCourseSource.setState({ courses: [] });
    set({ ...nothingLoaded(), generation: get().generation + 1 });
  },
}));

/** Binds the courses to the signed-in session; answers the unbinding. */
export function bindCoursesToAuth(): () => void {
  return followSignedInSession(
    (_user, token) => {
      useCourseStore.getState().clear();
      useCourseStore.setState({ token });
      void useCourseStore.getState().load();
    },
    () => useCourseStore.getState().clear(),
  );
}

// ---- the course form ----

export interface CourseFormErrors {
  name?: string;
  diveCount?: string;
}

/** The course form's checks: the name, and for a new course the number of dives. */
export function courseFormErrors(fields: { name: string; diveCount: string }, isNew: boolean): CourseFormErrors {
  const errors: CourseFormErrors = {};
  const name = fields.name.trim();
  if (!name) errors.name = "A course needs a name.";
  else if (name.length > 120) errors.name = "Keep the name to 120 characters.";
  if (isNew) {
    const n = Number(fields.diveCount.trim());
    if (fields.diveCount.trim() === "" || !Number.isFinite(n) || !Number.isInteger(n)) errors.diveCount = "Use a whole number of dives.";
    else if (n < 1 || n > 40) errors.diveCount = "Enter 1 to 40 dives.";
  }
  return errors;
}
