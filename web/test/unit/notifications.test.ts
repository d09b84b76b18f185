// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { notificationText, timeLabel } from "../../account/notifications/texts";
import { useNotifications } from "../../account/notifications/store";

const NOW = new Date(2026, 11, 14, 12, 0, 0);
const ago = (ms: number) => new Date(NOW.getTime() - ms);
const MIN = 60_000;

describe("notification texts", () => {
  it.each([
    [30_000, "just now"],
    [59 * MIN, "59m ago"],
    [23 * 60 * MIN, "23h ago"],
    [6 * 24 * 60 * MIN, "6d ago"],
    [8 * 24 * 60 * MIN, "6 Dec"],
  ])("labels an age of %i ms %s", (age, label) => {
    expect(timeLabel(ago(age), NOW)).toBe(label);
  });

  it("adds the year to a date of another year", () => {
    expect(timeLabel(new Date(2025, 11, 24, 9, 0), NOW)).toBe("24 Dec 2025");
  });

  it.each([
    [{ type: "somethingNew", payload: {} }, "Account update", null],
    [{ type: "planInvite", payload: { planName: "Ida" } }, "Plan invite", "Ida"],
    [{ type: "planInvite", payload: { inviterName: "Rhea Tamsin", planName: "Ida", role: "diver" } }, "Rhea Tamsin invited you", "Ida · as diver"],
    [{ type: "inviteAccepted", payload: { memberName: "Oskar", planName: "Ida" } }, "Oskar joined Ida", null],
    [{ type: "inviteDeclined", payload: { planName: "Ida" } }, "Invite declined", null],
    [{ type: "memberLeft", payload: { withdrewSelf: true, memberName: "Oskar", planName: "Ida" } }, "Oskar left Ida", null],
    [{ type: "memberLeft", payload: { withdrewSelf: false } }, "You were removed from a plan", null],
    [{ type: "courseInvitation", payload: { instructorName: "Rhea", courseName: "Trimix 1", diveCount: 4 } }, "Rhea invited you to Trimix 1", "4 dives. Open the course to accept."],
    [{ type: "courseInvitation", payload: { courseName: "Trimix 1", diveCount: 1 } }, "Invitation to Trimix 1", "1 dive. Open the course to accept."],
    [{ type: "courseInvitation", payload: { diveCount: 0 } }, "Course invitation", "Open the course to accept."],
    [{ type: "courseRemoved", payload: { withdrewSelf: true, courseName: "Trimix 1" } }, "A student left your course", null],
    [{ type: "courseRemoved", payload: { courseName: "Trimix 1" } }, "You were removed from Trimix 1", null],
  ])("words %j", (n, title, detail) => {
    expect(notificationText(n)).toEqual({ title, detail });
  });
});

describe("notifications store", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    useNotifications.setState({ token: null, items: [] });
  });

  const item = (id: string, readAt: string | null = null) => ({ id, type: "x", payload: {}, readAt, createdAt: NOW.toISOString() });

  it("marks read at once and fetches the list again when the service refuses", async () => {
    const calls: string[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit = {}) => {
        calls.push(`${init.method} ${url}`);
        if (url.endsWith("/read")) return new Response(JSON.stringify({ error: { code: "internal_error", message: "x", details: [] } }), { status: 500 });
        return new Response(JSON.stringify({ data: [item("a")] }), { status: 200 });
      }),
    );
    useNotifications.setState({ token: "t", items: [item("a"), item("b")] });
    const marking = useNotifications.getState().markRead("a");
    expect(useNotifications.getState().items.map((n) => n.readAt === null)).toEqual([false, true]);
    await marking;
    expect(calls).toEqual(["POST /api/notifications/a/read", "GET /api/notifications"]);
    expect(useNotifications.getState().items).toEqual([item("a")]);
  });

  it("drops a list answered for a session that has ended", async () => {
    let answer: (r: Response) => void = () => {};
    vi.stubGlobal("fetch", vi.fn(() => new Promise<Response>((resolve) => (answer = resolve))));
    useNotifications.setState({ token: "t", items: [] });
    const refreshing = useNotifications.getState().refresh();
    useNotifications.setState({ token: null, items: [] });
    answer(new Response(JSON.stringify({ data: [item("a")] }), { status: 200 }));
    await refreshing;
    expect(useNotifications.getState().items).toEqual([]);
  });
});
