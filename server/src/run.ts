// Starts the account service: settings, database (migrated), mail, live
// events, the engine pool, then HTTP. SIGTERM or SIGINT stops taking new
// requests, lets running ones finish, and closes everything in order.

import { existsSync } from "node:fs";
import type { AddressInfo } from "node:net";
import { buildApp, loggerOptions, type TestControlPlugin } from "./app";
import { Keyring } from "./auth/crypto";
import { Clock } from "./clock";
import type { Services } from "./context";
import { openDatabase } from "./db/database";
import { EnginePool } from "./engine/pool";
import { localBus, postgresBus } from "./live/bus";
import { createMailer } from "./mail";
import { RateLimiter } from "./rate-limit";
import { READY_PREFIX } from "./ready";
import { loadSettings } from "./settings";

/**
 * Runs the service until SIGTERM or SIGINT. The test entry passes the test
 * control plug-in and the folders to serve beside the front end; the
 * service's own entry passes nothing.
 */
export async function runService(options: { testControl?: TestControlPlugin; mounts?: Record<string, string> } = {}): Promise<void> {
  const settings = loadSettings();
  const opened = await openDatabase(settings);
  const clock = new Clock();
  const logger = loggerOptions(settings.logLevel);
  const live = opened.kind === "postgres" ? await postgresBus(settings.databaseUrl!, (err) => console.error(`[live] ${err.message}`)) : localBus();
  const services: Services = {
    settings,
    db: opened.db,
    clock,
    keyring: Keyring.load(settings.secretKey, settings.dataDir),
    limiter: new RateLimiter(opened.db, clock),
    mailer: createMailer(settings),
    live,
  };
  const invoke = settings.qvInvoke && existsSync(settings.qvInvoke) ? settings.qvInvoke : null;
  if (!invoke) console.error(`[engine] ${settings.qvInvoke} not found: /api/engine answers 503`);
  const pool = invoke
    ? new EnginePool({ command: invoke, size: settings.engineWorkers, timeoutMs: settings.engineTimeoutMs, onLog: (m) => console.error(`[engine] ${m}`) })
    : null;
  const app = await buildApp({ services, pool, logger, mounts: settings.testControl ? options.mounts : undefined, testControl: options.testControl });

  let stopping = false;
  const stop = async (signal: string) => {
    if (stopping) return;
    stopping = true;
    app.log.info({ signal }, "stopping");
    const force = setTimeout(() => process.exit(1), settings.shutdownGraceMs);
    force.unref();
    await app.close();
    pool?.close();
    await live.close();
    await opened.close();
    process.exit(0);
  };
  process.on("SIGTERM", () => void stop("SIGTERM"));
  process.on("SIGINT", () => void stop("SIGINT"));

  const address = await app.listen({ host: settings.host, port: settings.port });
  // With QV_PORT=0 the system chose the port: what the service says about
  // itself from now on (the links it mails) names that one.
  if (settings.port === 0) settings.port = (app.server.address() as AddressInfo).port;
  const where = opened.kind === "sqlite" ? opened.file : "PostgreSQL";
  process.stdout.write(`${READY_PREFIX}${address} (${where}${settings.testControl ? ", test control on" : ""})\n`);
}
