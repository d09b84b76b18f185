// The data folder and what the service keeps in it are its account's alone,
// whatever the folder looked like before and whichever store is in use.

import { chmodSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { Keyring, SECRET_KEY_FILE } from "../src/auth/crypto";
import { openDatabase, SQLITE_FILE_NAME } from "../src/db/database";

let root = "";
afterEach(() => {
  if (root) rmSync(root, { recursive: true, force: true });
  root = "";
});

const mode = (file: string) => (statSync(file).mode & 0o777).toString(8);

describe("the data folder", () => {
  // [what the folder is before the start, whether an older version left a 0644 store in it]
  const starts: Array<[string, "missing" | "0755", boolean]> = [
    ["a new folder", "missing", false],
    ["a folder made by hand", "0755", false],
    ["an older install", "0755", true],
  ];
  it.each(starts)("keeps the SQLite store and its log to its owner: %s", async (_what, before, oldStore) => {
    root = mkdtempSync(path.join(os.tmpdir(), "qv-data-"));
    const dir = path.join(root, "quorvane");
    const previous = process.umask(0o022);
    try {
      if (before === "0755") {
        mkdirSync(dir);
        chmodSync(dir, 0o755);
      }
      if (oldStore) {
        const old = await openDatabase({ databaseUrl: null, dataDir: dir });
        await old.close();
        for (const f of [SQLITE_FILE_NAME, `${SQLITE_FILE_NAME}-wal`]) {
          writeFileSync(path.join(dir, f), "", { flag: "a" });
          chmodSync(path.join(dir, f), 0o644);
        }
        chmodSync(dir, 0o755);
      }
      const opened = await openDatabase({ databaseUrl: null, dataDir: dir });
      // A write makes the write-ahead log and its index exist.
      await opened.db.insertInto("rate_limits").values({ key: "k", window_start: 0, count: 1 }).execute();
      const modes = [dir, SQLITE_FILE_NAME, `${SQLITE_FILE_NAME}-wal`, `${SQLITE_FILE_NAME}-shm`].map((f) => mode(path.resolve(dir, f)));
      await opened.close();
      expect(modes).toEqual(["700", "600", "600", "600"]);
    } finally {
      process.umask(previous);
    }
  });

  it("makes a missing folder for the secret key, as the PostgreSQL store needs, and says what it could not make", () => {
    root = mkdtempSync(path.join(os.tmpdir(), "qv-data-"));
    const dir = path.join(root, "not", "there", "yet");
    Keyring.load(null, dir);
    expect([mode(dir), mode(path.join(dir, SECRET_KEY_FILE))]).toEqual(["700", "600"]);

    // A file where the folder should be: the message names the folder and the settings that help.
    const blocked = path.join(root, "blocked");
    writeFileSync(blocked, "");
    expect(() => Keyring.load(null, path.join(blocked, "quorvane"))).toThrow(/data folder .*blocked\/quorvane could not be created .*QV_SECRET_KEY.*QV_DATA_DIR/);
  });
});
