// Notifications: what happened on the account's plans and courses, newest
// first, and the answer to a plan invitation. A new notification is also
// announced on the user's "notifications" live channel.

import { z } from "zod";
import { endpoint, idParam, isoTime } from "./envelope";

export const notificationSchema = z.object({
  id: z.string(),
  /** "planInvite", "inviteAccepted", "inviteDeclined", "memberLeft", "courseInvitation", "courseRemoved", or one this build does not know. */
  type: z.string(),
  /** The type's values (names, ids, counts); any of them may be missing. */
  payload: z.record(z.string(), z.unknown()),
  readAt: isoTime.nullable(),
  createdAt: isoTime,
});
export type Notification = z.infer<typeof notificationSchema>;

/** How many notifications the list holds at most, newest first. */
export const NOTIFICATION_LIST_LIMIT = 100;

const idParams = z.object({ id: idParam });

export const notificationEndpoints = {
  list: endpoint({ method: "GET", path: "/api/notifications", auth: true, answer: z.array(notificationSchema) }),
  read: endpoint({ method: "POST", path: "/api/notifications/:id/read", auth: true, params: idParams, answer: null }),
  readAll: endpoint({ method: "POST", path: "/api/notifications/read-all", auth: true, answer: null }),
  /** Accepts or declines a plan invitation addressed to the caller. */
  respondToInvite: endpoint({
    method: "POST",
    path: "/api/invites/:id/respond",
    auth: true,
    params: idParams,
    body: z.strictObject({ action: z.enum(["accept", "decline"]) }),
    answer: z.object({ planId: z.string(), accepted: z.boolean() }),
  }),
} as const;
