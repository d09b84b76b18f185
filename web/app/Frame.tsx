import { useEffect, useRef, useState } from "react";
import { bindSharedPlansToAuth } from "../account/shared/invite-accept";
import { ShareDialog } from "../account/shared/ShareDialog";
import { useLocation, useNavigate } from "react-router";
import { useAuth } from "../kit/session/auth-store";
import { BootServices } from "./BootServices";
import { useBootVeil } from "../boot/readiness";
import { startConnectivityMonitor } from "../kit/session/connectivity";
import { OfflineBar } from "../account/OfflineBar";
import { SignInScreen } from "../account/SignIn";
import { UpdatedTermsDialog } from "../account/UpdatedTerms";
import { AppRoutes } from "./AppRoutes";
import { BootVeil } from "./BootVeil";
import { ErrorBoundary } from "./ErrorBoundary";
import { useFrame, useFrameContributions } from "../kit/ui/frame-store";
import { frameView, type FrameView } from "./frame-view";
import { useStatusBarFollowsFullscreen } from "../kit/platform/fullscreen";
import { useLayoutClass } from "../kit/ui/layout";
import { useKeyboardBack, useSettingsReturn } from "./keyboard-back";
import { useChooseSection } from "../kit/ui/navigation";
import { ROUTE_HEADING_ATTR, useNeedsRouteHeading, usePageChange } from "./page-focus";
import { isShell } from "../kit/platform/platform";
import { TAGLINE, Rail } from "./Rail";
import {
  backTarget,
  LIST_SECTIONS,
  navDirection,
  navKey,
  navKeyText,
  panelOpensOn,
  railVisible,
  routeTitle,
  sectionOf,
  type NavDirection,
  type NavKey,
} from "../kit/ui/routes";
import { FullPage, fullPageFor, SidePanel } from "./SidePanel";
import { UNDERLAY_CLASS, useSwipeBack } from "./swipe";
import { Header } from "./Header";
import { SyncStatusLine } from "./SyncStatusLine";
import { currentPlanSync, bindPlanDataToAuth } from "../kit/plans/lifecycle";
import { useGuardedSignOut } from "../planner/SignOut";
import { PlanDialogs } from "../planner/plans-view";
import { bindDiveCacheToAuth } from "../kit/dives/lifecycle";
import { bindNotificationsToAuth } from "../account/notifications/store";
import { DeleteChatDialog } from "../assistant/AssistantPage";
import { bindChatSessionsToAuth } from "../assistant/sessions-store";
import { bindCoursesToAuth } from "../account/course/course-store";
import { bindReviewsToAuth, loadReviews } from "../reviews/review-store";
import { GuidedTour } from "../account/welcome/GuidedTour";
import { Welcome } from "../account/welcome/Welcome";

/**
 * Direction of the last navigation, for the route canvas's animations. It is
 * worked out while rendering, so the new page's first frame already carries it.
 */
function useNavDirection(key: NavKey, swipeFlag: React.MutableRefObject<boolean>): NavDirection {
  const last = useRef<{ key: NavKey; direction: NavDirection }>({ key, direction: "forward" });
  if (navKeyText(last.current.key) !== navKeyText(key)) {
    last.current = { key, direction: navDirection(last.current.key, key, swipeFlag.current) };
    swipeFlag.current = false;
  }
  return last.current.direction;
}

const GATE_OFFLINE_DETAIL = "Signing in needs a connection. Your saved dives are still on this device.";

/** All a visitor sees: the brand, the sign-in screen and the offline bar. */
function SignInGate() {
  return (
    <div className="sign-in-gate">
      <div className="sign-in-brand">
        <img src="/logo.svg" alt="Quorvane" width={48} height={48} />
        <span className="nav-rail-tagline">{TAGLINE}</span>
      </div>
      <main id="app-main" className="app-main">
        <SignInScreen />
      </main>
      <OfflineBar detail={GATE_OFFLINE_DETAIL} />
    </div>
  );
}

