// Benchmark of the account service on loopback, with autocannon: an
// authenticated GET (the plan list) and an engine plan request (plan_dive
// through the worker pool) with 16 connections each, sign-in (the real
// password hash cost) and plan push, on SQLite and on PostgreSQL; then
// plan_dive by starting qv-invoke per call, for comparison. Each run reports
// its median and 99th-percentile latency and its requests a second, with the
// machine's cores and load. Reports only; nothing is asserted.
//
//   node --import tsx server/bench/service.ts                 SQLite
//   scripts/test-server --postgres node --import tsx bench/service.ts
//                                                              and PostgreSQL
// QV_BENCH_SECONDS (default 5) sets each run's length.

import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import autocannon from "autocannon";
import pg from "pg";
import { READY_PREFIX } from "../src/ready";

const serverDir = path.resolve(import.meta.dirname, "..");
const repoRoot = path.resolve(serverDir, "..");
const QV_INVOKE = process.env.QV_INVOKE ?? path.join(repoRoot, "build", "release", "qv-invoke");
const TRIMIX = readFileSync(path.join(repoRoot, "tests", "fixtures", "plan_trimix_two_deco.json"), "utf8");
const SECONDS = Number(process.env.QV_BENCH_SECONDS ?? 5);
const CORES = os.availableParallelism();
/** Connections of the authenticated GET and of the engine request. */
const CONNECTIONS = 16;

interface Service {
  url: string;
  output: () => string;
  stop(): Promise<void>;
}

async function startService(env: Record<string, string>): Promise<Service> {
  const child = spawn(process.execPath, ["--import", "tsx", "src/main.ts"], {
    cwd: serverDir,
    env: { ...process.env, QV_PORT: "0", QV_LOG_LEVEL: "warn", QV_INVOKE, QV_TRUST_PROXY: "1", ...env },
    stdio: ["ignore", "pipe", "inherit"],
  });
  let out = "";
  child.stdout.on("data", (c: Buffer) => (out += c.toString()));
  const exited = new Promise<void>((resolve) => child.on("exit", () => resolve()));
  for (let i = 0; i < 600 && !out.includes(READY_PREFIX); i++) await new Promise((r) => setTimeout(r, 100));
  const line = out.split("\n").find((l) => l.startsWith(READY_PREFIX));
  if (!line) throw new Error(`the service did not start:\n${out}`);
  return {
    url: line.slice(READY_PREFIX.length).split(" ")[0]!,
    output: () => out,
    async stop() {
      child.kill("SIGTERM");
      await exited;
    },
  };
}

