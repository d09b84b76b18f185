// Batches that could not be sent wait in the page's small key-value database
// ("keyval-store", store "keyval") until the next start, the next "online"
// or the page's next return to view.

import { analyticsEventSchema } from "@quorvane/contract";
import { createStore, del, get, set } from "idb-keyval";
import { z } from "zod";

export const PENDING_KEY = "quorvane.analytics.pending";
/** An entry of an older version of the app, no longer read. */
const OBSOLETE_KEY = "chat-sessions";

export const pendingBatchSchema = z.object({
  id: z.string(),
  events: z.array(analyticsEventSchema).min(1),
  /** How often it has been tried again. */
  retries: z.number().int().min(0),
});
export type PendingBatch = z.infer<typeof pendingBatchSchema>;

export interface PendingStore {
  load(): Promise<PendingBatch[]>;
  save(batches: PendingBatch[]): Promise<void>;
}

/** Unreadable entries are left out: one bad batch must not keep the rest from going. */
export function readPending(value: unknown): PendingBatch[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry) => {
    const parsed = pendingBatchSchema.safeParse(entry);
    return parsed.success ? [parsed.data] : [];
  });
}

export function keyvalPendingStore(): PendingStore {
  // idb-keyval's own default names, which are the ones the page has always used.
  const store = createStore("keyval-store", "keyval");
  void del(OBSOLETE_KEY, store).catch(() => {});
  return {
    async load() {
      try {
        return readPending(await get(PENDING_KEY, store));
      } catch {
        return [];
      }
    },
    async save(batches) {
      try {
        await set(PENDING_KEY, batches, store);
      } catch {
        // No database (private mode, a full disk): the batches are lost, the app is not.
      }
    },
  };
}