function SignedInFrame() {
  const location = useLocation();
  const navigate = useNavigate();
  const { pathname } = location;
  const layout = useLayoutClass();
  const narrow = layout === "narrow";
  const section = sectionOf(pathname);
  const sharedPlanOpen = useFrame((s) => s.sharedPlanOpen);
  const setPanelOpen = useFrame((s) => s.setPanelOpen);
  const titles = useFrameContributions((s) => s.titles);
  const chooseSection = useChooseSection(pathname, layout);
  const { signOut, dialog: signOutDialog } = useGuardedSignOut();

  // The plans shared with the user are reloaded whenever the plans section
  // shows; the review rows and saved reviews whenever dives or reviews show.
  useEffect(() => {
    if (section === "plans") void currentPlanSync()?.reloadSharedPlans();
    if (section === "dives" || section === "reviews") void loadReviews();
  }, [section]);

  const swipeFlag = useRef(false);
  const key = navKey(pathname, layout);
  const direction = useNavDirection(key, swipeFlag);

  const title = routeTitle(pathname, titles);
  const announcement = usePageChange(pathname, title);
  const [main, setMain] = useState<HTMLElement | null>(null);
  const needsHeading = useNeedsRouteHeading(main, pathname);

  // Side panel: opens by itself on the list roots, closes when the section
  // has none, and never shows on a narrow screen.
  useEffect(() => {
    if (narrow) setPanelOpen(false);
    else if (panelOpensOn(pathname)) setPanelOpen(true);
  }, [pathname, narrow, setPanelOpen]);
  useEffect(() => {
    if (!LIST_SECTIONS.has(section)) setPanelOpen(false);
  }, [section, setPanelOpen]);

  // Swipe back, the header's Back and the keys share one target.
  const settingsReturn = useSettingsReturn(pathname);
  const back = backTarget(pathname, layout, settingsReturn);
  useKeyboardBack({ back, layout, inShell: isShell });
  const [underlay, setUnderlay] = useState<string | null>(null);
  const backRef = useRef(back);
  backRef.current = back;
  useSwipeBack({
    enabled: narrow && back !== null,
    onEngage: () => setUnderlay(backRef.current),
    onCommit: () => {
      const target = backRef.current;
      if (!target) return;
      swipeFlag.current = true;
      navigate(target);
    },
    onEnd: () => setUnderlay(null),
  });

  const fullPage = narrow ? fullPageFor(pathname, sharedPlanOpen) : null;
  const underlayPage = underlay && narrow ? fullPageFor(underlay, sharedPlanOpen) : null;

  const focusPageArea = () => {
    const target = document.querySelector<HTMLElement>(".mobile-full-page") ?? document.getElementById("app-main");
    if (!target) return;
    if (!target.hasAttribute("tabindex")) target.setAttribute("tabindex", "-1");
    target.focus();
  };

  return (
    <div className={`app-frame app-frame--${layout}`}>
      <a
        className="skip-link"
        href="#app-main"
        onClick={(e) => {
          e.preventDefault();
          focusPageArea();
        }}
      >
        Skip to content
      </a>
      <div className="visually-hidden" role="status" aria-live="polite">
        {announcement}
      </div>
      <Header pathname={pathname} layout={layout} back={back} onChoose={chooseSection} />
      <Welcome />
      <GuidedTour />
      <div className="app-body">
        {underlay ? (
          <div className={UNDERLAY_CLASS} aria-hidden="true">
            {underlayPage ? <FullPage page={underlayPage} /> : <AppRoutes location={underlay} />}
          </div>
        ) : null}
        {railVisible(pathname, layout, sharedPlanOpen) ? <Rail pathname={pathname} onChoose={chooseSection} /> : null}
        {fullPage ? <FullPage key={fullPage.key} page={fullPage} direction={direction} /> : null}
        {!narrow ? <SidePanel pathname={pathname} layout={layout} /> : null}
        <main
          id="app-main"
          ref={setMain}
          className="app-main route-canvas"
          data-nav-dir={direction}
          hidden={fullPage ? true : undefined}
        >
          {needsHeading ? (
            <h1 className="visually-hidden" {...{ [ROUTE_HEADING_ATTR]: "" }}>
              {title}
            </h1>
          ) : null}
          <ErrorBoundary variant="page" resetKey={pathname} onGoHome={() => navigate("/")}>
            <AppRoutes />
          </ErrorBoundary>
        </main>
      </div>
      <SyncStatusLine />
      <OfflineBar />
      <UpdatedTermsDialog signOut={signOut} />
      {signOutDialog}
      <PlanDialogs />
      <ShareDialog />
      <DeleteChatDialog />
    </div>
  );
}

/** After a sign-in on the sign-in route, the app starts at Home. */
function useHomeAfterSignIn(view: FrameView): void {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const last = useRef(view);
  useEffect(() => {
    if (last.current === "gate" && view === "app" && pathname === "/auth") navigate("/", { replace: true });
    last.current = view;
  }, [view, pathname, navigate]);
}

export function Frame() {
  const hydrated = useAuth((s) => s.hydrated);
  const status = useAuth((s) => s.status);
  const view = frameView({ hydrated, status });
  const veil = useBootVeil(hydrated);

  useEffect(() => {
    void useAuth.getState().hydrate();
    return startConnectivityMonitor();
  }, []);
  // Each sign-in restores the plans and syncs them and the planner defaults.
  useEffect(() => bindPlanDataToAuth(), []);
  // Each sign-in loads the account's dives and sends what this device holds.
  useEffect(() => bindDiveCacheToAuth(), []);
  // From sign-in to sign-out the notifications poll and follow their live channel.
  useEffect(() => bindNotificationsToAuth(), []);
  useEffect(() => bindChatSessionsToAuth(), []);
  // Courses load at sign-in and clear at sign-out.
  useEffect(() => bindCoursesToAuth(), []);
  // Reviews are forgotten at sign-out.
  useEffect(() => bindReviewsToAuth(), []);
  // Each sign-in accepts a waiting plan invitation; signing out closes a shared plan.
  const navigate = useNavigate();
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  useEffect(() => bindSharedPlansToAuth((path) => navigateRef.current(path)), []);
  useStatusBarFollowsFullscreen(isShell);
  useHomeAfterSignIn(view);

  // Until the session is known only the veil shows; it stays over the first
  // screen until the readiness rule lifts it.
  return (
    <>
      {view === "gate" ? <SignInGate /> : view === "app" ? <SignedInFrame /> : null}
      <BootServices hydrated={hydrated} />
      {veil.state !== "done" ? <BootVeil state={veil.state} onFaded={veil.faded} /> : null}
    </>
  );
}