async function call<T>(url: string, method: string, body?: unknown, token?: string): Promise<T> {
  const res = await fetch(url, {
    method,
    headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return ((await res.json()) as { data: T }).data;
}

/** Registers through the API, reading the code from the printed mail. */
async function account(service: Service): Promise<{ email: string; password: string; token: string }> {
  const email = "bench@example.com";
  const password = "a benchmark password";
  await call(`${service.url}/api/auth/register`, "POST", { firstName: "B", lastName: "M", email, password });
  let code: string | undefined;
  for (let i = 0; i < 100 && !code; i++) {
    code = /confirm your email address: (\d{6})/.exec(service.output())?.[1];
    if (!code) await new Promise((r) => setTimeout(r, 50));
  }
  const { token } = await call<{ token: string }>(`${service.url}/api/auth/verify-email`, "POST", { email, code });
  return { email, password, token };
}

type Run = autocannon.Options & { requests?: autocannon.Request[] };

interface Row {
  store: string;
  request: string;
  connections: number;
  p50: number;
  p99: number;
  rps: number;
  failed: number;
}

async function cannon(options: Run) {
  const result = await autocannon({ duration: SECONDS, ...options });
  return result;
}

let forwarded = 0;
/** Each request from its own client address (the service trusts the header here), so per-client limits stay out of the way. */
const ownClient = (req: autocannon.Request) => ({ ...req, headers: { ...req.headers, "x-forwarded-for": `10.${(++forwarded >> 16) & 255}.${(forwarded >> 8) & 255}.${forwarded & 255}` } });

async function measure(label: string, env: Record<string, string>): Promise<Row[]> {
  const dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-bench-"));
  const service = await startService({ QV_DATA_DIR: dataDir, ...env });
  try {
    const { email, password, token } = await account(service);
    const auth = { "content-type": "application/json", authorization: `Bearer ${token}` };
    const plan = await call<{ id: string }>(`${service.url}/api/plans`, "POST", { name: "Bench" }, token);
    for (let i = 0; i < 19; i++) await call(`${service.url}/api/plans`, "POST", { name: `Plan ${i}` }, token);
    const payload = JSON.stringify({
      name: "Bench",
      payload: { format: 1, plan: { id: "p", meta: { name: "Bench", notes: "x".repeat(1500) }, levels: [{ id: 1, depth: 60, bottomTime: 25 }], gasMixes: [], config: {} } },
    });

    const runs: Array<[string, number, Run]> = [
      ["GET /api/plans (20 plans)", CONNECTIONS, { url: `${service.url}/api/plans`, headers: auth }],
      ["POST /api/engine/plan_dive (trimix, two deco gases)", CONNECTIONS, { url: `${service.url}/api/engine/plan_dive`, method: "POST", headers: auth, body: TRIMIX }],
      [
        "POST /api/auth/login",
        CORES,
        { url: `${service.url}/api/auth/login`, requests: [{ method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ email, password }), setupRequest: ownClient }] },
      ],
      ["PATCH /api/plans/{id} (1.5 kB of notes)", 10, { url: `${service.url}/api/plans/${plan.id}`, method: "PATCH", headers: auth, body: payload }],
    ];
    const rows: Row[] = [];
    for (const [request, connections, options] of runs) {
      const r = await cannon({ ...options, connections });
      rows.push({
        store: label,
        request,
        connections,
        p50: r.latency.p50,
        p99: r.latency.p99,
        rps: r.requests.average,
        failed: r.non2xx + r.errors + r.timeouts,
      });
    }
    return rows;
  } finally {
    await service.stop();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

/** plan_dive by starting qv-invoke for every call, as many at once as there are cores. */
async function perCallProcess(): Promise<number> {
  let done = 0;
  const until = Date.now() + SECONDS * 1000;
  const one = () =>
    new Promise<void>((resolve, reject) => {
      const child = spawn(QV_INVOKE, ["plan_dive"], { stdio: ["pipe", "ignore", "ignore"] });
      child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`qv-invoke exited ${code}`))));
      child.stdin.end(TRIMIX);
    });
  await Promise.all(
    Array.from({ length: CORES }, async () => {
      while (Date.now() < until) {
        await one();
        done++;
      }
    }),
  );
  return done / SECONDS;
}

async function main() {
  const load = os.loadavg()[0]!;
  const rows = [...(await measure("SQLite", {}))];
  const admin = process.env.QV_TEST_PG_ADMIN_URL;
  if (admin) {
    const name = `qv_bench_${process.pid}`;
    const c = new pg.Client({ connectionString: admin });
    await c.connect();
    await c.query(`create database ${name}`);
    const url = new URL(admin);
    url.pathname = `/${name}`;
    try {
      rows.push(...(await measure("PostgreSQL", { QV_DATABASE_URL: url.toString() })));
    } finally {
      await c.query(`drop database ${name} with (force)`);
      await c.end();
    }
  }
  const spawned = await perCallProcess();
  const f = (n: number) => (n < 10 ? n.toFixed(1) : n.toFixed(0));
  console.log(`\n${CORES} cores, load average ${load.toFixed(1)} at the start and ${os.loadavg()[0]!.toFixed(1)} at the end, ${SECONDS} s per run\n`);
  console.log("| store | request | connections | p50 ms | p99 ms | requests/s | failed |");
  console.log("|---|---|---|---|---|---|---|");
  for (const r of rows) {
    console.log(`| ${r.store} | ${r.request} | ${r.connections} | ${f(r.p50)} | ${f(r.p99)} | ${f(r.rps)} | ${r.failed} |`);
  }
  console.log(`\nplan_dive starting qv-invoke per call (${CORES} at once): ${spawned.toFixed(1)}/s`);
}

main().catch((err: unknown) => {
  console.error(err);
  process.exit(1);
});
