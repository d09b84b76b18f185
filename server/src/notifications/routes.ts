// Notifications: stored per user, listed newest first, marked read one by
// one or all at once; each new one is announced on the user's live channel.
// Also the answer to a plan invitation, which the invitee gets as a
// notification: only the account the invitation was addressed to may answer.

import { NOTIFICATION_LIST_LIMIT, notificationEndpoints } from "@quorvane/contract";
import { iso } from "../clock";
import type { Services } from "../context";
import { notFound, type makeRoute } from "../http";
import { answerInvite } from "../plans/invites";

type Route = ReturnType<typeof makeRoute>;

export function registerNotificationRoutes(route: Route, s: Services): void {
  route(notificationEndpoints.list, async ({ caller }) => {
    const rows = await s.db
      .selectFrom("notifications")
      .selectAll()
      .where("user_id", "=", caller.user.id)
      .orderBy("created_at", "desc")
      .orderBy("id", "desc")
      .limit(NOTIFICATION_LIST_LIMIT)
      .execute();
    return rows.map((r) => ({
      id: r.id,
      type: r.type,
      payload: JSON.parse(r.payload) as Record<string, unknown>,
      readAt: r.read_at === null ? null : iso(r.read_at),
      createdAt: iso(r.created_at),
    }));
  });

  route(notificationEndpoints.read, async ({ caller, params }) => {
    const result = await s.db
      .updateTable("notifications")
      .set({ read_at: s.clock.now() })
      .where("id", "=", params.id)
      .where("user_id", "=", caller.user.id)
      .where("read_at", "is", null)
      .executeTakeFirst();
    if (Number(result.numUpdatedRows) === 0) {
      const mine = await s.db.selectFrom("notifications").select("id").where("id", "=", params.id).where("user_id", "=", caller.user.id).executeTakeFirst();
      if (!mine) throw notFound("That notification");
    }
  });

  route(notificationEndpoints.readAll, async ({ caller }) => {
    await s.db
      .updateTable("notifications")
      .set({ read_at: s.clock.now() })
      .where("user_id", "=", caller.user.id)
      .where("read_at", "is", null)
      .execute();
  });

  route(notificationEndpoints.respondToInvite, async ({ caller, params, body }) =>
    answerInvite(s, caller.user, { id: params.id }, body.action === "accept"),
  );
}
