// The service as its own process: what a crash leaves behind, and what a
// stop lets finish. The durability check reads the SQLite file itself.

import { type ChildProcess, spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import SQLite from "better-sqlite3";
import { afterEach, describe, expect, it } from "vitest";
import { READY_PREFIX } from "../src/ready";
import { createPgDatabase, PG_ADMIN_URL } from "./service";

const serverDir = path.resolve(import.meta.dirname, "..");
let dataDir = "";

afterEach(() => {
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  dataDir = "";
});

interface Child {
  process: ChildProcess;
  url: string;
  exited: Promise<number | null>;
}

function startChild(dir: string, env: Record<string, string> = {}): Promise<Child> {
  const child = spawn(process.execPath, ["--import", "tsx", "test-support/main.ts"], {
    cwd: serverDir,
    env: { ...process.env, QV_DATA_DIR: dir, QV_PORT: "0", QV_TEST_CONTROL: "1", QV_INVOKE: "/nonexistent/qv-invoke", QV_LOG_LEVEL: "warn", QV_DATABASE_URL: "", QV_SECRET_KEY: "", ...env },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const exited = new Promise<number | null>((resolve) => child.on("exit", (code) => resolve(code)));
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout!.on("data", (chunk: Buffer) => {
      out += chunk.toString();
      const line = out.split("\n").find((l) => l.startsWith(READY_PREFIX));
      if (line) resolve({ process: child, url: line.slice(READY_PREFIX.length).split(" ")[0]!, exited });
    });
    child.on("exit", (code) => reject(new Error(`the service exited with ${code} before it listened`)));
  });
}

async function json<T>(res: Response): Promise<T> {
  return ((await res.json()) as { data: T }).data;
}

async function session(url: string): Promise<string> {
  const res = await fetch(`${url}/_test/session`, { method: "POST", headers: { "content-type": "application/json" }, body: "{}" });
  return (await json<{ token: string }>(res)).token;
}

function createPlan(url: string, token: string, name: string): Promise<Response> {
  return fetch(`${url}/api/plans`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
    body: JSON.stringify({ name }),
  });
}

describe.skipIf(PG_ADMIN_URL !== null)("the service process on its SQLite file", () => {
  // Two service processes start and 200 writes run: a machine busy with other
  // builds took more than the usual minute, so the test has three.
  it("keeps every answered plan write after kill -9 during 200 concurrent writes, and the file stays sound", async () => {
    dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-durability-"));
    const first = await startChild(dataDir);
    const token = await session(first.url);
    const answered: string[] = [];
    let settled = 0;
    const killAfter = 60;
    const writes = Array.from({ length: 200 }, (_, i) =>
      createPlan(first.url, token, `plan ${i}`)
        .then(async (res) => {
          if (res.status === 201) answered.push((await json<{ id: string }>(res)).id);
        })
        .catch(() => {})
        .finally(() => {
          settled += 1;
          if (settled === killAfter) first.process.kill("SIGKILL");
        }),
    );
    await Promise.all(writes);
    await first.exited;
    expect(answered.length).toBeGreaterThanOrEqual(1);

    const second = await startChild(dataDir);
    try {
      const res = await fetch(`${second.url}/api/plans`, { headers: { authorization: `Bearer ${token}` } });
      const stored = new Set((await json<Array<{ id: string }>>(res)).map((p) => p.id));
      expect(answered.filter((id) => !stored.has(id))).toEqual([]);
    } finally {
      second.process.kill("SIGTERM");
      expect(await second.exited).toBe(0);
    }
    const db = new SQLite(path.join(dataDir, "account.sqlite"), { readonly: true });
    expect(db.pragma("integrity_check", { simple: true })).toBe("ok");
    db.close();
  }, 180_000);

  it("finishes a running request when it is told to stop, then exits", async () => {
    dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-stop-"));
    const child = await startChild(dataDir);
    const token = await session(child.url);
    await fetch(`${child.url}/_test/fault`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ path: "/api/plans", method: "POST", delayMs: 1500 }),
    });
    const running = createPlan(child.url, token, "in flight");
    await new Promise((r) => setTimeout(r, 500));
    child.process.kill("SIGTERM");
    const res = await running;
    expect(res.status).toBe(201);
    expect(await child.exited).toBe(0);
  });

  it("refuses to start from its own entry with the test control on, which only the test entry carries", async () => {
    dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-no-control-"));
    const child = spawn(process.execPath, ["--import", "tsx", "src/main.ts"], {
      cwd: serverDir,
      env: { ...process.env, QV_DATA_DIR: dataDir, QV_PORT: "0", QV_TEST_CONTROL: "1", QV_INVOKE: "/nonexistent/qv-invoke", QV_LOG_LEVEL: "warn", QV_DATABASE_URL: "", QV_SECRET_KEY: "" },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let out = "";
    let err = "";
    child.stderr!.on("data", (chunk: Buffer) => (err += chunk.toString()));
    // A service that listens instead is stopped, and the outcome says so.
    const outcome = await new Promise<string>((resolve) => {
      child.stdout!.on("data", (chunk: Buffer) => {
        out += chunk.toString();
        if (out.includes(READY_PREFIX)) {
          child.kill("SIGKILL");
          resolve("listening");
        }
      });
      child.on("exit", (code) => resolve(`exit ${code}`));
    });
    expect(outcome).toBe("exit 1");
    expect(err).toContain("The account service could not start: QV_TEST_CONTROL is on, but this entry has no test control plug-in");
  });

  it("names the port the system chose for it in the links it mails", async () => {
    dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-port-"));
    const child = await startChild(dataDir);
    try {
      const token = await session(child.url);
      const plan = await json<{ id: string }>(await createPlan(child.url, token, "wreck"));
      const invited = await fetch(`${child.url}/api/plans/${plan.id}/invites`, {
        method: "POST",
        headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
        body: JSON.stringify({ email: "ivo@example.com", role: "diver" }),
      });
      expect(invited.status).toBe(201);
      const outbox = path.join(dataDir, "outbox");
      const mail = readdirSync(outbox).map((f) => readFileSync(path.join(outbox, f), "utf8")).join("\n");
      expect(mail).toContain(`${child.url}/invites?token=`);
    } finally {
      child.process.kill("SIGTERM");
      await child.exited;
    }
  });
});

describe.skipIf(PG_ADMIN_URL === null)("the service process on PostgreSQL", () => {
  it("starts without a secret key setting when its data folder does not exist yet, and keeps the key there", async () => {
    const database = await createPgDatabase();
    dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-pg-start-"));
    const folder = path.join(dataDir, "quorvane");
    try {
      const child = await startChild(folder, { QV_DATABASE_URL: database.url });
      try {
        expect((await fetch(`${child.url}/api/health`)).status).toBe(200);
        expect((statSync(path.join(folder, "secret.key")).mode & 0o777).toString(8)).toBe("600");
      } finally {
        child.process.kill("SIGTERM");
        await child.exited;
      }
    } finally {
      await database.drop();
    }
  });
});
