// Attempt limits under bursts of parallel requests: every check of a code or
// password is counted in the statement that lets it through, so however many
// arrive at once, no more are checked than the limit allows.

import { describe, expect, it } from "vitest";
import { setPasswordCost, STRONG_COST, TEST_COST } from "../src/auth/crypto";
import { control, lastCode, request, type Running, signedIn, useService } from "./service";

// Behind a proxy, so each request can come from an address of its own, as an
// attacker's would: the per-client limits then do not hold the burst back.
const service = useService({ engine: null, settings: { trustProxy: true } });
const from = (i: number) => ({ "x-forwarded-for": `127.0.${Math.floor(i / 200)}.${(i % 200) + 2}` });

const PASSWORD = "correct horse battery";

/** Sends all at once; answers how many answers had each "status code" pair. */
async function burst(calls: Array<() => Promise<{ status: number; body: { error?: { code: string } } | null }>>) {
  const answers = await Promise.all(calls.map((call) => call()));
  const tally: Record<string, number> = {};
  for (const a of answers) {
    const key = `${a.status} ${a.body?.error?.code ?? "ok"}`;
    tally[key] = (tally[key] ?? 0) + 1;
  }
  return tally;
}

const times = <T,>(n: number, make: (i: number) => T): T[] => Array.from({ length: n }, (_, i) => make(i));

/** A code that is not `right`. */
const wrongFor = (right: string, i = 0) => String((Number(right) + 1 + i) % 1_000_000).padStart(6, "0");

async function withAuthenticator(s: Running, email = "rhea@example.com") {
  const { token } = await signedIn(s, { email });
  await request(s, "POST", "/api/auth/2fa/totp/setup", { token });
  const code = (await control<{ code: string }>(s, `totp?email=${email}`)).code;
  expect((await request(s, "POST", "/api/auth/2fa/totp/confirm", { token, body: { code, password: PASSWORD } })).status).toBe(200);
  // The code that confirmed the authenticator is spent; the next step's is not.
  await control(s, "clock", { advanceMs: 30_000 });
  return token;
}

async function challenge(s: Running, email = "rhea@example.com"): Promise<string> {
  const answer = await request<{ challengeToken: string }>(s, "POST", "/api/auth/login", { body: { email, password: PASSWORD } });
  expect(answer.status).toBe(200);
  return answer.body!.data!.challengeToken;
}

describe("codes under a burst of parallel guesses", () => {
  it("checks 5 of 40 parallel wrong reset codes from 40 addresses, then refuses even the right one", async () => {
    const s = service.it;
    await signedIn(s);
    await request(s, "POST", "/api/auth/password-reset/request", { body: { email: "rhea@example.com" } });
    const right = await lastCode(s, "rhea@example.com");
    const tally = await burst(
      times(40, (i) => () =>
        request(s, "POST", "/api/auth/password-reset/confirm", {
          body: { email: "rhea@example.com", code: wrongFor(right, i), newPassword: "another password" },
          headers: from(i),
        }),
      ),
    );
    expect(tally).toEqual({ "400 invalid_code": 5, "400 too_many_attempts": 35 });
    const late = await request(s, "POST", "/api/auth/password-reset/confirm", {
      body: { email: "rhea@example.com", code: right, newPassword: "another password" },
    });
    expect(late.body!.error!.code).toBe("too_many_attempts");
  });

  it("checks 5 of 40 parallel wrong authenticator codes on one sign-in", async () => {
    const s = service.it;
    await withAuthenticator(s);
    const token = await challenge(s);
    const right = (await control<{ code: string }>(s, "totp?email=rhea@example.com")).code;
    const tally = await burst(
      times(40, (i) => () =>
        request(s, "POST", "/api/auth/2fa/verify", { body: { challengeToken: token, method: "totp", code: wrongFor(right, i * 3) }, headers: from(i) }),
      ),
    );
    expect(tally).toEqual({ "400 invalid_code": 5, "429 too_many_attempts": 35 });
  });

  it("opens one session for one authenticator code sent to 40 sign-ins at once", async () => {
    const s = service.it;
    await withAuthenticator(s);
    const challenges: string[] = [];
    for (let i = 0; i < 40; i++) challenges.push(await challenge(s));
    const code = (await control<{ code: string }>(s, "totp?email=rhea@example.com")).code;
    const tally = await burst(
      challenges.map((challengeToken, i) => () => request(s, "POST", "/api/auth/2fa/verify", { body: { challengeToken, method: "totp", code }, headers: from(i) })),
    );
    // A code that was already used is a wrong code: it counts against the
    // account's day of wrong codes, so the rest of the burst is not checked.
    expect(tally["200 ok"]).toBe(1);
    expect(tally["400 invalid_code"]).toBeLessThanOrEqual(10);
    expect((tally["400 invalid_code"] ?? 0) + (tally["429 too_many_attempts"] ?? 0)).toBe(39);
  });
});

