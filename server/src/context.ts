// What the routes share: storage, time, keys, limits, mail and live events.

import type { Keyring } from "./auth/crypto";
import type { Clock } from "./clock";
import type { Db } from "./db/database";
import type { LiveBus } from "./live/bus";
import type { Mailer } from "./mail";
import type { RateLimiter } from "./rate-limit";
import type { Settings } from "./settings";

export interface Services {
  settings: Settings;
  db: Db;
  clock: Clock;
  keyring: Keyring;
  limiter: RateLimiter;
  mailer: Mailer;
  live: LiveBus;
}
