import { useEffect } from "react";
import { useLocation } from "react-router";
import { usePageViews } from "../account/analytics";
import { useDeepLinks } from "../boot/deep-links";
import { useHelpContext } from "../boot/help-context";
import { UpdateScreen } from "../boot/UpdateScreen";
import { checkForUpdate } from "../boot/updates";

/**
 * What runs beside every screen for the life of the frame: the help menu's
 * page, deep links, page views, and the update check once the session is
 * known, with the update screen above everything.
 */
export function BootServices({ hydrated }: { hydrated: boolean }) {
  const { pathname } = useLocation();
  useHelpContext(pathname);
  useDeepLinks();
  usePageViews(pathname);
  useEffect(() => {
    if (hydrated) void checkForUpdate();
  }, [hydrated]);
  return <UpdateScreen />;
}
