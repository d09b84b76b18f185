// Starts the real service for a test file: in this process (so tests can
// reach its parts) on a temporary data folder, with the embedded SQLite file
// or, when QV_TEST_PG_ADMIN_URL is set, a fresh PostgreSQL database.

import { randomBytes } from "node:crypto";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { FastifyInstance } from "fastify";
import pg from "pg";
import { Writable } from "node:stream";
import { afterAll, beforeAll, beforeEach } from "vitest";
import { buildApp, loggerOptions } from "../src/app";
import { Keyring } from "../src/auth/crypto";
import { Clock } from "../src/clock";
import type { Services } from "../src/context";
import { type OpenedDatabase, openDatabase } from "../src/db/database";
import { EnginePool } from "../src/engine/pool";
import { type LiveBus, localBus, postgresBus } from "../src/live/bus";
import { createMailer } from "../src/mail";
import { RateLimiter } from "../src/rate-limit";
import { loadSettings, type Settings } from "../src/settings";
import { registerTestControl } from "../test-support/test-control";

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
export const QV_INVOKE = process.env.QV_INVOKE ?? path.join(repoRoot, "build", "release", "qv-invoke");
export const hasEngine = existsSync(QV_INVOKE);
export const PG_ADMIN_URL = process.env.QV_TEST_PG_ADMIN_URL ?? null;

/** A database of its own in the test cluster (or another); dropped by the returned function. */
export async function createPgDatabase(adminUrl: string = PG_ADMIN_URL!): Promise<{ url: string; drop: () => Promise<void> }> {
  const name = `qv_test_${randomBytes(6).toString("hex")}`;
  const admin = new pg.Client({ connectionString: adminUrl });
  await admin.connect();
  await admin.query(`create database ${name}`);
  await admin.end();
  const url = new URL(adminUrl);
  url.pathname = `/${name}`;
  return {
    url: url.toString(),
    drop: async () => {
      const c = new pg.Client({ connectionString: adminUrl });
      await c.connect();
      await c.query(`drop database if exists ${name} with (force)`);
      await c.end();
    },
  };
}

export interface Running {
  url: string;
  app: FastifyInstance;
  services: Services;
  opened: OpenedDatabase;
  pool: EnginePool | null;
  logs: string[];
  dataDir: string;
  close(): Promise<void>;
}

export interface StartOptions {
  engine?: { command: string; args?: string[]; size?: number; timeoutMs?: number } | null;
  settings?: Partial<Settings>;
  /** Share the PostgreSQL database of another running service (a second instance). */
  sameDatabaseAs?: Running;
  /** A database in this PostgreSQL cluster instead of the suite's. */
  pgAdminUrl?: string;
}

export async function startService(options: StartOptions = {}): Promise<Running> {
  const dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-service-"));
  const shared = options.sameDatabaseAs?.services.settings.databaseUrl ?? null;
  const adminUrl = options.pgAdminUrl ?? PG_ADMIN_URL;
  const pgDb = adminUrl && !shared ? await createPgDatabase(adminUrl) : null;
  const settings: Settings = {
    ...loadSettings({ HOME: dataDir }),
    dataDir,
    databaseUrl: shared ?? pgDb?.url ?? null,
    testControl: true,
    port: 0,
    ...options.settings,
  };
  const opened = await openDatabase(settings);
  const logs: string[] = [];
  const clock = new Clock();
  const live: LiveBus = settings.databaseUrl ? await postgresBus(settings.databaseUrl, () => {}) : localBus();
  const mailOut = new Writable({ write: (_c, _e, done) => done() });
  const services: Services = {
    settings,
    db: opened.db,
    clock,
    keyring: Keyring.load(settings.secretKey, dataDir),
    limiter: new RateLimiter(opened.db, clock),
    mailer: createMailer(settings, mailOut),
    live,
  };
  const engine = options.engine === undefined ? (hasEngine ? { command: QV_INVOKE } : null) : options.engine;
  const pool = engine
    ? new EnginePool({ command: engine.command, args: engine.args, size: engine.size ?? 2, timeoutMs: engine.timeoutMs ?? 60_000 })
    : null;
  const stream = new Writable({
    write(chunk, _enc, done) {
      logs.push(String(chunk));
      done();
    },
  });
  const app = await buildApp({
    services,
    pool,
    logger: { ...(loggerOptions("info") as object), stream } as never,
    testControl: registerTestControl,
  });
  const url = await app.listen({ host: "127.0.0.1", port: 0 });
  return {
    url,
    app,
    services,
    opened,
    pool,
    logs,
    dataDir,
    async close() {
      await app.close();
      pool?.close();
      await live.close();
      await opened.close();
      await pgDb?.drop();
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** One service per test file, reset before each test. */
export function useService(options: StartOptions = {}) {
  let running: Running;
  beforeAll(async () => {
    running = await startService(options);
  });
  afterAll(async () => {
    await running?.close();
  });
  beforeEach(async () => {
    await control(running, "reset");
  });
  return {
    get it(): Running {
      return running;
    },
  };
}

export interface Answer<T = unknown> {
  status: number;
  body: { data?: T; error?: { code: string; message: string; details: string[] } } | null;
  text: string;
}

export async function request<T = unknown>(
  service: Running,
  method: string,
  pathname: string,
  options: { body?: unknown; raw?: string; token?: string; headers?: Record<string, string> } = {},
): Promise<Answer<T>> {
  const headers: Record<string, string> = { ...(options.headers ?? {}) };
  let body: string | undefined;
  if (options.raw !== undefined) {
    body = options.raw;
    headers["content-type"] ??= "application/json";
  } else if (options.body !== undefined) {
    body = JSON.stringify(options.body);
    headers["content-type"] = "application/json";
  }
  if (options.token) headers.authorization = `Bearer ${options.token}`;
  const res = await fetch(`${service.url}${pathname}`, { method, headers, body });
  const text = await res.text();
  let parsed: Answer<T>["body"] = null;
  try {
    parsed = text ? JSON.parse(text) : null;
  } catch {
    parsed = null;
  }
  return { status: res.status, body: parsed, text };
}

export async function control<T = unknown>(service: Running, name: string, body?: unknown, method = body === undefined && name !== "reset" ? "GET" : "POST"): Promise<T> {
  const answer = await request<T>(service, method, `/_test/${name}`, method === "POST" ? { body: body ?? {} } : {});
  if (answer.status !== 200) throw new Error(`control ${name}: ${answer.text}`);
  return answer.body!.data as T;
}

/** A verified, signed-in user made through the test control plug-in. */
export async function signedIn(service: Running, fields: Record<string, unknown> = {}) {
  return control<{ token: string; user: { id: string; email: string } }>(service, "session", fields);
}

export async function lastCode(service: Running, email: string): Promise<string> {
  const mail = await control<{ code: string }>(service, `mail/last?email=${encodeURIComponent(email)}`);
  return mail.code;
}
