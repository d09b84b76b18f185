// The signed-in user's own account (profile, picture, e-mail address, data
// and deletion) and other people's accounts as a signed-in user may see
// them: finding a diver by e-mail address to invite them onto a plan.

import { z } from "zod";
import { emailSchema, endpoint, idParam, nameText, sixDigitCode } from "./envelope";
import { ownerProof, userSchema } from "./auth";

/** Who an address belongs to: the name the dive team sees, never more. */
export const foundUserSchema = z.object({
  id: z.string(),
  email: z.string(),
  firstName: z.string(),
  lastName: z.string(),
});
export type FoundUser = z.infer<typeof foundUserSchema>;

/** Profile pictures: the types a picture may be uploaded as, and its largest size. */
export const AVATAR_TYPES = ["image/png", "image/jpeg", "image/webp"] as const;
export const AVATAR_MAX_BYTES = 16 * 1024 * 1024;

const profileName = nameText(120);

export const userEndpoints = {
  /** The verified account with this address, or null when there is none. */
  lookup: endpoint({
    method: "POST",
    path: "/api/users/lookup",
    auth: true,
    body: z.strictObject({ email: emailSchema }),
    answer: z.object({ user: foundUserSchema.nullable() }),
  }),
  updateProfile: endpoint({
    method: "PATCH",
    path: "/api/users/me",
    auth: true,
    body: z
      .strictObject({ firstName: profileName.optional(), lastName: profileName.optional() })
      .refine((b) => b.firstName !== undefined || b.lastName !== undefined, "Send a first or last name to change."),
    answer: userSchema,
  }),
  /** The picture's bytes, sent as they are with their image type as the content type. */
  putAvatar: endpoint({
    method: "PUT",
    path: "/api/users/me/avatar",
    auth: true,
    body: z.instanceof(Uint8Array),
    answer: userSchema,
  }),
  deleteAvatar: endpoint({ method: "DELETE", path: "/api/users/me/avatar", auth: true, answer: userSchema }),
  /**
   * A user's picture: the image bytes, not an envelope (the `avatarUrl` of a
   * user record points here). Read with the bearer token as a blob.
   */
  avatar: endpoint({
    method: "GET",
    path: "/api/users/:userId/avatar",
    auth: true,
    params: z.object({ userId: idParam }),
    answer: null,
  }),
  /** Starts a change of address: a code goes to the new address. */
  startEmailChange: endpoint({
    method: "POST",
    path: "/api/users/me/email",
    auth: true,
    body: z.strictObject({ ...ownerProof, email: emailSchema }),
    answer: userSchema,
  }),
  confirmEmailChange: endpoint({
    method: "POST",
    path: "/api/users/me/email/verify",
    auth: true,
    body: z.strictObject({ code: sixDigitCode }),
    answer: userSchema,
  }),
  cancelEmailChange: endpoint({ method: "DELETE", path: "/api/users/me/email", auth: true, answer: userSchema }),
  /** A copy of everything the account holds, sent to its address. */
  dataRequest: endpoint({ method: "POST", path: "/api/users/me/data-request", auth: true, answer: null }),
  /** Deletes the account with everything it holds; the password (and second factor) confirm it. */
  deleteAccount: endpoint({
    method: "DELETE",
    path: "/api/users/me",
    auth: true,
    body: z.strictObject(ownerProof),
    answer: null,
  }),
} as const;
