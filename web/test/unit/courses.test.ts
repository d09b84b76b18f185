// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { courseErrorText, courseFormErrors, useCourseStore } from "../../account/course/course-store";
import { ApiRequestError } from "../../account/api";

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

  it("words failures", () => {
    expect(courseErrorText(new ApiRequestError(0, "network_error", "x"))).toBe("Could not reach Quorvane. Check your connection and try again.");
    expect(courseErrorText(new ApiRequestError(401, "unauthorized", "x"))).toBe("Your session expired. Sign in again to see your courses.");
    expect(courseErrorText(new ApiRequestError(403, "forbidden", "Only the course's instructor can change it."))).toBe("Only the course's instructor can change it.");
    expect(courseErrorText(new Error("x"))).toBe("Something went wrong. Try again.");
  });
});
