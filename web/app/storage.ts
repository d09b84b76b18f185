// Guarded access to the page's key-value storage. Storage can throw (private
// mode, quota, a shell profile that could not be opened): a failed read counts
// as absent and a failed write is dropped, so no screen ever breaks over it.

type Area = "local" | "session";

function area(which: Area): Storage | null {
  try {
    return which === "local" ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

export function readKey(key: string, which: Area = "local"): string | null {
  try {
    return area(which)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string, which: Area = "local"): void {
  try {
    area(which)?.setItem(key, value);
  } catch {
    // ignored on purpose: see above
  }
}

export function removeKey(key: string, which: Area = "local"): void {
  try {
    area(which)?.removeItem(key);
  } catch {
    // ignored on purpose: see above
  }
}

export const storageKeys = {
  theme: "quorvane.theme",
  authToken: "quorvane.auth.token",
  authUser: "quorvane.auth.user",
  pendingInviteToken: "quorvane.pendingInviteToken",
  plannerDefaults: "quorvane.plannerDefaults.v1",
  plansUserId: "quorvane.plans.userId",
} as const;
