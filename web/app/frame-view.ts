// What the frame shows for the authentication state: the boot veil until the
// cached session has been checked, the sign-in gate until someone is signed
// in, then the full frame.

import type { AuthStatus } from "../kit/session/auth-store";

export type FrameView = "veil" | "gate" | "app";

export interface FrameSettings {
  /** Every screen needs a signed-in account (the only kind of build today). */
  requireSignIn: boolean;
}

export const frameSettings: FrameSettings = { requireSignIn: true };

export function frameView(auth: { hydrated: boolean; status: AuthStatus }, settings: FrameSettings = frameSettings): FrameView {
  if (!auth.hydrated) return "veil";
  if (settings.requireSignIn && auth.status !== "signedIn") return "gate";
  return "app";
}
