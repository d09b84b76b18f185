// Full-screen sheets announce themselves with "quorvane:fullscreen"; inside
// the shell the frame hides the status bar while one is open.

import { useEffect } from "react";
import { callNative } from "./native";

export const FULLSCREEN_EVENT = "quorvane:fullscreen";

export function announceFullscreen(open: boolean): void {
  window.dispatchEvent(new CustomEvent(FULLSCREEN_EVENT, { detail: { open } }));
}

function setStatusBarHidden(hidden: boolean): void {
  callNative("set_status_bar_hidden", { hidden }).catch(() => {});
}

export function useStatusBarFollowsFullscreen(inShell: boolean): void {
  useEffect(() => {
    if (!inShell) return;
    const onFullscreen = (event: Event) => {
      const detail = (event as CustomEvent<{ open?: unknown } | null>).detail;
      setStatusBarHidden(detail?.open === true);
    };
    window.addEventListener(FULLSCREEN_EVENT, onFullscreen);
    return () => {
      window.removeEventListener(FULLSCREEN_EVENT, onFullscreen);
      setStatusBarHidden(false);
    };
  }, [inShell]);
}
