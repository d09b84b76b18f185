// Paths, sections and the navigation model of the frame. Everything here is a
// pure function of the path (and the layout class), so the frame, the tests
// and the screens agree on one set of rules.

export type Section = "home" | "plans" | "dives" | "reviews" | "tools" | "chat" | "auth";
/** The retired ledger paths still have a section of their own; they redirect home. */
export type PathSection = Section | "ledger";

export const LIST_SECTIONS: ReadonlySet<PathSection> = new Set(["plans", "dives", "reviews", "chat", "tools"]);

export const SECTION_ROOTS: Record<Section, string> = {
  home: "/",
  plans: "/plans",
  dives: "/dives",
  reviews: "/reviews",
  chat: "/chat",
  tools: "/tools",
  auth: "/auth",
};

export function segmentsOf(path: string): string[] {
  return path.split("/").filter((s) => s.length > 0);
}

function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

export function sectionOf(path: string): PathSection {
  const [first, second] = segmentsOf(path);
  switch (first) {
    case "plans":
    case "courses":
      return "plans";
    case "ledger":
      return "ledger";
    case "dives":
      return second === "review" ? "reviews" : "dives";
    case "logs":
      return "dives";
    case "reviews":
    case "post-dive":
      return "reviews";
    case "chat":
      return "chat";
    case "tools":
    case "gas":
      return "tools";
    case "auth":
    case "settings":
    case "notifications":
      return "auth";
    default:
      return "home";
  }
}

// ---- Path builders ------------------------------------------------------

const enc = encodeURIComponent;
export const paths = {
  plan: (planId: string) => `/plans/${enc(planId)}`,
  chat: (chatId: string) => `/chat/${enc(chatId)}`,
  course: (courseId: string) => `/courses/${enc(courseId)}`,
  tool: (toolId: string) => `/tools/${enc(toolId)}`,
  review: (planId: string) => `/reviews/${enc(planId)}`,
  dive: (deviceAddress: string, diveId: string) => `/dives/${enc(deviceAddress)}/${enc(diveId)}`,
  computer: (deviceAddress: string) => `/dives/computers/${enc(deviceAddress)}`,
};

/**
 * The navigation state of a page the app opened by itself (the bare "/plans"
 * opening the plan changed last), not one the user chose.
 */
export const OPENED_BY_APP = { openedByApp: true } as const;
export const openedByApp = (state: unknown): boolean => (state as { openedByApp?: unknown } | null)?.openedByApp === true;

// ---- Route parameters ---------------------------------------------------

export interface RouteParams {
  planId: string | null;
  chatId: string | null;
  deviceAddress: string | null;
  diveId: string | null;
  postDivePlanId: string | null;
  courseId: string | null;
  toolId: string | null;
  invoiceId: string | null;
}

/**
 * Matches a path's segments against a pattern such as "/plans/:planId". Each
 * segment is percent-decoded on its own (one that does not decode stays as it
 * is), so an id holding "/" or "%2F" stays one value. Static segments compare
 * without regard to case, as the router's do.
 */
function matchSegments(pattern: string, segments: string[]): Record<string, string> | null {
  const parts = pattern.split("/").slice(1);
  if (parts.length !== segments.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < parts.length; i++) {
    if (parts[i].startsWith(":")) params[parts[i].slice(1)] = segments[i];
    else if (parts[i].toLowerCase() !== segments[i].toLowerCase()) return null;
  }
  return params;
}

export function routeParams(pathname: string): RouteParams {
  const trimmed = pathname.length > 1 && pathname.endsWith("/") ? pathname.slice(0, -1) : pathname;
  const segments = trimmed.split("/").slice(1).map(decodeSegment);
  const param = (pattern: string, name: string): string | null => matchSegments(pattern, segments)?.[name] || null;

  const computerAddress = param("/dives/computers/:deviceAddress", "deviceAddress");
  const reviewUnderDives = param("/dives/review/:planId", "planId");
  // "/dives/computers/x" and "/dives/review/x" would also fit the dive
  // pattern; they are not dives.
  const dive = computerAddress === null && reviewUnderDives === null ? matchSegments("/dives/:deviceAddress/:diveId", segments) : null;
  const diveDevice = dive?.deviceAddress || null;
  return {
    planId: param("/plans/:planId", "planId"),
    chatId: param("/chat/:chatId", "chatId"),
    deviceAddress: diveDevice ?? computerAddress,
    diveId: diveDevice ? dive?.diveId || null : null,
    postDivePlanId: param("/reviews/:planId", "planId") ?? reviewUnderDives,
    courseId: param("/courses/:courseId", "courseId"),
    toolId: param("/tools/:toolId", "toolId"),
    invoiceId: param("/ledger/invoices/:invoiceId", "invoiceId"),
  };
}

