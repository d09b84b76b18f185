// Build-time settings (Vite reads VITE_* variables when the bundle is built),
// and the one the desktop shell may hand the page at start.

import { shellInternals } from "./bridge";
import { isShell } from "./platform";

/**
 * Where the account back end lives when the page is inside the desktop shell
 * and neither the launch nor the build named one: the service of this
 * repository at its default address (`make serve`). A deployment sets
 * VITE_QV_SHELL_API_BASE; `make run` starts the app with the address of the
 * service it started (the shell's `accountService`).
 */
export const DEFAULT_SHELL_API_BASE = "http://127.0.0.1:8787";

function trimSlash(url: string): string {
  return url.replace(/\/+$/, "");
}

/**
 * The account back end's base URL. Empty in a browser means the page's own
 * origin; the shell's pages live on the asset scheme, so they need a real
 * address. Inside the shell the address this launch was given comes first.
 */
export function apiBase(inShell: boolean = isShell): string {
  if (inShell) {
    const given = shellInternals()?.accountService;
    if (typeof given === "string" && given) return trimSlash(given);
  }
  const configured = (import.meta.env.VITE_QV_API_BASE as string | undefined) ?? "";
  if (configured) return trimSlash(configured);
  if (inShell) {
    const shellBase = (import.meta.env.VITE_QV_SHELL_API_BASE as string | undefined) ?? "";
    return trimSlash(shellBase || DEFAULT_SHELL_API_BASE);
  }
  return "";
}

/** The web application's host name: secure-web deep links must name it. */
export const DEFAULT_WEB_APP_HOST = "app.quorvane.app";

export function webAppHost(): string {
  const configured = (import.meta.env.VITE_QV_WEB_HOST as string | undefined) ?? "";
  return configured.trim().toLowerCase() || DEFAULT_WEB_APP_HOST;
}
