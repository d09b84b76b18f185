// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { courseErrorText, courseFormErrors, useCourseStore } from "../../account/course/course-store";
import { ApiRequestError } from "../../kit/session/api";
import { courseDiveStates } from "@quorvane/contract";

describe("course form", () => {
  it.each([
    [{ name: "Trimix 1", diveCount: "0" }, { diveCount: "Enter 1 to 40 dives." }],
    [{ name: "Trimix 1", diveCount: "41" }, { diveCount: "Enter 1 to 40 dives." }],
    [{ name: "Trimix 1", diveCount: "2.5" }, { diveCount: "Use a whole number of dives." }],
    [{ name: "Trimix 1", diveCount: "" }, { diveCount: "Use a whole number of dives." }],
    [{ name: "x".repeat(121), diveCount: "40" }, { name: "Keep the name to 120 characters." }],
    [{ name: "  ", diveCount: "1" }, { name: "A course needs a name." }],
    [{ name: "x".repeat(120), diveCount: "1" }, {}],
  ])("checks %j", (fields, errors) => {
    expect(courseFormErrors(fields, true)).toEqual(errors);
  });

  it("does not check the number of dives when editing", () => {
    expect(courseFormErrors({ name: "Trimix", diveCount: "" }, false)).toEqual({});
  });
});

describe("courses store", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    useCourseStore.getState().clear();
  });

  it("drops the answer for an older course view", async () => {
    const answers: Array<(r: Response) => void> = [];
    vi.stubGlobal("fetch", vi.fn(() => new Promise<Response>((resolve) => answers.push(resolve))));
    useCourseStore.setState({ token: "t" });
    const detail = (id: string) =>
      new Response(
        JSON.stringify({
          data: {
            course: { id, name: id, status: "active", viewerRole: "instructor", viewerStatus: "enrolled", diveCount: 0, divedCount: 0, studentCount: 0, studentNames: [], certification: null, agency: null, description: null, startsOn: null, nextLabel: null, updatedAt: "x" },
            dives: [],
            students: [],
          },
        }),
        { status: 200 },
      );
    const first = useCourseStore.getState().open("old");
    const second = useCourseStore.getState().open("new");
    answers[1]!(detail("new"));
    await second;
    answers[0]!(detail("old"));
    await first;
    expect(useCourseStore.getState().detail?.course.id).toBe("new");
  });

  it("drops a student record's answer once another record or course is opened", async () => {
    const answers: Array<(r: Response) => void> = [];
    vi.stubGlobal("fetch", vi.fn(() => new Promise<Response>((resolve) => answers.push(resolve))));
    useCourseStore.setState({ token: "t" });
    const record = (name: string) =>
      new Response(JSON.stringify({ data: { student: { userId: name, name, email: `${name}@example.com`, status: "enrolled" }, entries: [] } }), { status: 200 });
    const first = useCourseStore.getState().openRecord("c1", "ann");
    const second = useCourseStore.getState().openRecord("c1", "bo");
    answers[1]!(record("bo"));
    await second;
    answers[0]!(record("ann"));
    await first;
    expect(useCourseStore.getState().record?.student.name).toBe("bo");
    const third = useCourseStore.getState().openRecord("c1", "cy");
    useCourseStore.getState().closeRecord();
    answers[2]!(record("cy"));
    await third;
    expect(useCourseStore.getState().record).toBeNull();
  });

  it("words failures", () => {
    expect(courseErrorText(new ApiRequestError(0, "network_error", "x"))).toBe("Could not reach Quorvane. Check your connection and try again.");
    expect(courseErrorText(new ApiRequestError(401, "unauthorized", "x"))).toBe("Your session expired. Sign in again to see your courses.");
    expect(courseErrorText(new ApiRequestError(403, "forbidden", "Only the course's instructor can change it."))).toBe("Only the course's instructor can change it.");
    expect(courseErrorText(new Error("x"))).toBe("Something went wrong. Try again.");
  });
});

describe("a student's course dive states", () => {
  const NOW = Date.UTC(2026, 5, 1, 12);
  const HOUR = 3_600_000;
  // p: plan id, c: laid out, t: planned time
  const dive = (p: string | null, c: boolean, t: number | null = null) => ({ planId: p, configured: c, plannedAt: t });
  it.each([
    ["nothing done: the first laid-out dive is next", [dive("a", true), dive("b", true)], [], ["next", null]],
    ["a review marks the dive reviewed, the following one is next", [dive("a", true), dive("b", true), dive("c", true)], ["a"], ["reviewed", "next", null]],
    ["dived more than an hour after its planned time", [dive("a", true, NOW - HOUR - 1), dive("b", true)], [], ["dived", "next"]],
    ["within the hour it is still next", [dive("a", true, NOW - HOUR + 1), dive("b", true)], [], ["next", null]],
    ["a skipped dive before a done one is not next", [dive("a", true), dive("b", true), dive("c", true)], ["b"], [null, "reviewed", "next"]],
    ["next skips dives the instructor has not laid out", [dive("a", true), dive("b", false), dive("c", true)], ["a"], ["reviewed", "unconfigured", "next"]],
    ["all done: no next", [dive("a", true), dive(null, false)], ["a"], ["reviewed", "unconfigured"]],
  ])("%s", (_what, dives, reviewed, states) => {
    expect(courseDiveStates(dives, new Set(reviewed), NOW)).toEqual(states);
  });
});
