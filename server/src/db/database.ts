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

// Why a query failed because the store cannot be reached just now, rather
// than because of the query: the connection was refused, lost or timed out,
// PostgreSQL is starting, stopping or out of connections (SQLSTATE classes
// 08 and 53, and 57P01 to 57P03), or the SQLite file stayed locked by another
// writer past the busy timeout. Such a request may simply be tried again.
const NETWORK_CODES = new Set(["ECONNREFUSED", "ECONNRESET", "EPIPE", "ETIMEDOUT", "EHOSTUNREACH", "ENETUNREACH", "ENOTFOUND", "EAI_AGAIN"]);
const UNREACHABLE_MESSAGES = /^(Connection terminated|timeout exceeded when trying to connect|Client has encountered a connection error)/;

export function isStoreUnavailable(err: unknown): boolean {
  if (!(err instanceof Error)) return false;
  const code = (err as { code?: unknown }).code;
  if (typeof code === "string") {
    if (NETWORK_CODES.has(code) || code === "SQLITE_BUSY" || code === "SQLITE_LOCKED") return true;
    if (/^(08|53)[0-9A-Z]{3}$/.test(code) || /^57P0[1-3]$/.test(code)) return true;
  }
  if (UNREACHABLE_MESSAGES.test(err.message)) return true;
  // A pool's connection attempt can fail with the attempts of every address it tried.
  return err instanceof AggregateError && err.errors.some(isStoreUnavailable);
}
