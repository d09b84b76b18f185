import { useLocation } from "react-router";
import { useDiveScreens } from "./dive-flows";

/** The notice of a dive path that led nowhere, on the page it was sent to. */
export function DiveNotice() {
  const notice = useDiveScreens((s) => s.notice);
  const { pathname } = useLocation();
  if (!notice || notice.path !== pathname) return null;
  return (
    <p className="dives-notice" role="status">
      {notice.text}
    </p>
  );
}
