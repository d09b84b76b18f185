// The data folder holds the SQLite store, the secret key and the printed
// mail: only the account the service runs as may read any of it. A folder or
// file an earlier version left readable by others is tightened at start,
// when it is ours to tighten.

import { chmodSync, closeSync, existsSync, mkdirSync, openSync, statSync } from "node:fs";

const OWNER_ONLY_FOLDER = 0o700;
const OWNER_ONLY_FILE = 0o600;
/** The sticky bit marks a folder shared by everyone (/tmp): never ours to tighten. */
const STICKY = 0o1000;

function ownedByUs(uid: number): boolean {
  return typeof process.getuid !== "function" || process.getuid() === uid;
}

/** Creates the data folder (0700) when it is missing, and tightens it when others may read it. */
export function ensureDataDir(dir: string, needs = "its files"): void {
  try {
    mkdirSync(dir, { recursive: true, mode: OWNER_ONLY_FOLDER });
  } catch (err) {
    const code = (err as NodeJS.ErrnoException).code ?? "error";
    throw new Error(`The data folder ${dir} could not be created (${code}); it holds ${needs}. Set QV_DATA_DIR to a folder this account can write.`);
  }
  const st = statSync(dir);
  if (!st.isDirectory()) throw new Error(`The data folder ${dir} is not a folder. Set QV_DATA_DIR to a folder.`);
  if ((st.mode & 0o077) !== 0 && (st.mode & STICKY) === 0 && ownedByUs(st.uid)) chmodSync(dir, OWNER_ONLY_FOLDER);
}

/** Makes `file` readable by its owner only, creating it empty (0600) when it does not exist yet. */
export function ownerOnlyFile(file: string, create: boolean): void {
  if (!existsSync(file)) {
    if (!create) return;
    try {
      closeSync(openSync(file, "wx", OWNER_ONLY_FILE));
    } catch (err) {
      // Another instance on the same folder made it first.
      if ((err as NodeJS.ErrnoException).code !== "EEXIST") throw err;
    }
  }
  const st = statSync(file);
  if ((st.mode & 0o077) !== 0 && ownedByUs(st.uid)) chmodSync(file, OWNER_ONLY_FILE);
}
