// After a path change: the document title, a polite announcement of the new
// page, focus on its heading, and scroll back to the top — so keyboard and
// screen-reader users land on the new page the way sighted users do.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { isModalOpen } from "../kit/ui/modal";
import { pageTitle } from "../kit/ui/routes";

const SCROLL_ROOTS = ".app-main, .mobile-full-page";
const HEADINGS = "h1, h2, h3, h4, h5, h6, [role='heading']";
export const ROUTE_HEADING_ATTR = "data-route-heading";

export function resetScroll(): void {
  window.scrollTo(0, 0);
  for (const root of Array.from(document.querySelectorAll<HTMLElement>(SCROLL_ROOTS))) {
    const candidates = [root, ...Array.from(root.querySelectorAll<HTMLElement>("*"))];
    for (const el of candidates) {
      if ((el.scrollTop !== 0 || el.scrollLeft !== 0) && !el.closest("[data-scroll-keep]")) {
        el.scrollTop = 0;
        el.scrollLeft = 0;
      }
    }
  }
}

/** The page area focus should go to: an open full page, else the main area. */
function pageArea(): HTMLElement | null {
  return document.querySelector<HTMLElement>(".mobile-full-page") ?? document.getElementById("app-main");
}

function focusIsHome(): boolean {
  const active = document.activeElement;
  if (!active || active === document.body) return false;
  return !!active.closest("#app-main, .mobile-full-page, .nav-rail, .side-panel.is-open");
}

export function focusPage(): void {
  if (isModalOpen() || focusIsHome()) return;
  const area = pageArea();
  if (!area) return;
  const heading = area.querySelector<HTMLElement>(HEADINGS);
  const target = heading ?? area;
  if (!target.hasAttribute("tabindex")) target.setAttribute("tabindex", "-1");
  target.focus({ preventScroll: true });
}

/**
 * Keeps title, announcement, focus and scroll in step with the path.
 * Answers the text for the live region.
 */
export function usePageChange(pathname: string, routeTitle: string): string {
  const [announcement, setAnnouncement] = useState("");
  const first = useRef(true);
  const routeTitleRef = useRef(routeTitle);
  routeTitleRef.current = routeTitle;

  useEffect(() => {
    document.title = pageTitle(routeTitle);
  }, [routeTitle]);

  useLayoutEffect(() => {
    resetScroll();
    const frame = requestAnimationFrame(() => {
      resetScroll();
      if (first.current) {
        first.current = false;
        return;
      }
      setAnnouncement(routeTitleRef.current);
      focusPage();
    });
    return () => cancelAnimationFrame(frame);
    // Only a new path moves focus; a title that fills in later does not.
  }, [pathname]);

  return announcement;
}

/**
 * Whether the page inside `container` lacks a heading of its own, watched as
 * the page renders. The frame then supplies a visually hidden one.
 */
export function useNeedsRouteHeading(container: HTMLElement | null, pathname: string): boolean {
  const [needs, setNeeds] = useState(false);
  useEffect(() => {
    if (!container) return;
    const check = () => {
      const own = Array.from(container.querySelectorAll(HEADINGS)).some((h) => !h.hasAttribute(ROUTE_HEADING_ATTR));
      setNeeds(!own);
    };
    check();
    const observer = new MutationObserver(check);
    observer.observe(container, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, [container, pathname]);
  return needs;
}
