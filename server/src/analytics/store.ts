// What the usage intake may keep: rows older than the kept days are deleted,
// and the bytes of what is left stay under the configured total. The total is
// measured from the rows' sizes at most once a minute (and each hour without
// traffic) and counted on between measurements, so an intake costs no scan;
// instances sharing a database each measure what all of them stored.

import { MINUTE } from "../clock";
import type { Services } from "../context";

const DAY = 24 * 60 * MINUTE;
const MEASURE_EVERY = MINUTE;

export class AnalyticsStore {
  private total = 0;
  private measuredAt = Number.NEGATIVE_INFINITY;
  private upkeeping: Promise<void> | null = null;

  constructor(private readonly s: Services) {}

  /** Deletes expired rows and measures the rest, when the last measurement is a minute old (or `force`). */
  upkeep(force = false): Promise<void> {
    if (!force && this.s.clock.now() - this.measuredAt < MEASURE_EVERY) return Promise.resolve();
    this.upkeeping ??= this.measure().finally(() => {
      this.upkeeping = null;
    });
    return this.upkeeping;
  }

  private async measure(): Promise<void> {
    const now = this.s.clock.now();
    const cutoff = now - this.s.settings.analyticsDays * DAY;
    const db = this.s.db;
    await db.deleteFrom("analytics_events").where("received_at", "<", cutoff).execute();
    await db.deleteFrom("replay_chunks").where("received_at", "<", cutoff).execute();
    let total = 0;
    for (const table of ["analytics_events", "replay_chunks"] as const) {
      const row = await db
        .selectFrom(table)
        .select((eb) => eb.fn.sum<string | number | null>("bytes").as("bytes"))
        .executeTakeFirst();
      // PostgreSQL sums bigint as numeric, which arrives as text.
      total += Number(row?.bytes ?? 0);
    }
    this.total = total;
    this.measuredAt = now;
  }

  /**
   * Makes room for `bytes` more under the total, or answers false when they
   * do not fit. The room is counted at once, so parallel intakes of one
   * instance cannot all fit into the same gap.
   */
  async makeRoom(bytes: number): Promise<boolean> {
    await this.upkeep();
    if (this.total + bytes > this.s.settings.analyticsMaxBytes) return false;
    this.total += bytes;
    return true;
  }

  /** Measures again at the next intake (the test control emptied the tables). */
  forget(): void {
    this.measuredAt = Number.NEGATIVE_INFINITY;
  }
}
