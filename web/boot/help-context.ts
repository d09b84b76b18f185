// The handbook page that the shell's help menu (F1) opens: the page keeps the
// shell told which one fits the screen on show. The shell keeps the latest
// value; nothing is kept here.

import { useEffect } from "react";
import { isShell } from "../kit/platform/platform";

export const DEFAULT_HANDBOOK_PATH = "/start/interface";

/** First match wins: a prefix matches its own path and the paths below it. */
const HANDBOOK_RULES: ReadonlyArray<readonly [prefix: string, handbookPath: string]> = [
  ["/settings/profile", "/account/preferences"],
  ["/settings/security", "/account/security"],
  ["/settings/preferences", "/account/preferences"],
  ["/settings", "/account/preferences"],
  ["/notifications", "/account/notifications"],
  ["/ledger", "/account/ledger"],
  ["/courses", "/account/courses"],
  ["/plans", "/planning/creating-a-plan"],
  ["/tools", "/tools/using-the-tools"],
  ["/reviews", "/post-dive/starting-a-review"],
  ["/dives/computers", "/log/pairing"],
  ["/dives", "/log/reading-a-dive"],
  ["/chat", "/assistants/asking"],
  ["/auth", "/start/account"],
];

export function handbookPathFor(path: string): string {
  for (const [prefix, handbookPath] of HANDBOOK_RULES) {
    if (path === prefix || path.startsWith(`${prefix}/`)) return handbookPath;
  }
  return DEFAULT_HANDBOOK_PATH;
}

/** Tells the shell the handbook page of every path the page shows. */
export function useHelpContext(pathname: string, inShell: boolean = isShell): void {
  useEffect(() => {
    if (!inShell) return;
    const path = handbookPathFor(pathname);
    void import("../kit/platform/shell-invoke")
      .then((glue) => glue.callNative("set_help_context", { path }))
      // The help menu then opens the previous page, which is no harm.
      .catch(() => {});
  }, [pathname, inShell]);
}
