import { describe, expect, it } from "vitest";
import { frameReady, TEST_ACCOUNT, useHarness } from "./harness";

const wide = { viewport: { width: 1280, height: 800 } };
const narrow = { viewport: { width: 390, height: 800 } };

describe("notifications", () => {
  const h = useHarness();

  it("shows a plan invitation as it arrives on the live channel and accepts it from the bell", async () => {
    const page = await h.newPage({ ...wide, signedIn: true });
    await page.goto("/");
    await frameReady(page);
    await page.getByRole("button", { name: "Notifications (0 unread)" }).waitFor();

    const owner = await h.control<{ token: string }>("session", { email: "oskar@example.com", firstName: "Oskar", lastName: "Lind" });
    const created = await fetch(`${h.url}/api/plans`, {
      method: "POST",
      headers: { Authorization: `Bearer ${owner.token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ name: "Wreck of the Ida", invites: [{ email: TEST_ACCOUNT.email, role: "diver" }] }),
    });
    expect(created.status).toBe(201);

    await page.getByRole("button", { name: "Notifications (1 unread)" }).click();
    const popover = page.getByRole("dialog", { name: "Notifications" });
    await popover.getByText("Oskar Lind invited you").waitFor();
    expect(await popover.getByText("Wreck of the Ida · as diver").count()).toBe(1);
    expect(await popover.getByText("just now").count()).toBe(1);
    await popover.getByRole("button", { name: "Accept" }).click();
    await page.waitForURL((url) => url.pathname === "/plans");
    const responses = (await h.journal()).filter((e) => /^\/api\/invites\/[^/]+\/respond$/.test(e.path));
    expect(responses.map((e) => [e.body, e.status])).toEqual([[{ action: "accept" }, 200]]);
    await page.getByRole("button", { name: "Notifications (0 unread)" }).waitFor();
  });

  it("on a narrow screen the bell opens the page, which shows the empty state", async () => {
    const page = await h.newPage({ ...narrow, signedIn: true });
    await page.goto("/");
    await frameReady(page);
    await page.getByRole("button", { name: "Notifications (0 unread)" }).click();
    await page.waitForURL((url) => url.pathname === "/notifications");
    await page.getByRole("heading", { name: "No notifications yet" }).waitFor();
    expect(await page.getByRole("button", { name: "Mark all read" }).isDisabled()).toBe(true);
  });
});
