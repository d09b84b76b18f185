// The secrets of the service and the hashes it keeps instead of them.
//
// - Passwords: scrypt (N=2^15, r=8, p=3, 32 MiB), parameters stored with the
//   hash so they can be raised later. A service with the test control
//   plug-in on (never one a diver uses) hashes at a cost of 2^10 so that
//   test suites can sign up hundreds of accounts.
// - Session and challenge tokens: 256 random bits, stored as SHA-256.
// - Six-digit codes and recovery codes: HMAC-SHA256 under the service key,
//   so a stolen database alone does not give them away by brute force.
// - TOTP secrets: AES-256-GCM under the service key.
// The service key comes from QV_SECRET_KEY, else from a 0600 file beside the
// database that the first start creates.

import {
  createCipheriv,
  createDecipheriv,
  createHash,
  createHmac,
  randomBytes,
  randomInt,
  scrypt,
  timingSafeEqual,
} from "node:crypto";
import { chmodSync, existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { ensureDataDir } from "../data-dir";

export interface ScryptCost {
  N: number;
  r: number;
  p: number;
}
export const STRONG_COST: ScryptCost = { N: 1 << 15, r: 8, p: 3 };
export const TEST_COST: ScryptCost = { N: 1 << 10, r: 8, p: 1 };
const KEY_LENGTH = 32;
let cost = STRONG_COST;

/** Set once at start-up from the settings. */
export function setPasswordCost(next: ScryptCost): void {
  cost = next;
  dummyHash = null;
}

function scryptAsync(password: string, salt: Buffer, n: number, r: number, p: number, keyLength: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    scrypt(password, salt, keyLength, { N: n, r, p, maxmem: 256 * n * r + (1 << 20) }, (err, key) =>
      err ? reject(err) : resolve(key),
    );
  });
}

export async function hashPassword(password: string): Promise<string> {
  const salt = randomBytes(16);
  const key = await scryptAsync(password, salt, cost.N, cost.r, cost.p, KEY_LENGTH);
  return `scrypt$${cost.N}$${cost.r}$${cost.p}$${salt.toString("base64")}$${key.toString("base64")}`;
}

export async function verifyPassword(password: string, stored: string): Promise<boolean> {
  const [kind, n, r, p, salt, key] = stored.split("$");
  if (kind !== "scrypt" || !salt || !key) return false;
  const expected = Buffer.from(key, "base64");
  const actual = await scryptAsync(password, Buffer.from(salt, "base64"), Number(n), Number(r), Number(p), expected.length);
  return timingSafeEqual(actual, expected);
}

// Checked against when an address has no account, so that the answer takes
// as long as for a wrong password.
let dummyHash: Promise<string> | null = null;
export function dummyPasswordHash(): Promise<string> {
  dummyHash ??= hashPassword(randomBytes(12).toString("base64"));
  return dummyHash;
}

/** A bearer or challenge token: 256 random bits, Base64 URL. */
export function newToken(): string {
  return randomBytes(32).toString("base64url");
}

export function sha256(text: string): string {
  return createHash("sha256").update(text).digest("hex");
}

export function sixDigits(): string {
  return String(randomInt(0, 1_000_000)).padStart(6, "0");
}

const RECOVERY_ALPHABET = "abcdefghjkmnpqrstuvwxyz23456789";
/** "abcde-fghij": 10 characters from a 31-letter alphabet (about 49 bits). */
export function recoveryCode(): string {
  let s = "";
  for (let i = 0; i < 10; i++) s += RECOVERY_ALPHABET[randomInt(0, RECOVERY_ALPHABET.length)];
  return `${s.slice(0, 5)}-${s.slice(5)}`;
}

export const SECRET_KEY_FILE = "secret.key";

export class Keyring {
  private readonly key: Buffer;

  constructor(key: Buffer) {
    if (key.length !== 32) throw new Error("the service key must be 32 bytes");
    this.key = key;
  }

  /** QV_SECRET_KEY (64 hex digits), else the key file in the data folder. */
  static load(secretKey: string | null, dataDir: string): Keyring {
    if (secretKey) {
      if (!/^[0-9a-fA-F]{64}$/.test(secretKey)) throw new Error("QV_SECRET_KEY must be 64 hexadecimal digits.");
      return new Keyring(Buffer.from(secretKey, "hex"));
    }
    const file = path.join(dataDir, SECRET_KEY_FILE);
    // With PostgreSQL nothing else may have made the folder yet.
    ensureDataDir(dataDir, `${SECRET_KEY_FILE} (or set QV_SECRET_KEY)`);
    if (!existsSync(file)) {
      try {
        writeFileSync(file, randomBytes(32).toString("hex") + "\n", { mode: 0o600, flag: "wx" });
      } catch (err) {
        // Another instance on the same folder wrote it first: use theirs.
        if ((err as NodeJS.ErrnoException).code !== "EEXIST") throw err;
      }
    }
    if ((statSync(file).mode & 0o077) !== 0) chmodSync(file, 0o600);
    return Keyring.load(readFileSync(file, "utf8").trim(), dataDir);
  }

  /** HMAC of a short code, bound to what it is for. */
  codeHash(purpose: string, userId: string, code: string): string {
    return createHmac("sha256", this.key).update(`${purpose}\n${userId}\n${code}`).digest("hex");
  }

  seal(text: string): string {
    const iv = randomBytes(12);
    const cipher = createCipheriv("aes-256-gcm", this.key, iv);
    const sealed = Buffer.concat([cipher.update(text, "utf8"), cipher.final()]);
    return `v1.${iv.toString("base64")}.${cipher.getAuthTag().toString("base64")}.${sealed.toString("base64")}`;
  }

  open(sealed: string): string {
    const [version, iv, tag, data] = sealed.split(".");
    if (version !== "v1" || !iv || !tag || data === undefined) throw new Error("unreadable sealed value");
    const decipher = createDecipheriv("aes-256-gcm", this.key, Buffer.from(iv, "base64"));
    decipher.setAuthTag(Buffer.from(tag, "base64"));
    return Buffer.concat([decipher.update(Buffer.from(data, "base64")), decipher.final()]).toString("utf8");
  }
}

export function sameHash(a: string, b: string): boolean {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}