// ---- Legacy redirects ---------------------------------------------------

/** Where an old address ("/logs/…", "/post-dive/…", "/dives/review/…", "/gas") lives now. */
export function legacyRedirect(pathname: string): string {
  const [first, ...rawRest] = segmentsOf(pathname);
  const rest = rawRest.map(decodeSegment);
  switch (first) {
    case "logs":
      if (rest.length === 0) return "/dives";
      if (rest.length === 1) return paths.computer(rest[0]);
      if (rest.length === 2) return paths.dive(rest[0], rest[1]);
      return "/dives";
    case "post-dive":
      return rest.length === 1 ? paths.review(rest[0]) : "/reviews";
    case "dives":
      if (rest[0] === "review") return rest.length === 2 ? paths.review(rest[1]) : "/reviews";
      return "/";
    case "gas":
      return paths.tool("blend");
    default:
      return "/";
  }
}

// ---- Back targets, depth and the navigation key -------------------------

export function isSettingsPath(path: string): boolean {
  return path === "/settings" || path.startsWith("/settings/");
}

/**
 * Where the header's back button (and the swipe back) goes; null on "/".
 * Only a narrow screen has a settings menu at "/settings": elsewhere that
 * address opens the first tab again, so leaving settings goes back to where
 * the user opened them from (`settingsReturn`, "/" when unknown).
 */
export function backTarget(pathname: string, layout: LayoutClass = "narrow", settingsReturn = "/"): string | null {
  const p = routeParams(pathname);
  const path = pathname.length > 1 ? pathname.replace(/\/+$/, "") : pathname;
  if (isSettingsPath(path) && layout !== "narrow") return isSettingsPath(settingsReturn) ? "/" : settingsReturn;
  if (path === "/settings") return "/";
  if (isSettingsPath(path)) return "/settings";
  if (p.postDivePlanId) return "/reviews";
  if (p.diveId) return "/dives";
  if (p.deviceAddress) return "/dives/computers";
  if (path === "/dives/computers") return "/dives";
  if (p.planId) return "/plans";
  if (p.chatId) return "/chat";
  if (p.courseId) return "/courses";
  if (path === "/courses") return "/plans";
  if (p.toolId) return "/tools";
  return path === "/" ? null : "/";
}

export type LayoutClass = "narrow" | "medium" | "wide";

/** How deep a page sits below its section's list, on narrow screens only. */
export function pathDepth(pathname: string, layout: LayoutClass): number {
  if (layout !== "narrow") return 0;
  const p = routeParams(pathname);
  if (p.diveId || p.deviceAddress || p.courseId) return 2;
  if (pathname === "/dives/computers" || pathname === "/courses") return 1;
  if (p.planId || p.chatId || p.toolId || p.postDivePlanId) return 1;
  return 0;
}

export const NAV_KEY_ORDER = [
  "home",
  "plans",
  "dives",
  "reviews",
  "tools",
  "chat",
  "ledger",
  "auth:account",
  "auth:settings",
  "auth:settings:sub",
  "auth:notifications",
] as const;

export interface NavKey {
  /** The section, or the refined auth key. */
  base: string;
  depth: number;
}

export function navKey(pathname: string, layout: LayoutClass): NavKey {
  const section = sectionOf(pathname);
  if (section === "auth") {
    let base = "auth:account";
    if (isSettingsPath(pathname)) base = layout === "narrow" && pathname.startsWith("/settings/") ? "auth:settings:sub" : "auth:settings";
    else if (pathname === "/notifications" || pathname.startsWith("/notifications/")) base = "auth:notifications";
    return { base, depth: 0 };
  }
  return { base: section, depth: pathDepth(pathname, layout) };
}

