// Live updates: a WebSocket on /api/live/{channel}?token=… The client sends
// the text "ping" and the service answers "pong"; every other message is one
// JSON event.

import { z } from "zod";

export const LIVE_PATH_PREFIX = "/api/live/";

/** "notifications", or "plans/" followed by a plan id. */
export const liveChannelSchema = z.union([
  z.literal("notifications"),
  z.string().regex(/^plans\/[^/]{1,64}$/),
]);
export type LiveChannel = z.infer<typeof liveChannelSchema>;

/** An event on a channel: its `type`, and whatever the type carries. */
export const liveEventSchema = z.looseObject({ type: z.string().min(1).max(64) });
export type LiveEvent = z.infer<typeof liveEventSchema>;
