// A plan invitation link ("/invites?token=…&i=…") may open before anyone is
// signed in. Its token waits in storage until the next sign-in accepts it; the
// address moves to "/" carrying only what the sign-in screen may pre-fill.

import { storageKeys, writeKey } from "../kit/platform/storage";

function decodeInviteBlob(value: string): { email?: string; ref?: string } {
  try {
    const base64 = value.replace(/-/g, "+").replace(/_/g, "/");
    const binary = atob(base64);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const parsed: unknown = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
    if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return {};
    const obj = parsed as Record<string, unknown>;
    return {
      email: typeof obj.email === "string" ? obj.email : undefined,
      ref: typeof obj.ref === "string" ? obj.ref : undefined,
    };
  } catch {
    return {};
  }
}

export interface InviteCapture {
  token: string | null;
  /** The address that replaces the invitation link. */
  replacement: string;
}

/** What an address on "/invites" means; null for any other address. */
export function readInvitation(pathname: string, search: string): InviteCapture | null {
  if (pathname !== "/invites") return null;
  const query = new URLSearchParams(search);
  const token = query.get("token") || null;
  const blob = query.get("i");
  const decoded = blob ? decodeInviteBlob(blob) : {};
  const email = decoded.email || query.get("email") || "";
  const ref = decoded.ref || "";
  const out = new URLSearchParams();
  if (email) out.set("email", email);
  if (ref) out.set("ref", ref);
  const rest = out.toString();
  return { token, replacement: rest ? `/?${rest}` : "/" };
}

export function captureInvitation(win: Window = window): void {
  try {
    const capture = readInvitation(win.location.pathname, win.location.search);
    if (!capture) return;
    if (capture.token) writeKey(storageKeys.pendingInviteToken, capture.token);
    win.history.replaceState(win.history.state, "", capture.replacement);
  } catch {
    // an odd link must not keep the app from starting
  }
}
