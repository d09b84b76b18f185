// The signed-in user's own account: profile name, picture, a change of
// e-mail address confirmed by a code sent to the new address, a request for
// a copy of the account's data, and deleting the account. Every endpoint
// acts on the caller's own account only; the picture is the one thing others
// may read (a signed-in diver sees the pictures of the people on a plan).
//
// Also: finding another diver by e-mail address to invite them onto a plan.
// Only verified accounts are found, and the answer carries the name and
// address the dive team would see anyway. Each caller may ask a limited
// number of times, so the endpoint cannot be used to sweep a list of
// addresses for accounts.

import { randomUUID } from "node:crypto";
import { AVATAR_MAX_BYTES, AVATAR_TYPES, userEndpoints } from "@quorvane/contract";
import type { FastifyInstance } from "fastify";
import { checkCode, consumeCode, emailKey, findUserByEmail, releaseCodeTry, sendCode, userRecordById } from "../auth/accounts";
import { changeMails, confirmOwner, mailAccountChange } from "../auth/confirm";
import { limits } from "../auth/limits";
import { MINUTE } from "../clock";
import type { Services } from "../context";
import { ApiError, type Authenticate, makeRoute, notFound } from "../http";
import { planAccessEnded, sessionsEnded } from "../live/bus";
import type { Limit } from "../rate-limit";

export const lookupLimit: Limit = { name: "user-lookup", max: 60, windowMs: 15 * MINUTE };
export const dataRequestLimit: Limit = { name: "data-request", max: 3, windowMs: 24 * 60 * MINUTE };

const TOO_MANY_CODES = "Too many codes were asked for. Wait a few minutes, then try again.";

/** Whether the bytes start the way an image of the type must. */
function looksLike(type: string, bytes: Uint8Array): boolean {
  const starts = (...b: number[]) => b.every((v, i) => bytes[i] === v);
  const ascii = (at: number, text: string) => [...text].every((c, i) => bytes[at + i] === c.charCodeAt(0));
  switch (type) {
    case "image/png":
      return starts(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a);
    case "image/jpeg":
      return starts(0xff, 0xd8, 0xff);
    case "image/webp":
      return ascii(0, "RIFF") && ascii(8, "WEBP");
    default:
      return false;
  }
}

