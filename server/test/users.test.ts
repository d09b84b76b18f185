import { describe, expect, it } from "vitest";
import { lastCode, request, type Running, signedIn, useService } from "./service";

const service = useService({ engine: null });

describe("user lookup", () => {
  it("finds a verified account by its address in any case, and nobody for an unknown or unverified one", async () => {
    const s = service.it;
    const { token } = await signedIn(s, { email: "rhea@example.com", firstName: "Rhea", lastName: "Tamsin" });
    const other = await signedIn(s, { email: "Oskar.Lind@example.com", firstName: "Oskar", lastName: "Lind" });
    // Registered but never verified: not someone a plan can be shared with.
    const registered = await request(s, "POST", "/api/auth/register", {
      body: { firstName: "Una", lastName: "Verified", email: "una@example.com", password: "long enough 1" },
    });
    expect(registered.status).toBe(201);

    const found = await request(s, "POST", "/api/users/lookup", { token, body: { email: "  oskar.lind@EXAMPLE.com " } });
    expect(found.status).toBe(200);
    expect(found.body!.data).toEqual({
      user: { id: other.user.id, email: "Oskar.Lind@example.com", firstName: "Oskar", lastName: "Lind" },
    });
    for (const email of ["nobody@example.com", "una@example.com"]) {
      const none = await request(s, "POST", "/api/users/lookup", { token, body: { email } });
      expect(none.body).toEqual({ data: { user: null } });
    }
  });

  it("asks for a session and a valid address, and limits how often one caller may ask", async () => {
    const s = service.it;
    const anonymous = await request(s, "POST", "/api/users/lookup", { body: { email: "rhea@example.com" } });
    expect([anonymous.status, anonymous.body!.error!.code]).toEqual([401, "unauthorized"]);
    const { token } = await signedIn(s);
    const bad = await request(s, "POST", "/api/users/lookup", { token, body: { email: "not-an-address" } });
    expect([bad.status, bad.body!.error!.code]).toEqual([400, "invalid_request"]);
    const extra = await request(s, "POST", "/api/users/lookup", { token, body: { email: "a@example.com", role: "diver" } });
    expect(extra.status).toBe(400);

    const statuses: number[] = [];
    for (let i = 0; i < 60; i++) {
      statuses.push((await request(s, "POST", "/api/users/lookup", { token, body: { email: `diver${i}@example.com` } })).status);
    }
    expect(new Set(statuses)).toEqual(new Set([200]));
    const refused = await request(s, "POST", "/api/users/lookup", { token, body: { email: "last@example.com" } });
    expect([refused.status, refused.body!.error!.code]).toEqual([429, "too_many_attempts"]);
    // Another caller has an allowance of their own.
    const second = await signedIn(s, { email: "second@example.com" });
    expect((await request(s, "POST", "/api/users/lookup", { token: second.token, body: { email: "rhea@example.com" } })).status).toBe(200);
  });
});

// A 1 × 1 PNG.
const PNG = Buffer.from(
  "89504e470d0a1a0a0000000d4948445200000001000000010806000000" + "1f15c4890000000d49444154789c6360000002000105" + "7c2a3fe20000000049454e44ae426082",
  "hex",
);

