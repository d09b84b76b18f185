// Keyboard ways back. Escape leaves the settings pages of a wide or medium
// screen (a page of its own there, without the rail), and inside the desktop
// shell, whose web view binds no history keys, Alt+Left and Alt+Right go
// back and forward as in a browser.

import { useEffect, useRef } from "react";
import { useLocation, useNavigate } from "react-router";
import { isModalOpen } from "../kit/ui/modal";
import { isSettingsPath, type LayoutClass } from "../kit/ui/routes";

/** The last path outside settings: where leaving settings returns to. */
export function useSettingsReturn(pathname: string): string {
  const last = useRef("/");
  if (!isSettingsPath(pathname) && pathname !== "/auth") last.current = pathname;
  return last.current;
}

/** How far back the router's history reaches from here (0 at its first entry). */
function historyIndex(): number {
  const idx = (window.history.state as { idx?: unknown } | null)?.idx;
  return typeof idx === "number" ? idx : 0;
}

export function useKeyboardBack(options: { back: string | null; layout: LayoutClass; inShell: boolean }): void {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const current = useRef(options);
  current.current = options;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.shiftKey) return;
      const { back, layout, inShell } = current.current;
      if (event.key === "Escape" && !event.altKey) {
        if (layout === "narrow" || !isSettingsPath(pathname) || !back || isModalOpen()) return;
        event.preventDefault();
        navigate(back);
        return;
      }
      if (!inShell || !event.altKey || (event.key !== "ArrowLeft" && event.key !== "ArrowRight")) return;
      event.preventDefault();
      if (event.key === "ArrowRight") navigate(1);
      else if (historyIndex() > 0) navigate(-1);
      // The window's first page has no history behind it: Back goes up instead.
      else if (back) navigate(back);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [navigate, pathname]);
}
