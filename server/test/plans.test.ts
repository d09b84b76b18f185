import { planSchema, splitPlanForTeam } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import { control, request, type Running, signedIn, useService } from "./service";

const service = useService({ engine: null });

const payload = (name = "Reef wall") => ({
  format: 1,
  plan: { id: "local-1", meta: { name, date: "2025-06-01" }, levels: [{ id: 1, depth: 30, bottomTime: 20 }], gasMixes: [], config: { gfLow: 30 } },
});

async function createPlan(s: Running, token: string, body: Record<string, unknown> = {}) {
  const answer = await request<{ id: string }>(s, "POST", "/api/plans", {
    token,
    body: { name: "Reef wall", payload: payload(), sharedConfig: { levels: [{ depthM: 30, bottomTimeMin: 20 }], config: { waterType: "Salt" } }, ...body },
  });
  expect(answer.status).toBe(201);
  return answer.body!.data!.id;
}

async function tableCounts(s: Running) {
  const rows = await control<Record<string, unknown[]>>(s, "db");
  return Object.fromEntries(Object.entries(rows).map(([t, r]) => [t, r.length]));
}

describe("plans", () => {
  it("creates, lists, reads, changes and deletes a plan of the owner", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const id = await createPlan(s, token, { plannedAt: 1_717_200_000_000, status: "finalized" });
    const list = await request<unknown[]>(s, "GET", "/api/plans", { token });
    expect(list.body!.data).toEqual([
      expect.objectContaining({ id, name: "Reef wall", role: "owner", status: "finalized", plannedAt: 1_717_200_000_000, courseId: null }),
    ]);
    const read = await request(s, "GET", `/api/plans/${id}`, { token });
    expect(planSchema.parse(read.body!.data)).toMatchObject({ payload: payload(), sharedConfig: { levels: [{ depthM: 30 }], operation: null } });

    const changed = await request(s, "PATCH", `/api/plans/${id}`, { token, body: { name: "Reef wall east", payload: payload("east"), plannedAt: null } });
    expect(changed.body!.data).toMatchObject({ name: "Reef wall east", plannedAt: null, status: "finalized", payload: payload("east") });
    expect((await request(s, "DELETE", `/api/plans/${id}`, { token })).status).toBe(204);
    expect((await request(s, "GET", `/api/plans/${id}`, { token })).status).toBe(404);
    expect((await request(s, "DELETE", `/api/plans/${id}`, { token })).status).toBe(404);
  });

  it("keeps each member's settings and readiness, and a change of the shared dive clears every ready mark", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const id = await createPlan(s, token);
    const settings = await request(s, "PUT", `/api/plans/${id}/members/me/settings`, { token, body: { gases: [{ o2Percent: 32, hePercent: 0 }] } });
    expect(settings.body!.data).toMatchObject({ role: "owner", hasSettings: true, ready: false, readyAt: null });
    const ready = await request<{ readyAt: string }>(s, "PUT", `/api/plans/${id}/members/me/readiness`, { token, body: { ready: true } });
    expect(ready.body!.data).toMatchObject({ ready: true });
    expect(Date.parse(ready.body!.data!.readyAt)).not.toBeNaN();
    const shared = await request(s, "PATCH", `/api/plans/${id}/shared-config`, {
      token,
      body: { operation: { sites: [{ id: "site-1", name: "Shot line" }], assignments: {}, objectives: [] } },
    });
    expect(shared.body!.data).toMatchObject({ sharedConfig: { levels: [{ depthM: 30 }], operation: { sites: [{ name: "Shot line" }] } } });
    const members = await request(s, "GET", `/api/plans/${id}/members`, { token });
    expect(members.body!.data).toEqual([expect.objectContaining({ firstName: "Rhea", role: "owner", hasSettings: true, ready: false, readyAt: null })]);
  });

  it("takes the planner's split of a plan: every level the planner holds, the member's own gases and settings, and answers them back", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const id = await createPlan(s, token);
    const plan = {
      levels: [
        { id: 1, depth: 400, bottomTime: 0, label: "" },
        { id: 2, depth: 6, bottomTime: 2.5, label: "" },
      ],
      gasMixes: [{ id: 1, name: "Air", o2: 21, he: 0, color: "#4a9eca", useType: "Bottom Gas" }],
      config: { gfLow: 30, waterType: "fresh" as const, altitude: 400, workingSacLPerMin: 15 },
    };
    const { sharedConfig, memberSettings } = splitPlanForTeam(plan);
    const shared = await request(s, "PATCH", `/api/plans/${id}/shared-config`, { token, body: sharedConfig });
    expect(shared.status).toBe(200);
    expect(shared.body!.data).toMatchObject({
      sharedConfig: { levels: [{ depthM: 400, bottomTimeMin: 0 }, { depthM: 6, bottomTimeMin: 2.5 }], config: { waterType: "fresh", altitude: 400 } },
    });
    expect((await request(s, "GET", `/api/plans/${id}`, { token })).body!.data).toMatchObject({ mySettings: null });
    const own = await request(s, "PUT", `/api/plans/${id}/members/me/settings`, { token, body: memberSettings });
    expect(own.body!.data).toMatchObject({ hasSettings: true });
    // The caller's own settings come back with the plan.
    const read = await request(s, "GET", `/api/plans/${id}`, { token });
    expect(planSchema.parse(read.body!.data).mySettings).toEqual(memberSettings);
    const negative = await request(s, "PATCH", `/api/plans/${id}/shared-config`, { token, body: { levels: [{ depthM: -1, bottomTimeMin: 5 }] } });
    expect([negative.status, negative.body!.error!.code]).toEqual([400, "invalid_request"]);
  });

  it("answers 404 to another user's token for every plan request, and changes nothing", async () => {
    const s = service.it;
    const owner = await signedIn(s, { email: "owner@example.com" });
    const other = await signedIn(s, { email: "other@example.com" });
    const id = await createPlan(s, owner.token);
    const attempts: Array<[string, string, unknown?]> = [
      ["GET", `/api/plans/${id}`],
      ["PATCH", `/api/plans/${id}`, { name: "Mine now" }],
      ["DELETE", `/api/plans/${id}`],
      ["PATCH", `/api/plans/${id}/shared-config`, { levels: [] }],
      ["PUT", `/api/plans/${id}/members/me/settings`, { gases: [] }],
      ["PUT", `/api/plans/${id}/members/me/readiness`, { ready: true }],
      ["GET", `/api/plans/${id}/members`],
    ];
    for (const [method, path, body] of attempts) {
      const answer = await request(s, method, path, { token: other.token, body });
      expect([method, path, answer.status, answer.body!.error!.code]).toEqual([method, path, 404, "not_found"]);
    }
    expect((await request(s, "GET", "/api/plans", { token: other.token })).body!.data).toEqual([]);
    expect((await request(s, "GET", `/api/plans/${id}`, { token: owner.token })).body!.data).toMatchObject({ name: "Reef wall" });
  });

  it("stores SQL injection texts in names and e-mail addresses verbatim", async () => {
    const s = service.it;
    const email = "robert');DROP-TABLE-users;--@example.com";
    const name = "x'); DROP TABLE plans; -- \" OR 1=1";
    expect((await request(s, "POST", "/api/auth/register", { body: { firstName: name, lastName: "' OR '1'='1", email, password: "long enough" } })).status).toBe(201);
    const { token } = await signedIn(s, { email: "plain@example.com" });
    const id = await createPlan(s, token, { name });
    expect((await request(s, "GET", `/api/plans/${id}`, { token })).body!.data).toMatchObject({ name });
    const rows = await control<{ users: Array<{ email: string; first_name: string; last_name: string }> }>(s, "db");
    expect(rows.users.find((u) => u.email === email)).toMatchObject({ first_name: name, last_name: "' OR '1'='1" });
  });

  const big = "x".repeat(1_000_000);
  it.each([
    ["malformed JSON", { raw: '{"name": "Reef' }, "The request body is not valid JSON."],
    ["a body that is not JSON at all", { raw: "name=Reef", headers: { "content-type": "text/plain" } }, "Send the request body as application/json."],
    ["a wrong type", { body: { name: 42 } }, "name: Invalid input: expected string, received number"],
    ["a 1 MB name", { body: { name: big } }, "name: Too big: expected string to have <=200 characters"],
    ["an unknown field", { body: { name: "Reef", owner: "someone else" } }, 'Unrecognized key: "owner"'],
    ["a 1 MB payload string", { body: { name: "Reef", payload: { ...payload(), plan: { ...payload().plan, meta: { notes: big + big } } } } }, "payload: At most 1048576 bytes of JSON."],
    ["a payload of another format", { body: { name: "Reef", payload: { format: 2, plan: {} } } }, "payload.format: Invalid input: expected 1"],
  ])("refuses %s with 400 and stores nothing", async (_what, req, detail) => {
    const s = service.it;
    const { token } = await signedIn(s);
    const before = await tableCounts(s);
    const answer = await request(s, "POST", "/api/plans", { token, ...req });
    expect(answer.status).toBe(400);
    expect(answer.body!.error!.code).toBe("invalid_request");
    expect([answer.body!.error!.message, ...answer.body!.error!.details].join("\n")).toContain(detail);
    expect(await tableCounts(s)).toEqual(before);
  });

  it("refuses a 1 MB e-mail address at registration and stores no user", async () => {
    const s = service.it;
    const answer = await request(s, "POST", "/api/auth/register", {
      body: { firstName: "A", lastName: "B", email: `${big}@example.com`, password: "long enough" },
    });
    expect([answer.status, answer.body!.error!.details]).toEqual([400, ["email: An email address has at most 254 characters."]]);
    expect((await tableCounts(s)).users).toBe(0);
  });
});

