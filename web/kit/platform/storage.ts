// Guarded access to the page's key-value storage. Storage can throw (private
// mode, quota, a shell profile that could not be opened): a failed read counts
// as absent and a failed write is dropped, so no screen ever breaks over it.

import type { z } from "zod";

export type StorageArea = "local" | "session";

function area(which: StorageArea): Storage | null {
  try {
    return which === "local" ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

export function readKey(key: string, which: StorageArea = "local"): string | null {
  try {
    return area(which)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string, which: StorageArea = "local"): void {
  try {
    area(which)?.setItem(key, value);
  } catch {
    // ignored on purpose: see above
  }
}

export function removeKey(key: string, which: StorageArea = "local"): void {
  try {
    area(which)?.removeItem(key);
  } catch {
    // ignored on purpose: see above
  }
}

/** A stored JSON value that matches `schema`, or null (absent, unreadable or of another shape). */
export function readJson<S extends z.ZodType>(key: string, schema: S, which: StorageArea = "local"): z.output<S> | null {
  const text = readKey(key, which);
  if (text === null) return null;
  try {
    const parsed = schema.safeParse(JSON.parse(text));
    return parsed.success ? parsed.data : null;
  } catch {
    return null;
  }
}

export function writeJson(key: string, value: unknown, which: StorageArea = "local"): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writeKey(key, text, which);
}

/**
 * Every key the page keeps. All live in local storage except the two
 * analytics keys marked session.
 */
export const storageKeys = {
  theme: "quorvane.theme",
  authToken: "quorvane.auth.token",
  authUser: "quorvane.auth.user",
  authPending: "quorvane.auth.pending",
  authReset: "quorvane.auth.reset",
  signupRef: "quorvane.signup.ref",
  signupIntent: "quorvane.signup.intent",
  pendingInviteToken: "quorvane.pendingInviteToken",
  plannerDefaults: "quorvane.plannerDefaults.v1",
  tools: "quorvane.tools.v1",
  scheduleView: "quorvane.scheduleView",
  plansUserId: "quorvane.plans.userId",
  diveCacheUserId: "quorvane.diveCache.userId",
  diveCacheUpdatedSince: "quorvane.diveCache.updatedSince",
  analyticsAnonymousId: "quorvane.analytics.anonymousId",
  analyticsOptOut: "quorvane.analytics.optOut",
  /** Session storage. */
  analyticsSession: "quorvane.analytics.session",
  /** Session storage. */
  analyticsReplaySeq: "quorvane.analytics.replay.seq",
} as const;
