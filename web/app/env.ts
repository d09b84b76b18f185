// Build-time settings (Vite reads VITE_* variables when the bundle is built).

import { isShell } from "./platform";

/**
 * Where the account back end lives when the page is inside the desktop shell
 * and the build did not name one: the service of this repository at its
 * default address (`make serve`). `make run` builds against the port of the
 * service it starts; a deployment sets VITE_QV_SHELL_API_BASE.
 */
export const DEFAULT_SHELL_API_BASE = "http://127.0.0.1:8787";

function trimSlash(url: string): string {
  return url.replace(/\/+$/, "");
}

/**
 * The account back end's base URL. Empty in a browser means the page's own
 * origin; the shell's pages live on the asset scheme, so they need a real
 * address.
 */
export function apiBase(inShell: boolean = isShell): string {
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
