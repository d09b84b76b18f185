// Fixed-window counters kept in the database, so every instance behind a load
// balancer counts the same attempts. Keys carry no address in the clear.

import { sql } from "kysely";
import { sha256 } from "./auth/crypto";
import type { Clock } from "./clock";
import type { Db } from "./db/database";
import { ApiError } from "./http";

export interface Limit {
  /** What is counted, e.g. "login-failure". */
  name: string;
  max: number;
  windowMs: number;
}

export interface Reservation {
  key: string;
  windowStart: number;
}

export class RateLimiter {
  constructor(
    private readonly db: Db,
    private readonly clock: Clock,
  ) {}

  private key(limit: Limit, subject: string): string {
    return `${limit.name}:${sha256(subject)}`;
  }

  /** Counts one more and answers the new count in the window. */
  async hit(limit: Limit, subject: string): Promise<number> {
    return (await this.countOne(limit, subject)).count;
  }

  // One statement counts and reads back, so parallel requests each see their
  // own number and no more than the allowance get through.
  private async countOne(limit: Limit, subject: string): Promise<{ count: number; window_start: number }> {
    const now = this.clock.now();
    const expired = now - limit.windowMs;
    return this.db
      .insertInto("rate_limits")
      .values({ key: this.key(limit, subject), window_start: now, count: 1 })
      .onConflict((oc) =>
        oc.column("key").doUpdateSet({
          count: sql<number>`case when rate_limits.window_start <= ${expired} then 1 else rate_limits.count + 1 end`,
          window_start: sql<number>`case when rate_limits.window_start <= ${expired} then ${now} else rate_limits.window_start end`,
        }),
      )
      .returning(["count", "window_start"])
      .executeTakeFirstOrThrow();
  }

  /** Counts one more and refuses with 429 once the window's allowance is used. */
  async take(limit: Limit, subject: string, message: string): Promise<void> {
    if ((await this.hit(limit, subject)) > limit.max) throw tooMany(message);
  }

  /**
   * Counts an attempt before the slow work it guards (a password hash), so a
   * burst of parallel attempts cannot all pass the check before any of them
   * is counted; refuses with 429 past the allowance. An attempt that turns
   * out not to count (the right password) is handed back with `release`.
   */
  async reserve(limit: Limit, subject: string, message: string): Promise<Reservation> {
    const row = await this.countOne(limit, subject);
    if (row.count > limit.max) throw tooMany(message);
    return { key: this.key(limit, subject), windowStart: row.window_start };
  }

  /** Hands a reserved attempt back, unless its window has ended meanwhile. */
  async release(reservation: Reservation): Promise<void> {
    await this.db
      .updateTable("rate_limits")
      .set((eb) => ({ count: eb("count", "-", 1) }))
      .where("key", "=", reservation.key)
      .where("window_start", "=", reservation.windowStart)
      .where("count", ">", 0)
      .execute();
  }

  async clear(limit: Limit, subject: string): Promise<void> {
    await this.db.deleteFrom("rate_limits").where("key", "=", this.key(limit, subject)).execute();
  }
}

export function tooMany(message: string): ApiError {
  return new ApiError(429, "too_many_attempts", message);
}
