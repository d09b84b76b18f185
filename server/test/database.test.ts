import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import pg from "pg";
import { sql } from "kysely";
import { describe, expect, it, vi } from "vitest";
import { openDatabase } from "../src/db/database";
import { createPgDatabase, PG_ADMIN_URL } from "./service";

describe.skipIf(!PG_ADMIN_URL)("the PostgreSQL pool", () => {
  it("outlives an idle connection the server terminates, and answers the next query on a new one", async () => {
    const created = await createPgDatabase();
    const dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-db-"));
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const opened = await openDatabase({ databaseUrl: created.url, dataDir });
    try {
      const before = await sql<{ pid: number }>`select pg_backend_pid() as pid`.execute(opened.db);
      const admin = new pg.Client({ connectionString: PG_ADMIN_URL! });
      await admin.connect();
      await admin.query("select pg_terminate_backend($1)", [before.rows[0]!.pid]);
      await admin.end();
      await vi.waitFor(() => expect(logged).toHaveBeenCalledWith(expect.stringMatching(/^\[database\] idle connection lost: /)));
      const after = await sql<{ one: number }>`select 1 as one`.execute(opened.db);
      expect(after.rows[0]!.one).toBe(1);
    } finally {
      logged.mockRestore();
      await opened.close();
      await created.drop();
      rmSync(dataDir, { recursive: true, force: true });
    }
  });
});
