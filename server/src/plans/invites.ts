// Plan invitations. Each one is mailed to its address with a link that
// carries a one-off token (kept only as its SHA-256), and someone who already
// has an account also finds it among their notifications. Either road lands in
// `answerInvite`, and only the account the invitation was addressed to may
// answer it. An account sends a limited number of invitations an hour, and
// what its owner typed (their name, the plan's) is quoted in the mail, never
// taken for the service's own words.

import { randomUUID } from "node:crypto";
import { withoutControlCharacters } from "@quorvane/contract";
import { emailKey } from "../auth/accounts";
import { newToken, sha256 } from "../auth/crypto";
import type { Services } from "../context";
import type { Db } from "../db/database";
import type { PlanInvitesTable, UsersTable } from "../db/schema";
import { MINUTE } from "../clock";
import { notFound } from "../http";
import type { Limit, Reservation } from "../rate-limit";
import { fullName, notify, notifyInvitees } from "../queries";

/** Invitation mails one account may have sent in an hour: a large dive team or a class, not a mailing list. */
export const invitesPerAccount: Limit = { name: "invite-account", max: 50, windowMs: 60 * MINUTE };
export const TOO_MANY_INVITES = "You sent many invitations in the last hour. Wait a while, then invite again.";

/**
 * Counts `count` invitations against the inviter's hour, or refuses them all
 * (429) when that many are no longer left. The answer hands them back when
 * the invitations are not made after all.
 */
export async function takeInviteAllowance(s: Services, inviterId: string, count: number): Promise<Reservation | null> {
  return s.limiter.takeMany(invitesPerAccount, `user:${inviterId}`, count, TOO_MANY_INVITES);
}

/**
 * Text someone typed, as a mail quotes it: on one line, shortened, between
 * quotation marks (any of its own turned plain), so a name cannot pass for
 * the service's words or start a line of its own.
 */
export function quoted(text: string, max: number): string {
  const line = withoutControlCharacters(text).replace(/\s+/g, " ").trim().replace(/[\u201c\u201d]/g, '"');
  const chars = Array.from(line);
  const short = chars.length > max ? `${chars.slice(0, max - 1).join("").trimEnd()}\u2026` : line;
  return `\u201c${short}\u201d`;
}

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
    const who = quoted(fullName(inviter), 60);
    await s.mailer.send({
      to: row.email,
      subject: `${who} invited you to a dive plan`,
      text: `${who} invited you to join the dive plan ${quoted(plan.name, 200)} on Quorvane.\n\nOpen this link and sign in with this address to join:\n${link}\n`,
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