describe("wrong second-factor codes of one account", () => {
  it("are counted across addresses, sessions and challenges: 10 a day, then none is checked and the diver is mailed", async () => {
    const s = service.it;
    const token = await withAuthenticator(s);
    const subjects: string[] = [];
    const previous = s.services.mailer.onSend;
    s.services.mailer.onSend = (m) => {
      if (m.to === "rhea@example.com") subjects.push(m.subject);
      previous?.(m);
    };
    try {
      const right = (await control<{ code: string }>(s, "totp?email=rhea@example.com")).code;
      const challenges: string[] = [];
      for (let i = 0; i < 20; i++) challenges.push(await challenge(s));
      // Sign-ins from 20 addresses and a signed-in change from 20 more, at once.
      const tally = await burst([
        ...challenges.map((challengeToken, i) => () =>
          request(s, "POST", "/api/auth/2fa/verify", { body: { challengeToken, method: "totp", code: wrongFor(right, i) }, headers: from(i) }),
        ),
        ...times(20, (i) => () =>
          request(s, "POST", "/api/auth/2fa/disable", {
            token,
            body: { method: "totp", password: PASSWORD, secondFactor: { method: i % 2 ? "totp" : "recovery", code: wrongFor(right, 20 + i) } },
            headers: from(100 + i),
          }),
        ),
      ]);
      expect(tally).toEqual({ "400 invalid_code": 10, "429 too_many_attempts": 30 });
      expect(subjects.filter((t) => t === "Too many wrong sign-in codes for your Quorvane account")).toHaveLength(1);

      // The right code waits too, at sign-in, until the day is over.
      const fresh = await challenge(s);
      const late = await request(s, "POST", "/api/auth/2fa/verify", { body: { challengeToken: fresh, method: "totp", code: right } });
      expect([late.status, late.body!.error!.code]).toEqual([429, "too_many_attempts"]);
      await control(s, "clock", { advanceMs: 24 * 60 * 60_000 });
      const code = (await control<{ code: string }>(s, "totp?email=rhea@example.com")).code;
      const next = await request(s, "POST", "/api/auth/2fa/verify", { body: { challengeToken: await challenge(s), method: "totp", code } });
      expect(next.status).toBe(200);
    } finally {
      s.services.mailer.onSend = previous;
    }
  });
});

describe("wrong second-factor codes at a password reset", () => {
  const resetWith = async (s: Running, code: string, secondFactor: { method: "totp" | "recovery"; code: string }) =>
    request<{ token: string }>(s, "POST", "/api/auth/password-reset/confirm", {
      body: { email: "rhea@example.com", code, newPassword: "another password", secondFactor },
    });
  const mailedResetCode = async (s: Running) => {
    expect((await request(s, "POST", "/api/auth/password-reset/request", { body: { email: "rhea@example.com" } })).status).toBe(204);
    return lastCode(s, "rhea@example.com");
  };

  it("are not those of sign-in: a thief who knows the password and spends sign-in's 10 does not stop the diver's reset", async () => {
    const s = service.it;
    await withAuthenticator(s);
    const right = (await control<{ code: string }>(s, "totp?email=rhea@example.com")).code;
    const tally = await burst(
      times(10, (i) => async () =>
        request(s, "POST", "/api/auth/2fa/verify", { body: { challengeToken: await challenge(s), method: "totp", code: wrongFor(right, i) }, headers: from(i) }),
      ),
    );
    expect(tally).toEqual({ "400 invalid_code": 10 });
    const late = await request(s, "POST", "/api/auth/2fa/verify", { body: { challengeToken: await challenge(s), method: "totp", code: right } });
    expect(late.status).toBe(429);

    const reset = await resetWith(s, await mailedResetCode(s), { method: "totp", code: right });
    expect([reset.status, typeof reset.body!.data!.token]).toEqual([200, "string"]);
  });

  it("have an allowance of their own: 10 a day, then even the right code is refused and the diver is mailed; sign-in's is left whole", async () => {
    const s = service.it;
    await withAuthenticator(s);
    const subjects: string[] = [];
    const previous = s.services.mailer.onSend;
    s.services.mailer.onSend = (m) => {
      if (m.to === "rhea@example.com") subjects.push(m.subject);
      previous?.(m);
    };
    try {
      const right = (await control<{ code: string }>(s, "totp?email=rhea@example.com")).code;
      // A mailed code takes 5 tries, and a wrong second-factor code keeps its try: two codes for 10.
      const statuses: number[] = [];
      for (let round = 0; round < 2; round++) {
        const code = await mailedResetCode(s);
        for (let i = 0; i < 5; i++) statuses.push((await resetWith(s, code, { method: i % 2 ? "recovery" : "totp", code: i % 2 ? "aaaaa-aaaaa" : wrongFor(right, round * 5 + i) })).status);
      }
      expect(statuses).toEqual(times(10, () => 400));
      expect(subjects.filter((t) => t === "Too many wrong sign-in codes for your Quorvane account")).toHaveLength(1);

      const refused = await resetWith(s, await mailedResetCode(s), { method: "totp", code: right });
      expect([refused.status, refused.body!.error!.code]).toEqual([429, "too_many_attempts"]);
      expect(refused.body!.error!.message).toMatch(/today.*try again tomorrow/);

      // Sign-in still checks the right code.
      const signIn = await request(s, "POST", "/api/auth/2fa/verify", { body: { challengeToken: await challenge(s), method: "totp", code: right } });
      expect(signIn.status).toBe(200);
    } finally {
      s.services.mailer.onSend = previous;
    }
  });
});