async function put(s: Running, path: string, bytes: Buffer, type: string, token?: string) {
  const res = await fetch(`${s.url}${path}`, {
    method: "PUT",
    headers: { "content-type": type, ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: bytes,
  });
  return { status: res.status, body: (await res.json()) as { data?: { avatarUrl: string | null }; error?: { code: string; message: string } } };
}

describe("the signed-in user's own account", () => {
  it("renames, and refuses an empty name or an unknown field", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const renamed = await request<{ firstName: string; lastName: string }>(s, "PATCH", "/api/users/me", { token, body: { firstName: " Rhea ", lastName: "Okafor" } });
    expect(renamed.status).toBe(200);
    expect(renamed.body!.data).toMatchObject({ firstName: "Rhea", lastName: "Okafor" });
    for (const body of [{ firstName: "  " }, {}, { email: "x@y.z" }, { firstName: "a".repeat(121) }]) {
      expect((await request(s, "PATCH", "/api/users/me", { token, body })).status).toBe(400);
    }
    expect((await request(s, "PATCH", "/api/users/me", { body: { firstName: "X" } })).status).toBe(401);
  });

  it("keeps a picture that is what its type says, serves it as that type to signed-in users, and removes it", async () => {
    const s = service.it;
    const { token, user } = await signedIn(s);
    const other = await signedIn(s, { email: "oskar@example.com" });

    const put1 = await put(s, "/api/users/me/avatar", PNG, "image/png", token);
    expect(put1.status).toBe(200);
    const url = put1.body.data!.avatarUrl!;
    expect(url).toMatch(new RegExp(`^/api/users/${user.id}/avatar\\?v=\\d+$`));

    const fetched = await fetch(`${s.url}${url}`, { headers: { authorization: `Bearer ${other.token}` } });
    expect([fetched.status, fetched.headers.get("content-type"), fetched.headers.get("x-content-type-options")]).toEqual([200, "image/png", "nosniff"]);
    expect(Buffer.from(await fetched.arrayBuffer()).equals(PNG)).toBe(true);
    expect((await fetch(`${s.url}${url}`)).status).toBe(401);

    // Bytes that are not the type claimed, a type that is not allowed, no session.
    const html = Buffer.from("<html><script>alert(1)</script></html>");
    expect((await put(s, "/api/users/me/avatar", html, "image/png", token)).body.error!.message).toBe(
      "Profile pictures must be a PNG, JPEG or WebP image.",
    );
    expect((await put(s, "/api/users/me/avatar", PNG, "image/svg+xml", token)).status).toBe(400);
    expect((await put(s, "/api/users/me/avatar", PNG, "image/png")).status).toBe(401);

    const removed = await request<{ avatarUrl: string | null }>(s, "DELETE", "/api/users/me/avatar", { token });
    expect(removed.body!.data!.avatarUrl).toBeNull();
    expect((await fetch(`${s.url}${url}`, { headers: { authorization: `Bearer ${token}` } })).status).toBe(404);
  });

  it("changes the address only with the password and the code sent to the new address; a change can be cancelled", async () => {
    const s = service.it;
    const { token } = await signedIn(s, { email: "rhea@example.com", password: "correct horse battery" });
    await signedIn(s, { email: "taken@example.com" });

    const wrong = await request(s, "POST", "/api/users/me/email", { token, body: { password: "nope nope", email: "new@example.com" } });
    expect([wrong.status, wrong.body!.error!.code, wrong.body!.error!.message]).toEqual([401, "unauthorized", "That password is not correct."]);
    const taken = await request(s, "POST", "/api/users/me/email", { token, body: { password: "correct horse battery", email: "TAKEN@example.com" } });
    expect([taken.status, taken.body!.error!.code]).toEqual([409, "conflict"]);

    const started = await request<{ email: string; pendingEmail: string }>(s, "POST", "/api/users/me/email", {
      token,
      body: { password: "correct horse battery", email: "new@example.com" },
    });
    expect(started.body!.data).toMatchObject({ email: "rhea@example.com", pendingEmail: "new@example.com" });
    const code = await lastCode(s, "new@example.com");
    const bad = await request(s, "POST", "/api/users/me/email/verify", { token, body: { code: code === "000000" ? "111111" : "000000" } });
    expect(bad.body!.error!.code).toBe("invalid_code");
    const done = await request<{ email: string; pendingEmail: string | null; emailVerified: boolean }>(s, "POST", "/api/users/me/email/verify", { token, body: { code } });
    expect(done.body!.data).toMatchObject({ email: "new@example.com", pendingEmail: null, emailVerified: true });
    const login = await request(s, "POST", "/api/auth/login", { body: { email: "new@example.com", password: "correct horse battery" } });
    expect(login.status).toBe(200);

    await request(s, "POST", "/api/users/me/email", { token, body: { password: "correct horse battery", email: "third@example.com" } });
    const third = await lastCode(s, "third@example.com");
    const cancelled = await request<{ pendingEmail: string | null }>(s, "DELETE", "/api/users/me/email", { token });
    expect(cancelled.body!.data!.pendingEmail).toBeNull();
    const late = await request(s, "POST", "/api/users/me/email/verify", { token, body: { code: third } });
    expect([late.status, late.body!.error!.code]).toEqual([400, "invalid_request"]);
  });

  it("takes a data request, and deletes the account with its sessions and plans", async () => {
    const s = service.it;
    const { token, user } = await signedIn(s);
    expect((await request(s, "POST", "/api/users/me/data-request", { token })).status).toBe(204);
    await s.services.db
      .insertInto("plans")
      .values({ id: "p1", owner_id: user.id, name: "Wreck", status: "draft", planned_at: null, payload: null, shared_config: "{}", created_at: 1, updated_at: 1 })
      .execute();

    expect((await request(s, "DELETE", "/api/users/me")).status).toBe(401);
    expect((await request(s, "DELETE", "/api/users/me", { token, body: { password: "correct horse battery" } })).status).toBe(204);
    expect((await request(s, "GET", "/api/auth/me", { token })).status).toBe(401);
    const left = await s.services.db.selectFrom("plans").select("id").execute();
    expect(left).toEqual([]);
  });
});
