// Opens the account database: PostgreSQL when a URL is configured (several
// service instances can then share it), otherwise the embedded SQLite file in
// the data folder. Both run the same migrations and the same queries.

import path from "node:path";
import SQLite from "better-sqlite3";
import { Kysely, PostgresDialect, SqliteDialect } from "kysely";
import pg from "pg";
import { ensureDataDir, ownerOnlyFile } from "../data-dir";
import { migrateToLatest } from "./migrations";
import type { Database } from "./schema";

export type Db = Kysely<Database>;

export interface OpenedDatabase {
  db: Db;
  kind: "sqlite" | "postgres";
  /** The SQLite file, when that is the store. */
  file: string | null;
  close(): Promise<void>;
}

// bigint columns hold epoch milliseconds, well inside a double's exact range.
pg.types.setTypeParser(pg.types.builtins.INT8, (text) => Number(text));

export const SQLITE_FILE_NAME = "account.sqlite";

export async function openDatabase(options: {
  databaseUrl: string | null;
  dataDir: string;
  pgPoolSize?: number;
}): Promise<OpenedDatabase> {
  if (options.databaseUrl) {
    const pool = new pg.Pool({ connectionString: options.databaseUrl, max: options.pgPoolSize ?? 10 });
    // An idle connection the server drops (a restart, an administrator) is
    // reported here and discarded by the pool; the next query opens a new one.
    // Unheard, the error would end the process.
    pool.on("error", (err) => console.error(`[database] idle connection lost: ${err.message}`));
    const db = new Kysely<Database>({ dialect: new PostgresDialect({ pool }) });
    await migrateToLatest(db as Kysely<unknown>);
    return { db, kind: "postgres", file: null, close: () => db.destroy() };
  }
  ensureDataDir(options.dataDir, "the account database");
  const file = path.join(options.dataDir, SQLITE_FILE_NAME);
  // SQLite makes its write-ahead log and shared-memory files with the mode of
  // the database file, so creating that one 0600 keeps all three private.
  ownerOnlyFile(file, true);
  for (const companion of ["-wal", "-shm"]) ownerOnlyFile(file + companion, false);
  const sqlite = new SQLite(file);
  // WAL lets readers run beside the writer; FULL syncs each commit, so a
  // write the service answered survives a crash of the process or machine.
  sqlite.pragma("journal_mode = WAL");
  sqlite.pragma("synchronous = FULL");
  sqlite.pragma("foreign_keys = ON");
  sqlite.pragma("busy_timeout = 5000");
  const db = new Kysely<Database>({ dialect: new SqliteDialect({ database: sqlite }) });
  await migrateToLatest(db as Kysely<unknown>);
  return { db, kind: "sqlite", file, close: () => db.destroy() };
}
