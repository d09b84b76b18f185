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
  amount: number;
  /** The window's count with this one. */
  count: number;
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
    return (await this.count(limit, subject, 1)).count;
  }

  // One statement counts and reads back, so parallel requests each see their
  // own number and no more than the allowance get through.
  private async count(limit: Limit, subject: string, amount: number): Promise<{ count: number; window_start: number }> {
    const now = this.clock.now();
    const expired = now - limit.windowMs;
    return this.db
      .insertInto("rate_limits")
      .values({ key: this.key(limit, subject), window_start: now, count: amount })
      .onConflict((oc) =>
        oc.column("key").doUpdateSet({
          count: sql<number>`case when rate_limits.window_start <= ${expired} then ${amount} else rate_limits.count + ${amount} end`,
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
   * Takes `amount` of the window's allowance at once (invitations of one
   * request, bytes of one upload), or none of it with a 429 when that much
   * is no longer left, so a refused large request leaves room for a smaller
   * one. The answer hands it back (`release`) when the work it paid for is
   * not done after all.
   */
  async takeMany(limit: Limit, subject: string, amount: number, message: string): Promise<Reservation | null> {
    return amount > 0 ? this.reserve(limit, subject, message, amount) : null;
  }

  /**
   * Counts an attempt before the slow work it guards (a password hash), so a
   * burst of parallel attempts cannot all pass the check before any of them
   * is counted; refuses with 429 past the allowance. Only what fails may stay
   * counted: a refused attempt is handed back at once, and one that turns out
   * not to count (the right password) is handed back with `release`.
   */
  async reserve(limit: Limit, subject: string, message: string, amount = 1): Promise<Reservation> {
    const row = await this.count(limit, subject, amount);
    const reservation = { key: this.key(limit, subject), windowStart: row.window_start, amount, count: row.count };
    if (row.count > limit.max) {
      await this.release(reservation);
      throw tooMany(message);
    }
    return reservation;
  }

  /** Hands a reserved attempt back, unless its window has ended meanwhile. */
  async release(reservation: Reservation): Promise<void> {
    await this.db
      .updateTable("rate_limits")
      .set((eb) => ({ count: eb("count", "-", reservation.amount) }))
      .where("key", "=", reservation.key)
      .where("window_start", "=", reservation.windowStart)
      .where("count", ">=", reservation.amount)
      .execute();
  }

  async clear(limit: Limit, subject: string): Promise<void> {
    await this.db.deleteFrom("rate_limits").where("key", "=", this.key(limit, subject)).execute();
  }
}

export function tooMany(message: string): ApiError {
  return new ApiError(429, "too_many_attempts", message);
}
