// Queries more than one area of the service needs: the notification store,
// the plan membership check of the live channel, the courses of plans, and
// the name a person is shown by. They sit below the route files so that no
// area's routes import another area's.

import { randomUUID } from "node:crypto";
import { emailKey } from "./auth/accounts";
import type { Services } from "./context";
import type { Db } from "./db/database";
import { topicOf } from "./live/bus";

/** A person's name as others see it: first and last, trimmed. */
export const fullName = (u: { first_name: string; last_name: string }) => `${u.first_name} ${u.last_name}`.trim();

/** Stores a notification for the user and tells their open pages. */
export async function notify(s: Services, db: Db, userId: string, type: string, payload: Record<string, unknown>): Promise<void> {
  await db
    .insertInto("notifications")
    .values({ id: randomUUID(), user_id: userId, type, payload: JSON.stringify(payload), read_at: null, created_at: s.clock.now() })
    .execute();
  s.live.publish(topicOf("notifications", userId), { type: "notification", kind: type });
}

/** Tells the invitee of each invitation, when the address has an account, that they were invited. */
export async function notifyInvitees(
  s: Services,
  db: Db,
  plan: { id: string; name: string },
  inviter: { first_name: string; last_name: string },
  invites: ReadonlyArray<{ id: string; email: string; role: string }>,
): Promise<void> {
  for (const invite of invites) {
    const invitee = await db.selectFrom("users").select("id").where("email_key", "=", emailKey(invite.email)).executeTakeFirst();
    if (!invitee) continue;
    await notify(s, db, invitee.id, "planInvite", {
      inviteId: invite.id,
      planId: plan.id,
      planName: plan.name,
      role: invite.role,
      inviterName: fullName(inviter),
    });
  }
}

/** Whether the user may watch the plan's live channel. */
export async function isPlanMember(db: Db, planId: string, userId: string): Promise<boolean> {
  const row = await db
    .selectFrom("plan_members")
    .select("plan_id")
    .where("plan_id", "=", planId)
    .where("user_id", "=", userId)
    .executeTakeFirst();
  return row !== undefined;
}

/** The course each of these plans belongs to, for the plans list. */
export async function coursesOfPlans(db: Db, planIds: readonly string[]): Promise<Map<string, { courseId: string; courseName: string; courseSequence: number }>> {
  if (planIds.length === 0) return new Map();
  const rows = await db
    .selectFrom("course_dives")
    .innerJoin("courses", "courses.id", "course_dives.course_id")
    .select(["course_dives.plan_id", "course_dives.sequence", "courses.id", "courses.name"])
    .where("course_dives.plan_id", "in", [...planIds])
    .execute();
  return new Map(rows.map((r) => [r.plan_id!, { courseId: r.id, courseName: r.name, courseSequence: r.sequence }]));
}
