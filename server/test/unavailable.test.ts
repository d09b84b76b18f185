// A store that cannot answer just now (PostgreSQL restarting or down, the
// SQLite file locked by another writer) is 503 "unavailable", which tells the
// page to try again, never 500 "internal_error"; and the service answers
// again as soon as the store does.

import SQLite from "better-sqlite3";
import { describe, expect, it } from "vitest";
import { connect, wsUrl } from "./live-client";
import { startCluster } from "./pg-cluster";
import { PG_ADMIN_URL, request, type Running, signedIn, startService } from "./service";

const UNAVAILABLE = [503, "unavailable"];

describe.skipIf(!PG_ADMIN_URL)("PostgreSQL down", () => {
  it("answers 503 to requests and closes live sockets with 1013 until the database is back", async () => {
    const cluster = await startCluster();
    let s: Running | null = null;
    try {
      s = await startService({ engine: null, pgAdminUrl: cluster.adminUrl });
      const { token } = await signedIn(s);
      cluster.stop();
      const answers = [
        await request(s, "GET", "/api/auth/me", { token }),
        await request(s, "POST", "/api/plans", { token, body: { name: "Wall" } }),
        await request(s, "POST", "/api/auth/login", { body: { email: "rhea@example.com", password: "correct horse battery" } }),
      ];
      expect(answers.map((a) => [a.status, a.body?.error?.code])).toEqual([UNAVAILABLE, UNAVAILABLE, UNAVAILABLE]);
      expect((await connect(wsUrl(s, "notifications"), token)).closedWith).toBe(1013);
      expect((await connect(wsUrl(s, "notifications"), token, "header")).refused).toBe(503);
      cluster.start();
      expect((await request(s, "GET", "/api/auth/me", { token })).status).toBe(200);
    } finally {
      await s?.close();
      cluster.destroy();
    }
  }, 60_000);
});

describe.skipIf(PG_ADMIN_URL)("the SQLite file locked by another writer", () => {
  it("answers a write 503 once the wait for the lock runs out, and takes writes again after", async () => {
    const s = await startService({ engine: null });
    try {
      const { token } = await signedIn(s);
      const other = new SQLite(s.opened.file!);
      other.exec("BEGIN IMMEDIATE");
      let locked;
      try {
        locked = await request(s, "POST", "/api/plans", { token, body: { name: "Wall" } });
      } finally {
        other.exec("ROLLBACK");
        other.close();
      }
      expect([locked.status, locked.body?.error?.code]).toEqual(UNAVAILABLE);
      expect((await request(s, "POST", "/api/plans", { token, body: { name: "Wall" } })).status).toBe(201);
    } finally {
      await s.close();
    }
  });
});