export function navKeyText(key: NavKey): string {
  return key.depth > 0 ? `${key.base}:${key.depth}` : key.base;
}

export type NavDirection = "forward" | "back" | "swipe";

export function navDirection(from: NavKey, to: NavKey, fromSwipe: boolean): NavDirection {
  if (fromSwipe) return "swipe";
  if (from.base === to.base) return to.depth >= from.depth ? "forward" : "back";
  const order = NAV_KEY_ORDER as readonly string[];
  return order.indexOf(to.base) >= order.indexOf(from.base) ? "forward" : "back";
}

// ---- Route titles -------------------------------------------------------

/** Names that only the screens know; each answers null until it knows. */
export interface TitleLookups {
  planName(planId: string): string | null;
  courseName(courseId: string): string | null;
  reviewPlanName(planId: string): string | null;
  diveNumber(deviceAddress: string, diveId: string): number | null;
  computerName(deviceAddress: string): string | null;
  toolTitle(toolId: string): string | null;
}

export const noTitleLookups: TitleLookups = {
  planName: () => null,
  courseName: () => null,
  reviewPlanName: () => null,
  diveNumber: () => null,
  computerName: () => null,
  toolTitle: () => null,
};

export const SETTINGS_TABS = [
  { id: "profile", label: "Account" },
  { id: "security", label: "Security" },
  { id: "preferences", label: "Preferences" },
] as const;

export function routeTitle(pathname: string, lookups: TitleLookups = noTitleLookups): string {
  const p = routeParams(pathname);
  const section = sectionOf(pathname);
  switch (section) {
    case "home":
    case "ledger":
      return pathname === "/" ? "Home" : "Page not found";
    case "plans":
      if (pathname === "/courses") return "Courses";
      if (p.courseId) return lookups.courseName(p.courseId) || "Course";
      return (p.planId && lookups.planName(p.planId)) || "Plans";
    case "reviews":
      if (p.postDivePlanId) return lookups.reviewPlanName(p.postDivePlanId) || "Review";
      return "Reviews";
    case "dives":
      if (p.deviceAddress && p.diveId) {
        const n = lookups.diveNumber(p.deviceAddress, p.diveId);
        return n === null || n === undefined ? "Dive" : `Dive #${n}`;
      }
      if (p.deviceAddress) return lookups.computerName(p.deviceAddress) || p.deviceAddress || "Computer";
      if (pathname === "/dives/computers") return "Computers";
      return "Dives";
    case "tools":
      return (p.toolId && lookups.toolTitle(p.toolId)) || "Tools";
    case "chat":
      return "Assistant";
    case "auth": {
      if (pathname === "/notifications") return "Notifications";
      if (isSettingsPath(pathname)) {
        const tab = SETTINGS_TABS.find((t) => pathname === `/settings/${t.id}`);
        return tab ? tab.label : "Settings";
      }
      return "Account";
    }
  }
}

export function pageTitle(routeTitleText: string): string {
  return `${routeTitleText} · Quorvane`;
}

// ---- Frame visibility rules --------------------------------------------

const NARROW_RAIL_PATHS = new Set(["/", "/plans", "/dives", "/reviews", "/tools"]);

export function railVisible(pathname: string, layout: LayoutClass, sharedPlanOpen: boolean): boolean {
  if (layout === "narrow") return sharedPlanOpen || NARROW_RAIL_PATHS.has(pathname);
  return !isSettingsPath(pathname);
}

/** Paths on which the section's side panel opens by itself (wide and medium). */
export function panelOpensOn(pathname: string): boolean {
  return (
    ["/plans", "/courses", "/dives", "/dives/computers", "/reviews", "/chat"].includes(pathname) ||
    pathname.startsWith("/dives/computers/")
  );
}

export function isNarrowTopLevel(pathname: string): boolean {
  return ["/plans", "/dives", "/reviews", "/tools"].includes(pathname);
}
