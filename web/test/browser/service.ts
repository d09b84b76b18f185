// Starts the account service (server/) as its own process for a browser test
// worker: its embedded SQLite store in a temporary folder, its test control
// plug-in on, the built front end served at "/" and the engine pool on the
// qv-invoke of the optimised build (QV_INVOKE).

import { type ChildProcess, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

export const READY_PREFIX = "Quorvane account service listening on ";

export interface Service {
  url: string;
  /** POST (with a body) or GET (without) to /_test/{name}; answers its data. */
  control<T = unknown>(name: string, body?: unknown): Promise<T>;
  close(): Promise<void>;
}

export async function startService(options: { repoRoot: string; staticDir: string; mounts?: Record<string, string> }): Promise<Service> {
  const dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-web-service-"));
  const mounts = Object.entries(options.mounts ?? {}).map(([prefix, dir]) => `${prefix}=${dir}`);
  const child: ChildProcess = spawn(process.execPath, ["--import", "tsx", "test-support/main.ts"], {
    cwd: path.join(options.repoRoot, "server"),
    env: {
      ...process.env,
      QV_DATA_DIR: dataDir,
      QV_PORT: "0",
      QV_TEST_CONTROL: "1",
      QV_STATIC_DIR: options.staticDir,
      QV_TEST_MOUNTS: mounts.join(","),
      QV_ENGINE_WORKERS: "2",
      QV_LOG_LEVEL: "warn",
      // The PostgreSQL run of the browser suite (scripts/test-server --postgres).
      QV_DATABASE_URL: process.env.QV_TEST_PG_ADMIN_URL ?? "",
    },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const exited = new Promise<void>((resolve) => child.on("exit", () => resolve()));
  const url = await new Promise<string>((resolve, reject) => {
    let out = "";
    child.stdout!.on("data", (chunk: Buffer) => {
      out += chunk.toString();
      const line = out.split("\n").find((l) => l.startsWith(READY_PREFIX));
      if (line) resolve(line.slice(READY_PREFIX.length).split(" ")[0]!);
    });
    child.on("exit", (code) => reject(new Error(`the account service exited with ${code} before it listened`)));
  });
  // Keep reading so mail printed to the terminal never fills the pipe.
  child.stdout!.resume();

  const service = serviceAt(url);
  return {
    ...service,
    async close() {
      child.kill("SIGTERM");
      await exited;
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** A service started elsewhere (the suite's set-up); closing it is its owner's job. */
export function serviceAt(url: string): Service {
  return {
    url,
    async control<T>(name: string, body?: unknown): Promise<T> {
      const res = await fetch(`${url}/_test/${name}`, {
        method: body === undefined ? "GET" : "POST",
        headers: body === undefined ? {} : { "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const json = (await res.json()) as { data?: T; error?: { message: string } };
      if (!res.ok) throw new Error(`test control ${name}: ${json.error?.message}`);
      return json.data as T;
    },
    async close() {},
  };
}
