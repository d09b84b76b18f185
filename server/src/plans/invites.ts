// Plan invitations. Each one is mailed to its address with a link that
// carries a one-off token (kept only as its SHA-256), and someone who already
// has an account also finds it among their notifications. Either road lands in
// `answerInvite`, and only the account the invitation was addressed to may
// answer it.

import { randomUUID } from "node:crypto";
import { emailKey } from "../auth/accounts";
import { newToken, sha256 } from "../auth/crypto";
import type { Services } from "../context";
import type { Db } from "../db/database";
import type { PlanInvitesTable, UsersTable } from "../db/schema";
import { notFound } from "../http";
import { notify, notifyInvitees } from "../notifications/routes";

const fullName = (u: { first_name: string; last_name: string }) => `${u.first_name} ${u.last_name}`.trim();

/** Stores the invitations of a plan; mail and notifications go out once the caller has committed them. */
export async function storeInvites(
  s: Services,
  db: Db,
  planId: string,
  wanted: ReadonlyArray<{ email: string; role: string }>,
): Promise<{ rows: PlanInvitesTable[]; tokens: string[] }> {
  const now = s.clock.now();
  const tokens = wanted.map(() => newToken());
  const rows = wanted.map((w, i) => ({
    id: randomUUID(),
    plan_id: planId,
    email: w.email,
    role: w.role,
    created_at: now,
    token_hash: sha256(tokens[i]!),
  }));
  if (rows.length > 0) await db.insertInto("plan_invites").values(rows).execute();
  return { rows, tokens };
}

/** Mails each invitation's link and notifies the invitees who have an account. */
export async function sendInvites(
  s: Services,
  plan: { id: string; name: string },
  inviter: { first_name: string; last_name: string },
  stored: { rows: PlanInvitesTable[]; tokens: string[] },
): Promise<void> {
  const base = (s.settings.publicUrl ?? `http://${s.settings.host}:${s.settings.port}`).replace(/\/+$/, "");
  for (const [i, row] of stored.rows.entries()) {
    const link = `${base}/invites?token=${encodeURIComponent(stored.tokens[i]!)}`;
    await s.mailer.send({
      to: row.email,
      subject: `${fullName(inviter)} invited you to a dive plan`,
      text: `${fullName(inviter)} invited you to join the dive plan "${plan.name}" on Quorvane.\n\nOpen this link and sign in with this address to join:\n${link}\n`,
    });
  }
  await notifyInvitees(s, s.db, plan, inviter, stored.rows);
}

export type InviteKey = { id: string } | { token: string };

/** Accepts or declines an invitation for the signed-in user; answers the plan it belongs to. */
export async function answerInvite(s: Services, me: UsersTable, key: InviteKey, accept: boolean): Promise<{ planId: string; accepted: boolean }> {
  const result = await s.db.transaction().execute(async (trx) => {
    const query = trx
      .selectFrom("plan_invites")
      .innerJoin("plans", "plans.id", "plan_invites.plan_id")
      .select(["plan_invites.id", "plan_invites.email", "plan_invites.role", "plans.id as plan_id", "plans.name as plan_name", "plans.owner_id"]);
    const invite = await ("id" in key ? query.where("plan_invites.id", "=", key.id) : query.where("plan_invites.token_hash", "=", sha256(key.token))).executeTakeFirst();
    // An invitation for another address is as good as none.
    if (!invite || emailKey(invite.email) !== me.email_key) throw notFound("That invitation");
    await trx.deleteFrom("plan_invites").where("id", "=", invite.id).execute();
    if (accept) {
      await trx
        .insertInto("plan_members")
        .values({ plan_id: invite.plan_id, user_id: me.id, role: invite.role, settings: null, ready: 0, ready_at: null, created_at: s.clock.now() })
        .onConflict((oc) => oc.columns(["plan_id", "user_id"]).doNothing())
        .execute();
    }
    return { inviteId: invite.id, planId: invite.plan_id, ownerId: invite.owner_id, planName: invite.plan_name };
  });
  await notify(s, s.db, result.ownerId, accept ? "inviteAccepted" : "inviteDeclined", {
    planId: result.planId,
    planName: result.planName,
    memberName: fullName(me),
  });
  // The invitation's own notification is answered.
  const answered = await s.db
    .selectFrom("notifications")
    .select(["id", "payload"])
    .where("user_id", "=", me.id)
    .where("type", "=", "planInvite")
    .where("read_at", "is", null)
    .execute();
  const ids = answered.filter((n) => (JSON.parse(n.payload) as { inviteId?: unknown }).inviteId === result.inviteId).map((n) => n.id);
  if (ids.length > 0) await s.db.updateTable("notifications").set({ read_at: s.clock.now() }).where("id", "in", ids).execute();
  if (accept) s.live.publish(`plans/${result.planId}`, { type: "planUpdated", planId: result.planId });
  return { planId: result.planId, accepted: accept };
}