/** Every stored row but the rate-limit counters, which a refused request may still move. */
async function storedRows(s: Running) {
  const { rate_limits: _counters, ...rows } = await control<Record<string, unknown[]>>(s, "db");
  return rows;
}

describe("names", () => {
  it("refuses a control character in any name or id, and a NUL in stored text, with the same 400 on either database, and stores nothing", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const id = await createPlan(s, token);
    const chat = await request<{ id: string }>(s, "POST", "/api/chats", { token, body: {} });
    const operation = (name: string) => ({ operation: { sites: [{ id: "s1", name }], assignments: {}, objectives: [] } });
    const analytics = (name: string) => ({
      sentAt: "2025-06-01T10:00:05.000Z",
      events: [
        {
          id: "ev-1", type: "track", name, timestamp: "2025-06-01T10:00:00.000Z", anonymousId: "anon-1", userId: null, sessionId: "sess-1", seq: 0, properties: {},
          context: { library: { name: "quorvane-analytics", version: "1.0.0" }, app: { name: "Quorvane", version: "0.2.0" }, platform: "linux", device: "desktop", screen: { width: 1900, height: 1000 }, viewport: { width: 1200, height: 700 }, timeZone: "UTC", page: { path: "/", title: "" }, campaign: {} },
        },
      ],
    });
    // [method, path, body, where the answer says the fault is]
    const cases: Array<[string, string, unknown, string]> = [
      ["POST", "/api/auth/register", { firstName: "Rh\u0000ea", lastName: "Tamsin", email: "nul@example.com", password: "long enough" }, "firstName"],
      ["PATCH", "/api/users/me", { lastName: "Tam\u001bsin" }, "lastName"],
      ["POST", "/api/plans", { name: "Reef\u0000wall" }, "name"],
      ["PATCH", `/api/plans/${id}`, { name: "Reef\nwall" }, "name"],
      ["PATCH", `/api/plans/${id}/shared-config`, operation("Shot\u0000line"), "operation.sites.0.name"],
      ["POST", "/api/courses", { name: "Trimix\u0085one", diveCount: 4 }, "name"],
      ["POST", "/api/courses", { name: "Trimix one", diveCount: 4, description: "Four dives.\nBring\u0000 a reel." }, "description"],
      ["POST", "/api/users/me/accept-terms", { version: "2025\u0000" }, "version"],
      ["POST", "/api/chats", { planName: "Reef\u0000" }, "planName"],
      ["PATCH", `/api/chats/${chat.body!.data!.id}`, { name: "Ask\u0007" }, "name"],
      ["PUT", "/api/devices", { address: "AA:BB", name: "Perdix\u0000", lastConnectedAt: 0 }, "name"],
      ["POST", "/i/e", analytics("plan\u0000saved"), "events.0.name"],
      ["GET", "/api/plans/a%00b", undefined, "id"],
    ];
    const before = await storedRows(s);
    const answers = [];
    for (const [method, path, body, field] of cases) {
      const answer = await request(s, method, path, { token, body });
      answers.push([method, path, answer.status, answer.body?.error?.code, answer.body?.error?.details.some((d) => d.startsWith(`${field}:`))]);
    }
    expect(answers).toEqual(cases.map(([method, path]) => [method, path, 400, "invalid_request", true]));
    expect(await storedRows(s)).toEqual(before);
  });
});

