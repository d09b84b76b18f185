// Service health, probed by the connectivity monitor without a token.

import { z } from "zod";
import { endpoint } from "./envelope";

export const healthEndpoints = {
  health: endpoint({
    method: "GET",
    path: "/api/health",
    auth: false,
    answer: z.object({ ok: z.literal(true) }),
  }),
} as const;