describe("wrong passwords under a burst", () => {
  it("answers 20 of 60 parallel wrong sign-ins 401 and the rest 429", async () => {
    const s = service.it;
    await signedIn(s);
    const tally = await burst(
      times(60, (i) => () => request(s, "POST", "/api/auth/login", { body: { email: "rhea@example.com", password: `wrong ${i}` }, headers: from(i) })),
    );
    expect(tally).toEqual({ "401 unauthorized": 20, "429 too_many_attempts": 40 });
  });

  // Some forty hashes at the real cost: seconds on a quiet machine, more than
  // a minute on two cores shared with the sanitizer build's compiler.
  it("counts only what failed: a burst of right passwords leaves the allowance whole", { timeout: 300_000 }, async () => {
    const s = service.it;
    // At the real cost every hash of the burst is still running when the last one is counted.
    setPasswordCost(STRONG_COST);
    let tally;
    try {
      await signedIn(s);
      tally = await burst(
        times(40, (i) => () => request(s, "POST", "/api/auth/login", { body: { email: "rhea@example.com", password: PASSWORD }, headers: from(i) })),
      );
    } finally {
      setPasswordCost(TEST_COST);
    }
    // At most 20 are checked at once; the others wait their turn (429) and are not counted.
    expect(tally!["401 unauthorized"]).toBeUndefined();
    expect(tally!["200 ok"]).toBeGreaterThanOrEqual(20);
    expect((await request(s, "POST", "/api/auth/login", { body: { email: "rhea@example.com", password: PASSWORD } })).status).toBe(200);
    // Every one of the 20 wrong passwords is still there to be tried.
    const wrong = await burst(
      times(21, (i) => () => request(s, "POST", "/api/auth/login", { body: { email: "rhea@example.com", password: `wrong ${i}` }, headers: from(i) })),
    );
    expect(wrong).toEqual({ "401 unauthorized": 20, "429 too_many_attempts": 1 });
  });

  it("counts a stolen session's password guesses with sign-in's, on every step that asks for the password", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const guesses = [
      (i: number) => request(s, "PUT", "/api/users/me/password", { token, body: { currentPassword: `guess ${i}`, newPassword: "taken over 1" } }),
      (i: number) => request(s, "POST", "/api/auth/2fa/disable", { token, body: { method: "totp", password: `guess ${i}` } }),
      (i: number) => request(s, "POST", "/api/users/me/email", { token, body: { password: `guess ${i}`, email: `thief${i}@example.com` } }),
      (i: number) => request(s, "DELETE", "/api/users/me", { token, body: { password: `guess ${i}` } }),
    ];
    const tally = await burst(times(48, (i) => () => guesses[i % guesses.length]!(i)));
    expect(tally).toEqual({ "401 unauthorized": 20, "429 too_many_attempts": 28 });
    // The owner's own sign-in now waits too: the guesses used the address's allowance.
    const owner = await request(s, "POST", "/api/auth/login", { body: { email: "rhea@example.com", password: PASSWORD } });
    expect([owner.status, owner.body!.error!.code]).toEqual([429, "too_many_attempts"]);
  });
});