export function registerUserRoutes(app: FastifyInstance, s: Services, authenticate: Authenticate): void {
  void app.register(async (scope) => {
    // Pictures arrive as their bytes; the type must be one of the three.
    scope.addContentTypeParser([...AVATAR_TYPES], { parseAs: "buffer", bodyLimit: AVATAR_MAX_BYTES }, (_req, body, done) =>
      done(null, body),
    );
    const route = makeRoute(scope, authenticate);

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

    route(userEndpoints.updateProfile, async ({ caller, body }) => {
      await s.db
        .updateTable("users")
        .set({
          ...(body.firstName !== undefined ? { first_name: body.firstName } : {}),
          ...(body.lastName !== undefined ? { last_name: body.lastName } : {}),
          updated_at: s.clock.now(),
        })
        .where("id", "=", caller.user.id)
        .execute();
      return userRecordById(s, caller.user.id);
    });

    route(
      userEndpoints.putAvatar,
      async ({ caller, body, request }) => {
        const type = (request.headers["content-type"] ?? "").split(";")[0]!.trim().toLowerCase();
        if (!looksLike(type, body)) {
          throw new ApiError(400, "invalid_request", "Profile pictures must be a PNG, JPEG or WebP image.");
        }
        const now = s.clock.now();
        const data = Buffer.from(body.buffer, body.byteOffset, body.byteLength).toString("base64");
        await s.db.transaction().execute(async (trx) => {
          await trx
            .insertInto("avatars")
            .values({ user_id: caller.user.id, content_type: type, data, updated_at: now })
            .onConflict((oc) => oc.column("user_id").doUpdateSet({ content_type: type, data, updated_at: now }))
            .execute();
          await trx.updateTable("users").set({ avatar_version: now, updated_at: now }).where("id", "=", caller.user.id).execute();
        });
        return userRecordById(s, caller.user.id);
      },
      { bodyLimit: AVATAR_MAX_BYTES },
    );

    route(userEndpoints.deleteAvatar, async ({ caller }) => {
      await s.db.transaction().execute(async (trx) => {
        await trx.deleteFrom("avatars").where("user_id", "=", caller.user.id).execute();
        await trx.updateTable("users").set({ avatar_version: null, updated_at: s.clock.now() }).where("id", "=", caller.user.id).execute();
      });
      return userRecordById(s, caller.user.id);
    });

    route(userEndpoints.avatar, async ({ params, reply }) => {
      const row = await s.db.selectFrom("avatars").selectAll().where("user_id", "=", params.userId).executeTakeFirst();
      if (!row) throw notFound("That picture");
      // Served only as the image type it was checked to be, never sniffed as anything else.
      reply
        .code(200)
        .header("Content-Type", row.content_type)
        .header("X-Content-Type-Options", "nosniff")
        .header("Cache-Control", "private, max-age=86400")
        .send(Buffer.from(row.data, "base64"));
    });

    route(userEndpoints.startEmailChange, async ({ caller, body, request }) => {
      const user = caller.user;
      await confirmOwner(s, caller, body, request, "That password is not correct.");
      if (emailKey(body.email) === user.email_key) {
        throw new ApiError(400, "invalid_request", "That is already your sign-in address.");
      }
      if (await findUserByEmail(s, body.email)) {
        throw new ApiError(409, "conflict", "Another account already uses that address.");
      }
      await s.limiter.take(limits.codeSendsPerAddress, `change:${user.id}`, TOO_MANY_CODES);
      await s.db
        .updateTable("users")
        .set({ pending_email: body.email, updated_at: s.clock.now() })
        .where("id", "=", user.id)
        .execute();
      await sendCode(s, user, "email-change", body.email);
      return userRecordById(s, user.id);
    });

    route(userEndpoints.confirmEmailChange, async ({ caller, body, request }) => {
      const user = caller.user;
      const next = user.pending_email;
      if (next === null) throw new ApiError(400, "invalid_request", "Start the change of address again.");
      const codeId = await checkCode(s, user.id, "email-change", body.code);
      if (await findUserByEmail(s, next)) {
        await releaseCodeTry(s, codeId);
        throw new ApiError(409, "conflict", "Another account already uses that address.");
      }
      if (!(await consumeCode(s, codeId))) throw new ApiError(400, "invalid_code", "That code didn't match.");
      await s.db
        .updateTable("users")
        .set({ email: next, email_key: emailKey(next), email_verified: 1, pending_email: null, updated_at: s.clock.now() })
        .where("id", "=", user.id)
        .execute();
      // The old address hears of it: it is the one a thief would want to shut out.
      await mailAccountChange(s, request, user.email, changeMails.email(next));
      return userRecordById(s, user.id);
    });

    route(userEndpoints.cancelEmailChange, async ({ caller }) => {
      await s.db.transaction().execute(async (trx) => {
        await trx.deleteFrom("codes").where("user_id", "=", caller.user.id).where("purpose", "=", "email-change").execute();
        await trx.updateTable("users").set({ pending_email: null, updated_at: s.clock.now() }).where("id", "=", caller.user.id).execute();
      });
      return userRecordById(s, caller.user.id);
    });

    route(userEndpoints.dataRequest, async ({ caller }) => {
      await s.limiter.take(dataRequestLimit, `user:${caller.user.id}`, "You asked for your data a few times today already. Try again tomorrow.");
      await s.db.insertInto("data_requests").values({ id: randomUUID(), user_id: caller.user.id, created_at: s.clock.now() }).execute();
      await s.mailer.send({
        to: caller.user.email,
        subject: "Your Quorvane data request",
        text: "We received your request for a copy of the data on your Quorvane account. We will send it to this address.",
      });
    });

    route(userEndpoints.deleteAccount, async ({ caller, body, request }) => {
      await confirmOwner(s, caller, body, request, "That password is not correct.");
      const userId = caller.user.id;
      const sessions = await s.db.selectFrom("sessions").select("id").where("user_id", "=", userId).execute();
      const owned = await s.db.selectFrom("plans").select("id").where("owner_id", "=", userId).execute();
      // Plans, dives, reviews, sessions and everything else the account
      // holds go with it (their rows reference the user with ON DELETE CASCADE).
      await s.db.deleteFrom("users").where("id", "=", userId).execute();
      sessionsEnded(s.live, sessions.map((r) => r.id));
      for (const plan of owned) planAccessEnded(s.live, plan.id, null);
      await mailAccountChange(s, request, caller.user.email, changeMails.deleted());
    });
  });
}
