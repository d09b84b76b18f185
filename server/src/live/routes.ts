// WS /api/live/{channel}?token=…: the token and the caller's right to the
// channel are checked before the socket opens (a refusal is a plain HTTP
// answer). The text "ping" is answered "pong"; events go out as JSON text.

import { LIVE_PATH_PREFIX, liveChannelSchema } from "@quorvane/contract";
import type { FastifyInstance, FastifyRequest } from "fastify";
import type { WebSocket } from "ws";
import { callerOfToken } from "../auth/accounts";
import type { Services } from "../context";
import { type Caller, notFound, unauthorized } from "../http";
import { isPlanMember } from "../plans/routes";
import { topicOf } from "./bus";

interface LiveRequest {
  caller?: Caller;
  channel?: string;
}

export interface LiveSockets {
  /** Closes the sockets of a channel (every socket when none is given). */
  drop(channel?: string): number;
}

export function registerLiveRoutes(app: FastifyInstance, s: Services): LiveSockets {
  const open = new Set<{ socket: WebSocket; channel: string }>();

  app.get(
    `${LIVE_PATH_PREFIX}*`,
    {
      websocket: true,
      preValidation: async (request: FastifyRequest) => {
        const channel = liveChannelSchema.safeParse((request.params as { "*": string })["*"]);
        if (!channel.success) throw notFound("That live channel");
        const token = (request.query as { token?: unknown }).token;
        const caller = await callerOfToken(s, typeof token === "string" ? token : null);
        if (!caller) throw unauthorized();
        if (channel.data.startsWith("plans/") && !(await isPlanMember(s.db, channel.data.slice(6), caller.user.id))) {
          throw notFound("That plan");
        }
        Object.assign(request, { caller, channel: channel.data } satisfies LiveRequest);
      },
    },
    (socket, request) => {
      const { caller, channel } = request as FastifyRequest & LiveRequest;
      if (!caller || !channel) {
        socket.close(1011);
        return;
      }
      const entry = { socket, channel };
      open.add(entry);
      const unsubscribe = s.live.subscribe(topicOf(channel, caller.user.id), (event) => {
        if (socket.readyState === socket.OPEN) socket.send(JSON.stringify(event));
      });
      socket.on("message", (data, isBinary) => {
        if (!isBinary && data.toString() === "ping") socket.send("pong");
      });
      socket.on("close", () => {
        unsubscribe();
        open.delete(entry);
      });
    },
  );

  return {
    drop(channel) {
      let n = 0;
      for (const entry of open) {
        if (channel === undefined || entry.channel === channel) {
          entry.socket.terminate();
          n++;
        }
      }
      return n;
    },
  };
}
