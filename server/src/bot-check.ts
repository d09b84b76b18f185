// The browser bot check. A deployment that sets the provider's site key and
// secret runs it: pages learn the site key from GET /api/bot-check, and each
// sign-up, sign-in, code resend and reset request must carry a token that the
// provider confirms, whoever sends it. Without those settings no check runs
// and the answer's site key is null. No request is let through by what it
// says of itself (its Origin, any header): a script says the same. The
// desktop app, which cannot show the widget, therefore uses a deployment
// without the check (the settings refuse the two together).

import { BOT_CHECK_HEADER, botCheckedEndpoints, botCheckEndpoints } from "@quorvane/contract";
import type { FastifyInstance, FastifyRequest } from "fastify";
import { ApiError, type makeRoute } from "./http";
import type { Settings } from "./settings";

const VERIFY_TIMEOUT_MS = 10_000;
/** Tokens of the provider are at most 2048 characters; anything longer is refused unread. */
const MAX_TOKEN_LENGTH = 2048;

export interface BotVerifier {
  siteKey: string;
  /** True when the provider confirms the token; throws when it cannot be asked. */
  verify(token: string, remoteIp: string): Promise<boolean>;
}

export const botCheckFailed = () =>
  new ApiError(403, "bot_check_failed", "The security check did not pass. Reload the page and try again.");

/** The provider's verification, with the deployment's secret. */
export function providerVerifier(config: NonNullable<Settings["botCheck"]>, fetchImpl: typeof fetch = fetch): BotVerifier {
  return {
    siteKey: config.siteKey,
    async verify(token, remoteIp) {
      const form = new URLSearchParams({ secret: config.secret, response: token, remoteip: remoteIp });
      const res = await fetchImpl(config.verifyUrl, { method: "POST", body: form, signal: AbortSignal.timeout(VERIFY_TIMEOUT_MS) });
      if (!res.ok) throw new Error(`the bot-check provider answered ${res.status}`);
      const answer = (await res.json()) as { success?: unknown };
      return answer.success === true;
    },
  };
}

type Route = ReturnType<typeof makeRoute>;

/**
 * Registers the configuration endpoint and the check of the guarded
 * requests; `verifier` answers the deployment's check (null: none).
 */
export function registerBotCheck(app: FastifyInstance, route: Route, verifier: () => BotVerifier | null): void {
  route(botCheckEndpoints.config, async () => ({ siteKey: verifier()?.siteKey ?? null }));

  const guarded = new Set(botCheckedEndpoints.map((e) => `${e.method} ${e.path}`));
  app.addHook("onRequest", async (request: FastifyRequest) => {
    // The matched route, not the raw address: another spelling of the path reaches the same route.
    if (!guarded.has(`${request.method} ${request.routeOptions.url}`)) return;
    const check = verifier();
    if (!check) return;
    const token = request.headers[BOT_CHECK_HEADER.toLowerCase()];
    if (typeof token !== "string" || token.length === 0 || token.length > MAX_TOKEN_LENGTH) throw botCheckFailed();
    let passed: boolean;
    try {
      passed = await check.verify(token, request.ip);
    } catch (err) {
      request.log.warn({ err }, "bot check unavailable");
      throw new ApiError(503, "unavailable", "The security check could not be confirmed just now. Try again in a moment.");
    }
    if (!passed) throw botCheckFailed();
  });
}
