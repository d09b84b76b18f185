import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { expectGolden, settle } from "./golden";
import { frameReady, type Harness, TEST_ACCOUNT, useHarness } from "./harness";

const wide = { viewport: { width: 1280, height: 800 } };
const AIR = [{ id: 1, name: "Air", o2: 21, he: 0, color: "#4a9eca", useType: "Bottom Gas" }];

async function api<T = unknown>(h: Harness, token: string, method: string, path: string, body?: unknown): Promise<T> {
  const answer = await fetch(`${h.url}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body === undefined ? {} : { "Content-Type": "application/json" }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  expect(answer.status, `${method} ${path}`).toBeLessThan(300);
  return answer.status === 204 ? (undefined as T) : ((await answer.json()) as { data: T }).data;
}

/** Oskar's plan "Wreck of the Ida" (30 m for 20 min) with his air set up; Rhea is a diver without settings. */
async function sharedTeam(h: Harness) {
  const owner = await h.control<{ token: string }>("session", { email: "oskar@example.com", firstName: "Oskar", lastName: "Lind" });
  const plan = await api<{ id: string }>(h, owner.token, "POST", "/api/plans", {
    name: "Wreck of the Ida",
    sharedConfig: { levels: [{ depthM: 30, bottomTimeMin: 20 }], config: { waterType: "salt" } },
  });
  await api(h, owner.token, "PUT", `/api/plans/${plan.id}/members/me/settings`, { gases: AIR, config: {} });
  return { owner, planId: plan.id };
}

const count = async (h: Harness, path: string) => (await h.journal()).filter((e) => e.method === "GET" && e.path === path).length;

/** Resolves when the page has the service's answer to a GET of `path`. */
const answered = (page: Page, path: string) =>
  page.waitForResponse((r) => r.request().method() === "GET" && new URL(r.url()).pathname === path);

describe("shared plans", () => {
  const h = useHarness();

  it("opens a shared plan from the list with the team, and a burst of live events refreshes it once", async () => {
    const { owner, planId } = await sharedTeam(h);
    const page = await h.newPage({ ...wide, signedIn: true });
    await page.goto("/plans");
    await frameReady(page);
    await h.control("member", { planId, email: TEST_ACCOUNT.email, role: "diver" });
    await page.reload();
    await frameReady(page);
    await page.getByRole("button", { name: /^Wreck of the Ida/ }).click();

    const view = page.locator(".shared-plan");
    await view.getByRole("heading", { name: "Wreck of the Ida" }).waitFor();
    await view.getByText("Led by Oskar Lind").waitFor();
    await view.getByText("Updated just now").waitFor();
    const params = view.locator(".shared-plan-parameters");
    expect(await params.locator("dt").allInnerTexts()).toEqual(["Max Depth", "Bottom Time", "Water", "Team TTS", "Runtime"]);
    await view.getByRole("heading", { name: "Team schedule" }).waitFor();
    await view.getByText("Oskar’s profile, the most conservative in the team").waitFor();
    const rows = view.locator(".shared-plan-table tbody tr");
    expect(await rows.nth(0).locator("td").nth(6).innerText()).toBe("Ready");
    expect(await rows.nth(0).locator("td").nth(2).innerText()).toBe("Air");
    expect(await rows.nth(1).locator("td").nth(6).innerText()).toBe("Awaiting setup");
    expect(await rows.nth(1).locator("td").nth(4).innerText()).toBe("-");

    const planPath = `/api/plans/${planId}`;
    const teamPath = `${planPath}/team`;
    const before = [await count(h, planPath), await count(h, teamPath)];
    expect(before).toEqual([1, 1]);
    const refreshed = answered(page, teamPath);
    // Sent at once: the app takes events less than its refresh delay apart as
    // one burst, and one after another each waited for a round trip, which on
    // a loaded two-core machine once took longer than that delay.
    await Promise.all(
      Array.from({ length: 5 }, () => h.control("live", { channel: `plans/${planId}`, event: { type: "planUpdated", planId } })),
    );
    await refreshed;
    // A later change is a second refresh: the burst made only one.
    await api(h, owner.token, "PATCH", planPath, { name: "Ida, north wall" });
    await view.getByRole("heading", { name: "Ida, north wall" }).waitFor();
    expect([await count(h, planPath), await count(h, teamPath)]).toEqual([3, 3]);

    // With an operation the parameters give its finish and who is out last.
    const oskar = (await api<{ members: { userId: string }[] }>(h, owner.token, "GET", teamPath)).members[0]!.userId;
    await api(h, owner.token, "PATCH", `${planPath}/shared-config`, {
      operation: { sites: [], objectives: [], assignments: { [oskar]: { role: "deep", kit: { circuit: "oc", unit: "" }, carries: [], siteId: null, entryOffsetMin: 5 } } },
    });
    await params.getByText("Last Out").waitFor();
    expect(await params.locator("dt").allInnerTexts()).toEqual(["Max Depth", "Bottom Time", "Water", "Finish", "Last Out"]);
    expect(await params.locator("dd").last().innerText()).toBe("Oskar");
    expect(await view.getByRole("heading", { name: "Team schedule" }).count()).toBe(0);
  });

  it("says while the service has paused live updates, and refreshes when they resume", async () => {
    const { planId } = await sharedTeam(h);
    const page = await h.newPage({ ...wide, signedIn: true });
    // The page's live socket goes through to the service; the test speaks as the service too.
    const sockets: import("playwright-core").WebSocketRoute[] = [];
    await page.routeWebSocket(/\/api\/live\/plans\//, (ws) => {
      ws.connectToServer();
      sockets.push(ws);
    });
    await h.control("member", { planId, email: TEST_ACCOUNT.email, role: "diver" });
    await page.goto("/plans");
    await frameReady(page);
    await page.getByRole("button", { name: /^Wreck of the Ida/ }).click();
    const view = page.locator(".shared-plan");
    await view.getByText("Updated just now").waitFor();
    await expect.poll(() => sockets.length).toBe(1);
    expect(await view.locator(".shared-plan-live").textContent()).toBe("Live");

    sockets[0]!.send(JSON.stringify({ type: "livePaused" }));
    await view.getByRole("status").getByText("Live updates are paused while the service reconnects. This view refreshes when they resume.").waitFor();
    expect(await view.locator(".shared-plan-live").textContent()).toBe("Paused");

    const teamPath = `/api/plans/${planId}/team`;
    const before = await count(h, teamPath);
    const refreshed = answered(page, teamPath);
    sockets[0]!.send(JSON.stringify({ type: "liveResumed" }));
    await refreshed;
    await view.locator(".shared-plan-paused").waitFor({ state: "detached" });
    expect(await view.locator(".shared-plan-live").textContent()).toBe("Live");
    expect(await count(h, teamPath)).toBe(before + 1);
  });

  it("keeps a first load's failure on screen with Retry, and keeps loaded data when a refresh fails", async () => {
    const { planId } = await sharedTeam(h);
    const page = await h.newPage({ ...wide, signedIn: true });
    await page.goto("/plans");
    await frameReady(page);
    await h.control("member", { planId, email: TEST_ACCOUNT.email, role: "observer" });
    await h.control("fault", { path: `/api/plans/${planId}/team`, status: 500, body: { error: { code: "internal", message: "The team is resting.", details: [] } } });
    await page.reload();
    await frameReady(page);
    await page.getByRole("button", { name: /^Wreck of the Ida/ }).click();
    const view = page.locator(".shared-plan");
    await view.getByRole("alert").getByText("The team is resting.").waitFor();
    await view.getByRole("button", { name: "Retry" }).click();
    await view.getByRole("heading", { name: "Wreck of the Ida" }).waitFor();
    expect(await view.getByRole("button", { name: "Use my planner setup" }).count()).toBe(0);

    await h.control("fault", { path: `/api/plans/${planId}/team`, status: 500, body: { error: { code: "internal", message: "Down again.", details: [] } } });
    const failed = answered(page, `/api/plans/${planId}/team`);
    await view.getByRole("button", { name: "Refresh" }).click();
    expect((await failed).status()).toBe(500);
    await view.getByText("Refreshing…").waitFor({ state: "detached" });
    expect(await view.getByRole("heading", { name: "Wreck of the Ida" }).count()).toBe(1);
    expect(await view.getByText("Down again.").count()).toBe(0);
  });

  it("accepts an invitation link's token at sign-in and opens its plan", async () => {
    const { owner, planId } = await sharedTeam(h);
    await api(h, owner.token, "POST", `/api/plans/${planId}/invites`, { email: TEST_ACCOUNT.email, role: "diver" });
    const mail = await h.control<{ text: string }>(`mail/last?email=${TEST_ACCOUNT.email}`);
    const token = /\/invites\?token=([\w-]+)/.exec(mail.text)![1]!;
    const page = await h.newPage({ ...wide, signedIn: true });
    await page.goto(`/invites?token=${token}`);
    await page.waitForURL((url) => url.pathname === "/plans");
    await page.locator(".shared-plan").getByRole("heading", { name: "Wreck of the Ida" }).waitFor();
    const accepts = (await h.journal()).filter((e) => e.path === "/api/invites/accept");
    expect(accepts.map((e) => [e.body, e.status])).toEqual([[{ token }, 200]]);
    expect(await page.evaluate(() => localStorage.getItem("quorvane.pendingInviteToken"))).toBeNull();

    // Leaving asks first, then the plan is gone from the list and the view closes.
    await page.getByRole("button", { name: "Leave Wreck of the Ida" }).click();
    const dialog = page.getByRole("dialog", { name: "Leave Plan" });
    await dialog.getByText('Are you sure you want to leave "Wreck of the Ida"?').waitFor();
    await dialog.getByRole("button", { name: "Leave" }).click();
    await page.locator(".shared-plan").waitFor({ state: "detached" });
    expect(await page.getByRole("button", { name: /^Wreck of the Ida/ }).count()).toBe(0);
  });
});

describe("operations", () => {
  const h = useHarness();

  const themedPage = (theme: "dark" | "light") =>
    h.newPage({ signedIn: true, viewport: { width: 1280, height: 1000 }, deviceScaleFactor: 1, reducedMotion: "reduce", storage: { "quorvane.theme": theme } });

  /** Rhea's plan (she is signed in on the pages) with Ben (EAN32, set up) and Cai (no settings). */
  async function operationTeam(withOperation: boolean) {
    const rhea = h.token!;
    const plan = await api<{ id: string }>(h, rhea, "POST", "/api/plans", {
      name: "Quarry survey",
      sharedConfig: { levels: [{ depthM: 30, bottomTimeMin: 20 }], config: { waterType: "fresh" } },
    });
    await api(h, rhea, "PUT", `/api/plans/${plan.id}/members/me/settings`, { gases: AIR, config: {} });
    const ben = await h.control<{ token: string }>("session", { email: "ben@example.com", firstName: "Ben", lastName: "Okafor" });
    await h.control("session", { email: "cai@example.com", firstName: "Cai", lastName: "Moss" });
    for (const email of ["ben@example.com", "cai@example.com"]) await h.control("member", { planId: plan.id, email, role: "diver" });
    await api(h, ben.token, "PUT", `/api/plans/${plan.id}/members/me/settings`, { gases: [{ ...AIR[0], o2: 32, name: "EAN32" }], config: {} });
    if (withOperation) {
      const team = await api<{ members: { userId: string }[] }>(h, rhea, "GET", `/api/plans/${plan.id}/team`);
      const [r, b, c] = team.members.map((m) => m.userId);
      const at = (entryOffsetMin: number) => ({ role: "deep", kit: { circuit: "oc", unit: "" }, carries: [], siteId: "site-1", entryOffsetMin });
      await api(h, rhea, "PATCH", `/api/plans/${plan.id}/shared-config`, {
        operation: {
          sites: [{ id: "site-1", name: "Shot line" }],
          assignments: { [r!]: { ...at(0), handoffs: [{ withUserId: b!, atMin: 12, depthM: 30, note: "Reel" }] }, [b!]: at(0), [c!]: at(5) },
          objectives: [{ id: "objective-1", title: "Survey", fromMin: 5, toMin: 25, assigneeIds: [r!, b!], siteId: "site-1" }],
        },
      });
    }
  }

  async function openTeamView(page: Page) {
    await page.goto("/plans");
    await frameReady(page);
    await page.getByRole("link", { name: /^Quarry survey/ }).click();
    await page.getByRole("button", { name: "Team view" }).click();
    await page.locator(".shared-plan").getByRole("heading", { name: "Quarry survey" }).waitFor();
    return page.locator(".shared-plan");
  }

  it("draws the team schedule as the goldens in both themes", async () => {
    const dark = await themedPage("dark");
    await operationTeam(false);
    for (const page of [dark, await themedPage("light")]) {
      const view = await openTeamView(page);
      await view.locator(".shared-plan-schedule .chart-depth").first().waitFor();
      await settle(page);
      const theme = await page.evaluate(() => document.documentElement.dataset.theme);
      await expectGolden(view.locator(".shared-plan-schedule .profile-chart"), `team-schedule-chart-${theme}`);
    }
  });

  it("draws the operation timeline as the goldens in both themes: no line for a member without a schedule, and its run sheet", async () => {
    const dark = await themedPage("dark");
    await operationTeam(true);
    for (const page of [dark, await themedPage("light")]) {
      const view = await openTeamView(page);
      const rows = view.locator(".shared-plan-table tbody tr");
      expect(await rows.nth(2).locator("td").nth(6).innerText()).toBe("Awaiting setup");
      expect(await view.getByText("Finish").count()).toBe(1);
      // Cai has no schedule: a legend entry, no line.
      expect(await view.locator(".operation-legend li").count()).toBe(3);
      const lines = view.locator(".operation-graph svg polyline");
      await lines.first().waitFor();
      // Rhea and Ben go in together at minute 0: one colour, Ben's line dashed.
      expect(await lines.evaluateAll((els) => els.map((e) => [e.getAttribute("stroke"), e.getAttribute("stroke-dasharray")]))).toEqual([
        ["var(--diver-1)", null],
        ["var(--diver-1)", "6 4"],
      ]);
      await settle(page);
      const theme = await page.evaluate(() => document.documentElement.dataset.theme);
      await expectGolden(view.locator(".operation-graph-scroll"), `operation-graph-${theme}`);
    }
    const view = dark.locator(".shared-plan");
    await view.getByRole("tab", { name: "Table" }).click();
    expect(await view.locator(".operation-run-sheet tbody").first().locator("tr").allInnerTexts()).toEqual([
      "0 min\tRhea Tamsin\tIn the water at Shot line",
      "0 min\tBen Okafor\tIn the water at Shot line",
      "5 min\tCai Moss\tIn the water at Shot line",
      "5 min\t\t1 · Survey · Shot line",
      "12 min\tRhea Tamsin\tHand-off: Ben Okafor · Reel",
      expect.stringMatching(/^\d+ min\tBen Okafor\tSurfaces$/),
      expect.stringMatching(/^\d+ min\tRhea Tamsin\tSurfaces$/),
    ]);
  });

  it("blocks saving an objective that ends before it starts, and needs a connection to edit", async () => {
    const page = await themedPage("dark");
    await operationTeam(false);
    const view = await openTeamView(page);
    await view.getByRole("button", { name: "Set up an operation" }).click();
    await view.getByRole("button", { name: "Add objective" }).click();
    const objective = view.locator(".operation-objective").first();
    await objective.getByLabel("Title").fill("Survey");
    await objective.getByLabel("From").fill("30");
    await objective.getByLabel("To").fill("20");
    const issues = view.locator(".operation-issues");
    await issues.getByText('"Survey" ends before it starts.').waitFor();
    expect(await issues.getByRole("heading", { name: "Fix before saving" }).count()).toBe(1);
    const save = view.getByRole("button", { name: "Save operation" });
    expect(await save.isDisabled()).toBe(true);
    expect(await save.getAttribute("title")).toBe("Fix the items listed above first");

    await objective.getByLabel("To").fill("40");
    await issues.waitFor({ state: "detached" });
    expect(await save.isDisabled()).toBe(false);
    await page.context().setOffline(true);
    await view.getByText("Editing the operation needs a connection. The timeline and your planner keep working offline.").first().waitFor();
    expect(await save.isDisabled()).toBe(true);
    await page.context().setOffline(false);
    await page.waitForFunction(() => !(document.querySelector(".operation-actions .primary-button") as HTMLButtonElement).disabled);
    await save.click();
    await view.locator(".operation-graph").waitFor();
    const patches = (await h.journal()).filter((e) => e.method === "PATCH" && e.path.endsWith("/shared-config"));
    expect(patches.at(-1)!.body).toMatchObject({ levels: [{ depthM: 30, bottomTimeMin: 20 }], operation: { objectives: [{ id: "objective-1", title: "Survey", fromMin: 30, toMin: 40 }] } });
  });
});
