// The bot check of a browser: sign-up, sign-in, resending a verification code
// and asking for a password reset carry a token from the check provider's
// challenge widget in the "CF-Turnstile-Response" header, which the account
// service verifies. Only a deployment that configures a check runs one: the
// service answers its site key (or none) at GET /api/bot-check. Inside the
// desktop shell (the page's origin is the shell's own) no widget is loaded
// and no header is sent. The provider's script address is a build setting.

import { BOT_CHECK_HEADER, botCheckEndpoints } from "@quorvane/contract";
import { useEffect, useRef, useState } from "react";
import { isShell } from "../platform/platform";
import { callEndpoint } from "./api";

export { BOT_CHECK_HEADER };

/** The origins the desktop shell serves the app from. */
export const SHELL_ORIGINS: ReadonlySet<string> = new Set(["app://localhost"]);

/** The provider's script, explicit rendering. */
export const DEFAULT_BOT_CHECK_SCRIPT = "https://challenges.cloudflare.com/turnstile/v0/api.js?render=explicit";
export function botCheckScript(): string {
  return (import.meta.env.VITE_QV_BOT_CHECK_SCRIPT as string | undefined) || DEFAULT_BOT_CHECK_SCRIPT;
}

/** The deployment's site key, or null when it runs no check. */
async function deploymentSiteKey(): Promise<string | null> {
  try {
    return (await callEndpoint(botCheckEndpoints.config)).siteKey;
  } catch {
    // Without an answer nothing is known of a check: the requests go without
    // a token, and a service that wants one says so.
    return null;
  }
}

/** Whether this page may run the bot check: only in a browser, never on the shell's origins. */
export function botCheckApplies(origin: string = location.origin, inShell: boolean = isShell): boolean {
  return !inShell && !SHELL_ORIGINS.has(origin);
}

/** The header that carries a bot-check token, when there is one. */
export function botHeaders(token: string | null | undefined): Record<string, string> | undefined {
  return token ? { [BOT_CHECK_HEADER]: token } : undefined;
}

export type BotCheckState = "idle" | "checking" | "interactive" | "verified" | "failed" | "unloadable";

export const BOT_CHECK_TEXTS: Record<Exclude<BotCheckState, "idle">, string> = {
  checking: "Checking you are not a bot",
  interactive: "Tick the box below to continue",
  verified: "Verified",
  failed: "Check did not complete",
  unloadable: "Check did not complete",
};
export const BOT_CHECK_FAILED = "The security check could not finish. Reload the page and try again.";
/** The provider's script did not load: blocked, or no connection to it. */
export const BOT_CHECK_UNLOADABLE =
  "The security check could not load, so this form cannot be sent yet. Check your connection, or allow the security check if a blocker stops it, then reload the page.";

interface WidgetOptions {
  sitekey: string;
  size: "flexible";
  appearance: "interaction-only";
  theme: "light" | "dark";
  callback: (token: string) => void;
  "error-callback": () => void;
  "expired-callback": () => void;
  "before-interactive-callback": () => void;
  "after-interactive-callback": () => void;
}

interface ProviderApi {
  render(container: HTMLElement, options: WidgetOptions): string | undefined;
  reset(widgetId?: string): void;
  remove(widgetId?: string): void;
}

type ProviderWindow = Window & { turnstile?: ProviderApi };

let scriptLoad: Promise<ProviderApi> | null = null;

/** Loads the provider's script once per page; a failed load may be tried again later. */
function loadProvider(): Promise<ProviderApi> {
  const w = window as ProviderWindow;
  if (w.turnstile) return Promise.resolve(w.turnstile);
  scriptLoad ??= new Promise<ProviderApi>((resolve, reject) => {
    const script = document.createElement("script");
    script.src = botCheckScript();
    script.async = true;
    script.onload = () => (w.turnstile ? resolve(w.turnstile) : reject(new Error("no bot-check api")));
    script.onerror = () => reject(new Error("the bot-check script did not load"));
    document.head.appendChild(script);
  }).catch((err: unknown) => {
    scriptLoad = null;
    throw err;
  });
  return scriptLoad;
}

export interface BotCheck {
  /** False inside the shell and where the deployment runs no check: no widget, no token needed. */
  applies: boolean;
  state: BotCheckState;
  token: string | null;
  /** A fresh challenge after a token was used (each token is good once). */
  reset(): void;
}

/**
 * Runs the widget inside `container` while `active` (a form that needs it is
 * on screen) and the deployment configures a check. Until the service has
 * said whether it does, the check counts as applying, so no form is sent
 * without a token that it would want.
 */
export function useBotCheck(container: React.RefObject<HTMLElement | null>, active: boolean): BotCheck {
  const inBrowser = botCheckApplies();
  const [siteKey, setSiteKey] = useState<string | null | undefined>(undefined);
  const [state, setState] = useState<BotCheckState>("idle");
  const [token, setToken] = useState<string | null>(null);
  const widget = useRef<{ api: ProviderApi; id: string | undefined } | null>(null);

  useEffect(() => {
    if (!inBrowser || !active) return;
    let live = true;
    void deploymentSiteKey().then((key) => live && setSiteKey(key));
    return () => {
      live = false;
    };
  }, [inBrowser, active]);

  useEffect(() => {
    if (!inBrowser || !active || !siteKey) return;
    let live = true;
    setState("checking");
    loadProvider()
      .then((api) => {
        const node = container.current;
        if (!live || !node) return;
        const theme = document.documentElement.getAttribute("data-theme") === "light" ? "light" : "dark";
        const id = api.render(node, {
          sitekey: siteKey,
          size: "flexible",
          appearance: "interaction-only",
          theme,
          callback: (t) => {
            if (!live) return;
            setToken(t);
            setState("verified");
          },
          "error-callback": () => {
            if (!live) return;
            setToken(null);
            setState("failed");
          },
          "expired-callback": () => {
            if (!live) return;
            setToken(null);
            setState("checking");
          },
          "before-interactive-callback": () => live && setState("interactive"),
          "after-interactive-callback": () => live && setState("checking"),
        });
        widget.current = { api, id };
      })
      .catch(() => {
        if (live) setState("unloadable");
      });
    return () => {
      live = false;
      const w = widget.current;
      widget.current = null;
      try {
        w?.api.remove(w.id);
      } catch {
        // a widget that is gone already
      }
      setToken(null);
      setState("idle");
    };
  }, [inBrowser, active, siteKey, container]);

  return {
    applies: inBrowser && siteKey !== null,
    state,
    token,
    reset() {
      const w = widget.current;
      if (!w) return;
      setToken(null);
      setState("checking");
      try {
        w.api.reset(w.id);
      } catch {
        setState("failed");
      }
    },
  };
}
