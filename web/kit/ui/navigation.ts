import { useCallback, useMemo } from "react";
import { useLocation, useNavigate } from "react-router";
import { useAuth } from "../session/auth-store";
import { useFrame } from "./frame-store";
import { LIST_SECTIONS, routeParams, SECTION_ROOTS, sectionOf, type LayoutClass, type RouteParams, type Section } from "./routes";

export interface NavigationChoice {
  to: string | null;
  panel: "open" | "close" | "toggle" | "keep";
}

/** What choosing a section in the rail or header does. */
export function chooseSection(
  section: Section,
  pathname: string,
  layout: LayoutClass,
  signedIn: boolean,
): NavigationChoice {
  const narrow = layout === "narrow";
  const root = SECTION_ROOTS[section];
  if (section === "auth") {
    return { to: signedIn ? (narrow ? "/settings" : "/settings/profile") : "/auth", panel: "close" };
  }
  if (section === sectionOf(pathname)) {
    if (narrow || !LIST_SECTIONS.has(section)) return { to: pathname === root ? null : root, panel: "keep" };
    return { to: null, panel: "toggle" };
  }
  // Tools too on a medium screen: its page opens the last tool, and without
  // the panel the list would wait for a second choice of Tools.
  const opensPanel = !narrow && LIST_SECTIONS.has(section);
  return { to: root, panel: opensPanel ? "open" : "keep" };
}

export function useChooseSection(pathname: string, layout: LayoutClass): (section: Section) => void {
  const navigate = useNavigate();
  const signedIn = useAuth((s) => s.status === "signedIn");
  return useCallback(
    (section: Section) => {
      const choice = chooseSection(section, pathname, layout, signedIn);
      if (choice.to) navigate(choice.to);
      const frame = useFrame.getState();
      if (choice.panel === "open") frame.setPanelOpen(true);
      else if (choice.panel === "close") frame.setPanelOpen(false);
      else if (choice.panel === "toggle") frame.setPanelOpen(!frame.panelOpen);
    },
    [navigate, signedIn, pathname, layout],
  );
}

/**
 * The current path's parameters. Screens read ids here rather than from the
 * router, so an id holding "/" comes back exactly as the path builder took it.
 */
export function useRouteParams(): RouteParams {
  const { pathname } = useLocation();
  return useMemo(() => routeParams(pathname), [pathname]);
}
