// Live updates: a WebSocket on /api/live/{channel}. The token never goes in
// the address (where logs, proxies and console errors show it): a page sends
// it as the socket's first message, `{"type":"auth","token":…}`; other clients
// may send an Authorization header with the upgrade instead. Once the session
// and its right to the channel are checked, the service says `{"type":"ready"}`.
// The client sends the text "ping" and the service answers "pong"; every other
// message is one JSON event.
//
// Besides a channel's own events the service sends two of its own:
// "livePaused" while it may miss events (its database connection for them is
// being re-made) and "liveResumed" when they flow again; a page then fetches
// what it missed. A socket whose session ends, or whose user leaves the plan,
// is closed with LIVE_CLOSE.unauthorized or LIVE_CLOSE.notFound.

import { z } from "zod";
import { idText } from "./envelope";

export const LIVE_PATH_PREFIX = "/api/live/";

/** "notifications", or "plans/" followed by a plan id (no control character in it). */
export const liveChannelSchema = z.union([
  z.literal("notifications"),
  z.string().regex(/^plans\/[^/\u0000-\u001f\u007f-\u009f]{1,64}$/),
]);
export type LiveChannel = z.infer<typeof liveChannelSchema>;

/** An event on a channel: its `type`, and whatever the type carries. */
export const liveEventSchema = z.looseObject({ type: z.string().min(1).max(64) });
export type LiveEvent = z.infer<typeof liveEventSchema>;

/** A socket's first message from a page: the bearer token of its session. */
export const liveAuthSchema = z.strictObject({ type: z.literal("auth"), token: idText(256).min(1) });
export type LiveAuth = z.infer<typeof liveAuthSchema>;

/** The service's own messages on every channel. */
export const LIVE_READY = "ready";
export const LIVE_PAUSED = "livePaused";
export const LIVE_RESUMED = "liveResumed";

/** Close codes of a socket the service ends: no (longer a) session; no (longer a) right to the channel. */
export const LIVE_CLOSE = { unauthorized: 4401, notFound: 4404 } as const;