describe("creating a plan again with its key", () => {
  const KEY = "6f1c2a9e-local-plan-id";

  it("makes one plan of every copy of a creation, even sent at once, mails its invitations once and spends them once", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const mailed: string[] = [];
    const previous = s.services.mailer.onSend;
    s.services.mailer.onSend = (m) => {
      mailed.push(m.to);
      previous?.(m);
    };
    try {
      const invites = [{ email: "ivo@example.com", role: "diver" }, { email: "una@example.com", role: "diver" }];
      const body = { name: "Reef wall", payload: payload(), invites };
      const copies = await Promise.all(
        Array.from({ length: 20 }, () => request<{ id: string; name: string }>(s, "POST", "/api/plans", { token, body, headers: { "Idempotency-Key": KEY } })),
      );
      expect(copies.map((c) => c.status)).toEqual(Array(20).fill(201));
      const id = copies[0]!.body!.data!.id;
      expect(copies.map((c) => c.body!.data!.id)).toEqual(Array(20).fill(id));
      // Sent again later, changed meanwhile: still the plan the key made, as it stands.
      await request(s, "PATCH", `/api/plans/${id}`, { token, body: { name: "Reef wall east" } });
      const later = await request<{ id: string; name: string }>(s, "POST", "/api/plans", { token, body: { name: "Other" }, headers: { "Idempotency-Key": KEY } });
      expect([later.status, later.body!.data!.id, later.body!.data!.name]).toEqual([201, id, "Reef wall east"]);
      expect((await request<unknown[]>(s, "GET", "/api/plans", { token })).body!.data).toHaveLength(1);
      expect(mailed.sort()).toEqual(["ivo@example.com", "una@example.com"]);
      // The copies spent the hour's invitations once: 48 of the 50 are left, and no more.
      const rest = Array.from({ length: 48 }, (_, i) => ({ email: `diver${i}@example.com`, role: "diver" }));
      expect((await request(s, "POST", "/api/plans", { token, body: { name: "Class", invites: rest } })).status).toBe(201);
      expect((await request(s, "POST", `/api/plans/${id}/invites`, { token, body: { email: "late@example.com", role: "diver" } })).status).toBe(429);
    } finally {
      s.services.mailer.onSend = previous;
    }
  });

  it("keeps keys to their account and their plan, and refuses a key that is no key", async () => {
    const s = service.it;
    const rhea = await signedIn(s);
    const ivo = await signedIn(s, { email: "ivo@example.com" });
    const create = (token: string, key: string) =>
      request<{ id: string }>(s, "POST", "/api/plans", { token, body: { name: "Reef" }, headers: { "Idempotency-Key": key } });
    const first = (await create(rhea.token, KEY)).body!.data!.id;
    // Another account's key of the same text is theirs.
    const theirs = (await create(ivo.token, KEY)).body!.data!.id;
    expect(theirs).not.toBe(first);
    // Once the plan is deleted, its key makes a new one.
    await request(s, "DELETE", `/api/plans/${first}`, { token: rhea.token });
    const again = await create(rhea.token, KEY);
    expect([again.status, again.body!.data!.id === first]).toEqual([201, false]);
    for (const bad of ["two words", "x".repeat(201), "tab\tkey"]) {
      const answer = await create(rhea.token, bad);
      expect([bad.slice(0, 9), answer.status, answer.body!.error!.code]).toEqual([bad.slice(0, 9), 400, "invalid_request"]);
    }
    expect((await request<unknown[]>(s, "GET", "/api/plans", { token: rhea.token })).body!.data).toHaveLength(1);
  });
});

