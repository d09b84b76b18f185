// The bot check of a browser: whether the deployment runs one (and the
// provider's public site key for its widget), and which requests carry the
// widget's token for the service to verify.

import { z } from "zod";
import { authEndpoints } from "./auth";
import { endpoint } from "./envelope";

export const BOT_CHECK_HEADER = "CF-Turnstile-Response";

export const botCheckEndpoints = {
  config: endpoint({
    method: "GET",
    path: "/api/bot-check",
    auth: false,
    // null: this deployment runs no bot check.
    answer: z.object({ siteKey: z.string().nullable() }),
  }),
} as const;

/** The requests a browser sends with a bot-check token. */
export const botCheckedEndpoints = [
  authEndpoints.register,
  authEndpoints.login,
  authEndpoints.resendVerification,
  authEndpoints.passwordResetRequest,
] as const;
