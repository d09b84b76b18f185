import { describe, expect, it } from "vitest";
import { request, signedIn, useService } from "./service";

const service = useService({ engine: null });

type Item = { id: string; type: string; payload: Record<string, unknown>; readAt: string | null };

describe("notifications and plan invitations", () => {
  it("tells an invitee, lets only them answer, and tells the owner; read marks stay the reader's own", async () => {
    const s = service.it;
    const owner = await signedIn(s, { email: "rhea@example.com", firstName: "Rhea", lastName: "Tamsin" });
    const invitee = await signedIn(s, { email: "oskar@example.com", firstName: "Oskar", lastName: "Lind" });
    const stranger = await signedIn(s, { email: "una@example.com" });
    const created = await request<{ id: string }>(s, "POST", "/api/plans", {
      token: owner.token,
      body: { name: "Wreck of the Ida", invites: [{ email: "OSKAR@example.com", role: "diver" }, { email: "nobody@example.com", role: "diver" }] },
    });
    expect(created.status).toBe(201);
    const planId = created.body!.data!.id;

    const list = async (token: string) => (await request<Item[]>(s, "GET", "/api/notifications", { token })).body!.data!;
    const [invite] = await list(invitee.token);
    expect(invite).toMatchObject({
      type: "planInvite",
      readAt: null,
      payload: { planId, planName: "Wreck of the Ida", role: "diver", inviterName: "Rhea Tamsin", inviteId: expect.any(String) },
    });
    expect(await list(stranger.token)).toEqual([]);
    const inviteId = String(invite!.payload.inviteId);

    // Someone else can neither answer the invitation nor mark the notification.
    const foreign = await request(s, "POST", `/api/invites/${inviteId}/respond`, { token: stranger.token, body: { action: "accept" } });
    expect([foreign.status, foreign.body!.error!.code]).toEqual([404, "not_found"]);
    expect((await request(s, "POST", `/api/notifications/${invite!.id}/read`, { token: stranger.token })).status).toBe(404);
    const bad = await request(s, "POST", `/api/invites/${inviteId}/respond`, { token: invitee.token, body: { action: "maybe" } });
    expect(bad.status).toBe(400);

    const accepted = await request(s, "POST", `/api/invites/${inviteId}/respond`, { token: invitee.token, body: { action: "accept" } });
    expect(accepted.body!.data).toEqual({ planId, accepted: true });
    expect((await request(s, "GET", `/api/plans/${planId}`, { token: invitee.token })).status).toBe(200);
    expect((await list(invitee.token))[0]!.readAt).not.toBeNull();
    const again = await request(s, "POST", `/api/invites/${inviteId}/respond`, { token: invitee.token, body: { action: "decline" } });
    expect(again.status).toBe(404);

    const ownerItems = await list(owner.token);
    expect(ownerItems).toMatchObject([{ type: "inviteAccepted", readAt: null, payload: { planId, planName: "Wreck of the Ida", memberName: "Oskar Lind" } }]);
    expect((await request(s, "POST", `/api/notifications/${ownerItems[0]!.id}/read`, { token: owner.token })).status).toBe(204);
    expect((await list(owner.token))[0]!.readAt).not.toBeNull();
  });

  it("marks all read for the caller only", async () => {
    const s = service.it;
    const a = await signedIn(s, { email: "a@example.com" });
    const b = await signedIn(s, { email: "b@example.com" });
    for (const email of ["a@example.com", "b@example.com"]) {
      await request(s, "POST", "/api/plans", { token: (email === "a@example.com" ? b : a).token, body: { name: "Reef", invites: [{ email, role: "diver" }] } });
    }
    expect((await request(s, "POST", "/api/notifications/read-all", { token: a.token })).status).toBe(204);
    const mine = (await request<Item[]>(s, "GET", "/api/notifications", { token: a.token })).body!.data!;
    const theirs = (await request<Item[]>(s, "GET", "/api/notifications", { token: b.token })).body!.data!;
    expect([mine.every((n) => n.readAt !== null), theirs.map((n) => n.readAt)]).toEqual([true, [null]]);
  });
});
