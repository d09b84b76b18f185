import { describe, expect, it } from "vitest";
import { frameReady, useHarness } from "./harness";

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
});
