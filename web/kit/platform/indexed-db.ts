// One IndexedDB database of the page, opened on first use and kept open. A
// failed open is retried on the next use, and so is one the browser closed or
// another page asked us to close for its upgrade.

import { type DBSchema, type IDBPDatabase, type OpenDBCallbacks, openDB } from "idb";

export interface PageDatabase<S extends DBSchema> {
  open(): Promise<IDBPDatabase<S>>;
  /** Closes the database (tests that delete it between cases). */
  close(): Promise<void>;
}

export function pageDatabase<S extends DBSchema>(
  name: string,
  version: number,
  options: {
    upgrade: NonNullable<OpenDBCallbacks<S>["upgrade"]>;
    /** Another page holds an older version open. */
    blocked?: () => void;
    /** What a failed open rejects with, from what it failed with. */
    failure?: (err: unknown) => unknown;
  },
): PageDatabase<S> {
  let opening: Promise<IDBPDatabase<S>> | null = null;
  return {
    open() {
      opening ??= openDB<S>(name, version, {
        upgrade: options.upgrade,
        blocked: options.blocked,
        // Another page upgrading the database, or the browser closing it:
        // open it afresh next time.
        blocking() {
          void opening?.then((db) => db.close());
          opening = null;
        },
        terminated() {
          opening = null;
        },
      }).catch((err: unknown) => {
        opening = null;
        throw options.failure ? options.failure(err) : err;
      });
      return opening;
    },
    async close() {
      const db = await opening?.catch(() => null);
      opening = null;
      db?.close();
    },
  };
}
