// The service's settings: environment variables, optionally completed by a
// config file of KEY=VALUE lines (QV_CONFIG_FILE) that only its owner may
// read, since it may hold the SMTP password and the secret key. The
// environment wins over the file. server/README.md lists every setting.

import { readFileSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

export interface Settings {
  host: string;
  port: number;
  /** Where people reach the service's pages; the base of links in mail. */
  publicUrl: string | null;
  dataDir: string;
  databaseUrl: string | null;
  pgPoolSize: number;
  allowedOrigins: string[];
  staticDir: string | null;
  qvInvoke: string | null;
  engineWorkers: number;
  engineTimeoutMs: number;
  engineBodyLimit: number;
  bodyLimit: number;
  /** Most bytes of usage events and replay chunks kept at once; past it new ones are refused. */
  analyticsMaxBytes: number;
  /** Days usage events and replay chunks are kept. */
  analyticsDays: number;
  smtpUrl: string | null;
  smtpPassword: string | null;
  mailFrom: string;
  secretKey: string | null;
  sessionDays: number;
  trustProxy: boolean;
  logLevel: string;
  testControl: boolean;
  shutdownGraceMs: number;
  /** The assistant's model provider (an OpenAI-compatible API); null leaves the assistant off. */
  aiBaseUrl: string | null;
  aiModel: string;
  aiKey: string | null;
  aiTranscribeModel: string;
  aiTimeoutMs: number;
  /** The browser bot check: the provider's site key (public) and secret; null runs no check. */
  botCheck: { siteKey: string; secret: string; verifyUrl: string } | null;
}

export class SettingsError extends Error {}

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");

/** Reads a KEY=VALUE file that must not be readable by group or others. */
export function readConfigFile(file: string): Record<string, string> {
  const mode = statSync(file).mode & 0o777;
  if ((mode & 0o077) !== 0) {
    throw new SettingsError(`${file} may be read by others (mode ${mode.toString(8)}); make it 0600.`);
  }
  const values: Record<string, string> = {};
  for (const raw of readFileSync(file, "utf8").split("\n")) {
    const line = raw.trim();
    if (!line || line.startsWith("#")) continue;
    const eq = line.indexOf("=");
    if (eq <= 0) throw new SettingsError(`${file}: a line is not KEY=VALUE.`);
    values[line.slice(0, eq).trim()] = line.slice(eq + 1).trim();
  }
  return values;
}

function defaultDataDir(env: Record<string, string | undefined>): string {
  const base = env.XDG_DATA_HOME || path.join(env.HOME || os.homedir(), ".local", "share");
  return path.join(base, "quorvane");
}

function integer(env: Record<string, string | undefined>, key: string, fallback: number, min: number, max: number): number {
  const text = env[key];
  if (text === undefined || text === "") return fallback;
  const value = Number(text);
  if (!Number.isInteger(value) || value < min || value > max) {
    throw new SettingsError(`${key} must be a whole number from ${min} to ${max}.`);
  }
  return value;
}

function flag(env: Record<string, string | undefined>, key: string): boolean {
  const text = (env[key] ?? "").toLowerCase();
  return text === "1" || text === "true" || text === "yes" || text === "on";
}

/** `text` as an http or https address; `message` otherwise. */
function httpUrl(text: string, message: string): URL {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new SettingsError(message);
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") throw new SettingsError(message);
  return url;
}

/** The provider's API root ("https://host/v1"), without a trailing slash; only http and https. */
function aiBaseUrl(text: string | undefined): string | null {
  if (!text) return null;
  const url = httpUrl(text, "QV_AI_URL must be an http or https address.");
  if (url.username || url.password) throw new SettingsError("QV_AI_URL must not hold credentials; put the key in QV_AI_KEY.");
  return url.toString().replace(/\/+$/, "");
}

/** The provider's verification address. */
export const DEFAULT_BOT_CHECK_VERIFY_URL = "https://challenges.cloudflare.com/turnstile/v0/siteverify";

function botCheck(env: Record<string, string | undefined>): Settings["botCheck"] {
  const siteKey = env.QV_BOT_CHECK_SITE_KEY || "";
  const secret = env.QV_BOT_CHECK_SECRET || "";
  if (!siteKey && !secret) return null;
  if (!siteKey || !secret) throw new SettingsError("QV_BOT_CHECK_SITE_KEY and QV_BOT_CHECK_SECRET go together: set both, or neither.");
  const verifyUrl = env.QV_BOT_CHECK_VERIFY_URL || DEFAULT_BOT_CHECK_VERIFY_URL;
  httpUrl(verifyUrl, "QV_BOT_CHECK_VERIFY_URL must be an https address.");
  return { siteKey, secret, verifyUrl };
}

/** The origin of the desktop app's pages, which may call the service unless a deployment says otherwise. */
export const DESKTOP_ORIGIN = "app://localhost";

/**
 * The bot check holds for every client or for none. The desktop app cannot
 * show the provider's widget, and nothing it could send in place of a token
 * (an origin, a header, a key built into it) is beyond a script's reach, so a
 * service that lets the app in cannot run the check at all: it is left to a
 * service that only browsers use.
 */
function checkBotCheckClients(settings: Pick<Settings, "botCheck" | "allowedOrigins">): void {
  if (settings.botCheck && settings.allowedOrigins.includes(DESKTOP_ORIGIN)) {
    throw new SettingsError(
      `The bot check (QV_BOT_CHECK_SITE_KEY) is set while QV_ALLOWED_ORIGINS lets the desktop app in (${DESKTOP_ORIGIN}). ` +
        "The desktop app cannot run the check, and anything it could send instead a script could send too: " +
        `leave the bot check unset on a service the desktop app uses, or take ${DESKTOP_ORIGIN} out of QV_ALLOWED_ORIGINS on one only browsers use.`,
    );
  }
}

export function loadSettings(processEnv: Record<string, string | undefined> = process.env): Settings {
  const fromFile = processEnv.QV_CONFIG_FILE ? readConfigFile(processEnv.QV_CONFIG_FILE) : {};
  const env = { ...fromFile, ...processEnv };
  const builtInvoke = path.join(repoRoot, "build", "release", "qv-invoke");
  const host = env.QV_HOST || "127.0.0.1";
  const settings: Settings = {
    host,
    port: integer(env, "QV_PORT", 8787, 0, 65535),
    publicUrl: env.QV_PUBLIC_URL || null,
    dataDir: env.QV_DATA_DIR || defaultDataDir(env),
    databaseUrl: env.QV_DATABASE_URL || null,
    pgPoolSize: integer(env, "QV_PG_POOL", 10, 1, 1000),
    allowedOrigins: (env.QV_ALLOWED_ORIGINS ?? DESKTOP_ORIGIN)
      .split(",")
      .map((s) => s.trim())
      .filter(Boolean),
    staticDir: env.QV_STATIC_DIR || null,
    qvInvoke: env.QV_INVOKE || builtInvoke,
    engineWorkers: integer(env, "QV_ENGINE_WORKERS", Math.max(1, os.availableParallelism()), 1, 256),
    engineTimeoutMs: integer(env, "QV_ENGINE_TIMEOUT_MS", 120_000, 100, 3_600_000),
    engineBodyLimit: integer(env, "QV_ENGINE_BODY_LIMIT", 16 << 20, 1024, 256 << 20),
    bodyLimit: integer(env, "QV_BODY_LIMIT", 4 << 20, 1024, 64 << 20),
    analyticsMaxBytes: integer(env, "QV_ANALYTICS_MAX_BYTES", 256 << 20, 0, 2 ** 40),
    analyticsDays: integer(env, "QV_ANALYTICS_DAYS", 90, 1, 3650),
    smtpUrl: env.QV_SMTP_URL || null,
    smtpPassword: env.QV_SMTP_PASSWORD || null,
    mailFrom: env.QV_MAIL_FROM || "Quorvane <no-reply@localhost>",
    secretKey: env.QV_SECRET_KEY || null,
    sessionDays: integer(env, "QV_SESSION_DAYS", 30, 1, 3650),
    trustProxy: flag(env, "QV_TRUST_PROXY"),
    logLevel: env.QV_LOG_LEVEL || "info",
    testControl: flag(env, "QV_TEST_CONTROL"),
    shutdownGraceMs: integer(env, "QV_SHUTDOWN_GRACE_MS", 10_000, 0, 600_000),
    aiBaseUrl: aiBaseUrl(env.QV_AI_URL),
    aiModel: env.QV_AI_MODEL || "gpt-4o-mini",
    aiKey: env.QV_AI_KEY || null,
    aiTranscribeModel: env.QV_AI_TRANSCRIBE_MODEL || "whisper-1",
    aiTimeoutMs: integer(env, "QV_AI_TIMEOUT_MS", 120_000, 1000, 3_600_000),
    botCheck: botCheck(env),
  };
  checkBotCheckClients(settings);
  return settings;
}
