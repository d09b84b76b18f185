// Finding another diver by e-mail address, for the plan's invitations. Only
// a signed-in user may ask, only verified accounts are found, and the answer
// carries the name and address the dive team would see anyway. Each caller
// may ask a limited number of times, so the endpoint cannot be used to sweep
// a list of addresses for accounts.

import { userEndpoints } from "@quorvane/contract";
import { emailKey } from "../auth/accounts";
import { MINUTE } from "../clock";
import type { Services } from "../context";
import type { makeRoute } from "../http";
import type { Limit } from "../rate-limit";

type Route = ReturnType<typeof makeRoute>;

export const lookupLimit: Limit = { name: "user-lookup", max: 60, windowMs: 15 * MINUTE };

export function registerUserRoutes(route: Route, s: Services): void {
  route(userEndpoints.lookup, async ({ caller, body }) => {
    await s.limiter.take(lookupLimit, `user:${caller.user.id}`, "Too many address look-ups. Wait a few minutes, then try again.");
    const row = await s.db
      .selectFrom("users")
      .select(["id", "email", "first_name", "last_name"])
      .where("email_key", "=", emailKey(body.email))
      .where("email_verified", "=", 1)
      .executeTakeFirst();
    return {
      user: row ? { id: row.id, email: row.email, firstName: row.first_name, lastName: row.last_name } : null,
    };
  });
}
