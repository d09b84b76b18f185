import { describe, expect, it } from "vitest";
import { request, signedIn, useService } from "./service";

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