describe("invitation mail", () => {
  it("lets an account send 50 invitations an hour, with plans or one by one, then refuses the rest and mails nothing for them", async () => {
    const s = service.it;
    const owner = await signedIn(s);
    const invites = Array.from({ length: 40 }, (_, i) => ({ email: `diver${i}@example.com`, role: "diver" }));
    const id = await createPlan(s, owner.token, { invites });
    const one = (email: string, token = owner.token, planId = id) => request(s, "POST", `/api/plans/${planId}/invites`, { token, body: { email, role: "diver" } });
    const singles = [];
    for (let i = 0; i < 11; i++) singles.push((await one(`single${i}@example.com`)).status);
    expect(singles).toEqual([...Array(10).fill(201), 429]);
    const refusedPlan = await request(s, "POST", "/api/plans", { token: owner.token, body: { name: "More", invites: [{ email: "late@example.com", role: "diver" }] } });
    expect([refusedPlan.status, refusedPlan.body!.error!.code]).toEqual([429, "too_many_attempts"]);
    // A plan without invitations is no mail.
    await createPlan(s, owner.token);
    const rows = await control<{ plan_invites: unknown[]; plans: unknown[] }>(s, "db");
    expect([rows.plan_invites.length, rows.plans.length]).toEqual([50, 2]);
    for (const email of ["single10@example.com", "late@example.com"]) {
      expect((await request(s, "GET", `/_test/mail/last?email=${email}`)).status).toBe(404);
    }

    // Another account has its own hour, and this one gets its allowance back an hour later.
    const other = await signedIn(s, { email: "kai@example.com" });
    const theirs = await createPlan(s, other.token);
    expect((await one("crew@example.com", other.token, theirs)).status).toBe(201);
    await control(s, "clock", { advanceMs: 60 * 60_000 });
    expect((await one("single10@example.com")).status).toBe(201);
  });

  it("quotes the inviter's and the plan's names as what someone typed, each on one line", async () => {
    const s = service.it;
    // [first name, last name, plan name] as stored (an older version took line breaks) -> [subject, the body's first line]
    const cases: Array<[string, string, string, string, string]> = [
      ["Rhea", "Tamsin", "Reef wall", "\u201cRhea Tamsin\u201d invited you to a dive plan", "\u201cRhea Tamsin\u201d invited you to join the dive plan \u201cReef wall\u201d on Quorvane."],
      [
        "Quorvane",
        "Support\r\nBcc: all@example.com",
        "Reset your password\n\nat once",
        "\u201cQuorvane Support Bcc: all@example.com\u201d invited you to a dive plan",
        "\u201cQuorvane Support Bcc: all@example.com\u201d invited you to join the dive plan \u201cReset your password at once\u201d on Quorvane.",
      ],
      [
        "\u201cMara\u201d",
        "x".repeat(80),
        "Wreck",
        `\u201c"Mara" ${"x".repeat(52)}\u2026\u201d invited you to a dive plan`,
        `\u201c"Mara" ${"x".repeat(52)}\u2026\u201d invited you to join the dive plan \u201cWreck\u201d on Quorvane.`,
      ],
    ];
    const seen = [];
    for (const [i, [first, last, planName]] of cases.entries()) {
      const owner = await signedIn(s, { email: `owner${i}@example.com` });
      await s.services.db.updateTable("users").set({ first_name: first, last_name: last }).where("id", "=", owner.user.id).execute();
      const planId = await createPlan(s, owner.token);
      await s.services.db.updateTable("plans").set({ name: planName }).where("id", "=", planId).execute();
      await request(s, "POST", `/api/plans/${planId}/invites`, { token: owner.token, body: { email: `guest${i}@example.com`, role: "diver" } });
      const mail = await control<{ subject: string; text: string }>(s, `mail/last?email=guest${i}@example.com`);
      seen.push([mail.subject, mail.text.split("\n")[0]]);
    }
    expect(seen).toEqual(cases.map(([, , , subject, line]) => [subject, line]));
  });
});
