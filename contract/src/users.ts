// Other people's accounts as a signed-in user may see them: finding a diver
// by e-mail address to invite them onto a plan.

import { z } from "zod";
import { emailSchema, endpoint } from "./envelope";

/** Who an address belongs to: the name the dive team sees, never more. */
export const foundUserSchema = z.object({
  id: z.string(),
  email: z.string(),
  firstName: z.string(),
  lastName: z.string(),
});
export type FoundUser = z.infer<typeof foundUserSchema>;

export const userEndpoints = {
  /** The verified account with this address, or null when there is none. */
  lookup: endpoint({
    method: "POST",
    path: "/api/users/lookup",
    auth: true,
    body: z.strictObject({ email: emailSchema }),
    answer: z.object({ user: foundUserSchema.nullable() }),
  }),
} as const;
