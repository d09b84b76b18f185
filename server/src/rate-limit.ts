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

export class RateLimiter {
  constructor(
    private readonly db: Db,
    private readonly clock: Clock,
  ) {}

  private key(limit: Limit, subject: string): string {
    return `${limit.name}:${sha256(subject)}`;
  }

  /** How many were counted in the current window. */
  async count(limit: Limit, subject: string): Promise<number> {
    const row = await this.db
      .selectFrom("rate_limits")
      .select(["window_start", "count"])
      .where("key", "=", this.key(limit, subject))
      .executeTakeFirst();
    if (!row || row.window_start + limit.windowMs <= this.clock.now()) return 0;
    return row.count;
  }

  /** Counts one more and answers the new count in the window. */
  async hit(limit: Limit, subject: string): Promise<number> {
    const now = this.clock.now();
    const expired = now - limit.windowMs;
    const row = await this.db
      .insertInto("rate_limits")
      .values({ key: this.key(limit, subject), window_start: now, count: 1 })
      .onConflict((oc) =>
        oc.column("key").doUpdateSet({
          count: sql<number>`case when rate_limits.window_start <= ${expired} then 1 else rate_limits.count + 1 end`,
          window_start: sql<number>`case when rate_limits.window_start <= ${expired} then ${now} else rate_limits.window_start end`,
        }),
      )
      .returning("count")
      .executeTakeFirstOrThrow();
    return row.count;
  }

  /** Counts one more and refuses with 429 once the window's allowance is used. */
  async take(limit: Limit, subject: string, message: string): Promise<void> {
    if ((await this.hit(limit, subject)) > limit.max) throw tooMany(message);
  }

  /** Refuses with 429 while the window's allowance is used, without counting. */
  async check(limit: Limit, subject: string, message: string): Promise<void> {
    if ((await this.count(limit, subject)) >= limit.max) throw tooMany(message);
  }

  async clear(limit: Limit, subject: string): Promise<void> {
    await this.db.deleteFrom("rate_limits").where("key", "=", this.key(limit, subject)).execute();
  }
}

export function tooMany(message: string): ApiError {
  return new ApiError(429, "too_many_attempts", message);
}
