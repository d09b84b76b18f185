import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { api, frameReady, useHarness } from "./harness";

describe("courses", () => {
  const h = useHarness();

  it("checks the course form, creates a draft and publishes it; offline the actions wait", async () => {
    const page = await h.newPage({ viewport: { width: 1280, height: 900 }, signedIn: true });
    await page.goto("/courses");
    await frameReady(page);
    await page.getByRole("heading", { name: "No courses yet" }).waitFor();
    await page.getByRole("button", { name: "New course" }).click();
    const form = page.getByRole("dialog", { name: "New course" });
    const count = form.getByLabel("Number of dives");
    const submit = form.getByRole("button", { name: "Create course" });
    for (const [name, dives, message] of [
      ["Trimix 1", "0", "Enter 1 to 40 dives."],
      ["Trimix 1", "41", "Enter 1 to 40 dives."],
      ["Trimix 1", "2.5", "Use a whole number of dives."],
      ["x".repeat(121), "3", "Keep the name to 120 characters."],
    ]) {
      await form.getByLabel("Course name").fill(name!);
      await count.fill(dives!);
      await submit.click();
      await form.getByText(message!).waitFor();
    }
    expect((await h.journal()).filter((e) => e.path === "/api/courses" && e.method === "POST")).toEqual([]);

    await form.getByLabel("Course name").fill("Trimix 1");
    await count.fill("3");
    await submit.click();
    await page.getByText("This course is a draft. Students cannot see it").waitFor();
    expect(await page.locator(".course-dives li").count()).toBe(3);
    await page.getByRole("button", { name: "Publish course" }).click();
    await page.locator(".courses-head .course-badge", { hasText: "Active" }).waitFor();

    await page.context().setOffline(true);
    await page.getByText("Courses need a connection. Your plans and logs still work offline.").waitFor();
    expect(await page.getByRole("button", { name: "+ Add dive" }).isDisabled()).toBe(true);
    await page.context().setOffline(false);
  });

  it("copies a plan into a course, opens course dives in the planner, and shows a student's progress and record", async () => {
    const teacherPage = await h.newPage({ viewport: { width: 1280, height: 900 }, signedIn: true });
    const teacher = h.token!;
    const student = await h.control<{ token: string; user: { id: string } }>("session", { email: "oskar@example.com", firstName: "Oskar", lastName: "Lind" });
    const api = async <T>(token: string, method: string, path: string, body?: unknown): Promise<T> => {
      const res = await fetch(`${h.url}${path}`, {
        method,
        headers: { authorization: `Bearer ${token}`, ...(body === undefined ? {} : { "content-type": "application/json" }) },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      return ((await res.json()) as { data: T }).data;
    };
    const levels = [{ id: 1, depth: 40, bottomTime: 20, label: "" }];
    await api(teacher, "POST", "/api/plans", {
      name: "Wreck",
      payload: { format: 1, plan: { id: "rhea-wreck", meta: { name: "Wreck", date: "", time: "", location: "", notes: "" }, levels, gasMixes: [], config: {} } },
    });
    const course = await api<{ course: { id: string } }>(teacher, "POST", "/api/courses", { name: "Trimix 1", diveCount: 1 });
    const id = course.course.id;
    await api(teacher, "POST", `/api/courses/${id}/members`, { email: "oskar@example.com" });
    await api(student.token, "POST", `/api/courses/${id}/members/me/accept`);
    await api(teacher, "PATCH", `/api/courses/${id}`, { status: "active" });

    await teacherPage.goto(`/courses/${id}`);
    await frameReady(teacherPage);
    await teacherPage.getByRole("button", { name: "+ Add dive" }).click();
    await teacherPage.getByRole("button", { name: "From one of my plans" }).click();
    const picker = teacherPage.getByRole("dialog", { name: "From one of my plans" });
    await picker.getByText("The plan's levels, gases and settings are copied into a new course dive. Your plan stays as it is.").waitFor();
    await picker.getByRole("button", { name: "Wreck" }).click();
    const rows = teacherPage.locator(".course-dives li");
    await rows.nth(1).getByRole("button", { name: "View plan" }).waitFor();
    await rows.nth(1).getByRole("button", { name: "Duplicate" }).click();
    await rows.nth(2).getByText("Wreck (copy)").waitFor();
    expect(await rows.nth(0).getByRole("button", { name: "Configure plan" }).count()).toBe(1);

    // The student reviews the copied dive, reporting urgent symptoms.
    const dives = (await api<{ dives: Array<{ planId: string }> }>(teacher, "GET", `/api/courses/${id}`)).dives;
    await api(student.token, "POST", "/api/post-dive-reviews", {
      planId: dives[1]!.planId,
      diveId: null,
      diveRef: {},
      questionnaireVersion: "1.0.0",
      responses: {},
      conductScore: 40,
      conductBand: "Moderate",
      triageLevel: "Urgent",
    });
    await teacherPage.getByRole("button", { name: "Oskar Lind" }).click();
    const record = teacherPage.getByRole("dialog", { name: "Oskar Lind" });
    await record.getByText("Urgent symptoms reported").waitFor();
    expect(await record.locator(".course-record li strong").allTextContents()).toEqual(["Wreck"]);
    await record.getByRole("button", { name: "Close" }).click();

    // A course dive made after the sign-in opens in the planner as a plan of the course.
    await rows.nth(0).getByRole("button", { name: "Configure plan" }).click();
    await teacherPage.waitForURL(/\/plans\/[^/]+$/);
    await teacherPage.waitForFunction(() => document.title === "Dive 1 · Quorvane");

    const studentPage = await h.newPage({
      viewport: { width: 1280, height: 900 },
      storage: { "quorvane.auth.token": student.token, "quorvane.auth.user": JSON.stringify(student.user) },
    });
    await studentPage.goto(`/courses/${id}`);
    await frameReady(studentPage);
    const states = studentPage.locator(".course-dives li");
    await states.nth(1).getByText("Reviewed").waitFor();
    const stateOf = (p: Page, i: number) => p.locator(".course-dives li").nth(i).locator(".course-badge, .settings-hint").allTextContents();
    expect([await stateOf(studentPage, 0), await stateOf(studentPage, 1), await stateOf(studentPage, 2)]).toEqual([["Not configured yet"], ["Reviewed"], ["Next"]]);
    expect(await states.nth(0).getByRole("button", { name: "View plan" }).count()).toBe(0);
    await states.nth(2).getByRole("button", { name: "View plan" }).click();
    await studentPage.waitForURL(/\/plans\/[^/]+$/);
    await studentPage.waitForFunction(() => document.title === "Wreck · Quorvane");
  });

  it("draws the plans list's course cards and the courses page's rows each by its own rules", async () => {
    // The front end ships one style sheet, so two screens' rules for one
    // class name would mix.
    const page = await h.newPage({ viewport: { width: 1440, height: 900 }, signedIn: true });
    await api(h, "POST", "/api/courses", { name: "Trimix 1", diveCount: 2 });
    const box = (selector: string) =>
      page.locator(selector).first().evaluate((el) => {
        const style = getComputedStyle(el);
        const { flexDirection, borderLeftWidth, borderTopWidth, borderRadius, padding } = style;
        return { flexDirection, borderLeftWidth, borderTopWidth, borderRadius, padding };
      });
    await page.goto("/plans");
    await frameReady(page);
    await page.locator(".course-row", { hasText: "Trimix 1" }).waitFor();
    expect(await box(".course-row")).toEqual({ flexDirection: "column", borderLeftWidth: "1px", borderTopWidth: "1px", borderRadius: "8px", padding: "8px 10px" });
    await page.goto("/courses");
    await frameReady(page);
    await page.getByRole("button", { name: /^Trimix 1/ }).waitFor();
    expect(await box(".courses-page li > button")).toEqual({ flexDirection: "row", borderLeftWidth: "0px", borderTopWidth: "1px", borderRadius: "0px", padding: "10px 0px" });
  });
});
