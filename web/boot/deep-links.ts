// Deep links: "quorvane://open/plans/abc" (or the web application's own
// https address) opens /plans/abc. The shell hands over the links the app was
// started with ("plugin:deep-link|get_current") and those of every later
// launch (the event "deep-link://new-url"). A link is outside input: only
// short paths into the sections below are taken, anything else is ignored.

import { useEffect, useRef } from "react";
import { useLocation, useNavigate } from "react-router";
import { webAppHost } from "../kit/platform/env";
import { callNative } from "../kit/platform/native";
import { isShell } from "../kit/platform/platform";

export const DEEP_LINK_EVENT = "deep-link://new-url";

const DEEP_LINK_SCHEME = "quorvane:";
const DEEP_LINK_HOST = "open";
const MAX_SEGMENTS = 3;
const SEGMENT_CHARACTERS = /^[A-Za-z0-9._~%:-]+$/;
const ROUTE_PREFIXES = ["/plans", "/courses", "/dives", "/reviews", "/tools", "/chat", "/notifications", "/logs", "/post-dive"];

/**
 * A segment is refused when it is, or decodes to, a dot segment, when it
 * decodes to something holding "/" (which would add a level), or when it does
 * not decode at all.
 */
function segmentAccepted(segment: string): boolean {
  if (!SEGMENT_CHARACTERS.test(segment)) return false;
  let decoded: string;
  try {
    decoded = decodeURIComponent(segment);
  } catch {
    return false;
  }
  return decoded !== "." && decoded !== ".." && !decoded.includes("/");
}

/** The route a deep link opens, or null when it is not one of ours. */
export function routeFromDeepLink(text: string, webHost: string = webAppHost()): string | null {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return null;
  }
  if (url.username || url.password) return null;
  if (url.protocol === DEEP_LINK_SCHEME) {
    if (url.host !== DEEP_LINK_HOST) return null;
  } else if (url.protocol === "https:") {
    if (url.hostname !== webHost || url.port !== "") return null;
  } else {
    return null;
  }
  const segments = url.pathname.split("/").filter((s) => s.length > 0);
  if (segments.length === 0) return "/";
  if (segments.length > MAX_SEGMENTS || !segments.every(segmentAccepted)) return null;
  const route = `/${segments.join("/")}`;
  return ROUTE_PREFIXES.some((p) => route === p || route.startsWith(`${p}/`)) ? route : null;
}

/** The route of the last link in a list that gives one. */
export function routeFromDeepLinks(links: unknown, webHost?: string): string | null {
  if (!Array.isArray(links)) return null;
  let route: string | null = null;
  for (const link of links) {
    if (typeof link !== "string") continue;
    route = routeFromDeepLink(link, webHost) ?? route;
  }
  return route;
}

// The links the app was started with are read once per page load, however
// often the frame mounts.
let startupLinksRead = false;

/** Opens the deep links the shell hands over, for the life of the frame. */
export function useDeepLinks(inShell: boolean = isShell): void {
  const navigate = useNavigate();
  const location = useLocation();
  // The handler reads the newest path and navigate function, not those of the first render.
  const latest = useRef({ navigate, pathname: location.pathname });
  latest.current = { navigate, pathname: location.pathname };

  useEffect(() => {
    if (!inShell) return;
    let live = true;
    let unlisten: (() => Promise<void>) | null = null;
    const handle = (links: unknown) => {
      if (!live || links === null) return;
      const route = routeFromDeepLinks(links);
      if (route && route !== latest.current.pathname) latest.current.navigate(route);
    };
    void (async () => {
      try {
        const glue = await import("../kit/platform/shell-events");
        const stop = await glue.listen<unknown>(DEEP_LINK_EVENT, handle);
        if (!live) {
          await stop();
          return;
        }
        unlisten = stop;
        if (!startupLinksRead) {
          startupLinksRead = true;
          handle(await callNative("plugin:deep-link|get_current"));
        }
      } catch (err) {
        console.error("[deep-link] unavailable:", err);
      }
    })();
    return () => {
      live = false;
      void unlisten?.().catch(() => {});
    };
  }, [inShell, latest]);
}
