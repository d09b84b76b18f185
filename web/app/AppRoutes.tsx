import { Navigate, Route, Routes, useLocation, type Location } from "react-router";
import { useLayoutClass } from "../kit/ui/layout";
import { NotFound } from "./NotFound";
import { AssistantPage } from "../assistant/AssistantPage";
import { Placeholder } from "./Placeholder";
import { legacyRedirect } from "../kit/ui/routes";
import { PlanEditorRoute } from "../planner/editor/PlanEditor";
import { PlansHome } from "../planner/plans-view";
import { coursePlans } from "../planner/list/course-plans";
import { SharedPlanGate } from "../account/shared/SharedPlanView";
import { ToolsScreen } from "../tools/ToolsScreen";
import { DiveRoute, DivesHome } from "../dives/dives-view";
import { SettingsMenu, SettingsPage } from "../account/settings/Settings";
import { CoursePage, CoursesPage } from "../account/course/Courses";
import { Home } from "./home/Home";
import { NotificationsPage } from "../account/notifications/Notifications";
import { ReviewRoute, ReviewsHome } from "../reviews/reviews-view";

function LegacyRedirect() {
  const { pathname } = useLocation();
  return <Navigate to={legacyRedirect(pathname)} replace />;
}

/** "/settings" is the settings menu on a narrow screen, the first tab elsewhere. */
function SettingsIndex() {
  const layout = useLayoutClass();
  if (layout === "narrow") return <SettingsMenu />;
  return <Navigate to="/settings/profile" replace />;
}

/**
 * The route table. Screens that are not built yet show a placeholder
 * heading. `location` lets the swipe-back underlay render another path.
 */
export function AppRoutes({ location }: { location?: Partial<Location> | string }) {
  return (
    <Routes location={location}>
      <Route path="/" element={<Home />} />
      <Route path="/plans" element={<SharedPlanGate><PlansHome /></SharedPlanGate>} />
      <Route path="/plans/:planId" element={<SharedPlanGate><PlanEditorRoute /></SharedPlanGate>} />
      <Route path="/courses" element={<CoursesPage />} />
      <Route path="/courses/:courseId" element={<CoursePage plans={coursePlans} />} />
      <Route path="/ledger/*" element={<Navigate to="/" replace />} />
      <Route path="/dives" element={<DivesHome />} />
      <Route path="/dives/computers" element={<DivesHome />} />
      <Route path="/dives/computers/:deviceAddress" element={<DivesHome />} />
      <Route path="/dives/:deviceAddress/:diveId" element={<DiveRoute />} />
      <Route path="/reviews" element={<ReviewsHome />} />
      <Route path="/reviews/:planId" element={<ReviewRoute />} />
      <Route path="/logs/*" element={<LegacyRedirect />} />
      <Route path="/post-dive/*" element={<LegacyRedirect />} />
      <Route path="/dives/review/*" element={<LegacyRedirect />} />
      <Route path="/gas/*" element={<LegacyRedirect />} />
      <Route path="/chat" element={<AssistantPage />} />
      <Route path="/chat/:chatId" element={<AssistantPage />} />
      <Route path="/tools" element={<ToolsScreen />} />
      <Route path="/tools/:toolId" element={<ToolsScreen />} />
      <Route path="/settings">
        <Route index element={<SettingsIndex />} />
        <Route path="profile" element={<SettingsPage tab="profile" />} />
        <Route path="security" element={<SettingsPage tab="security" />} />
        <Route path="preferences" element={<SettingsPage tab="preferences" />} />
      </Route>
      <Route path="/auth" element={<Placeholder title="Account" />} />
      <Route path="/notifications" element={<NotificationsPage />} />
      <Route path="/invites" element={<Navigate to="/" replace />} />
      <Route path="/affiliations/*" element={<Navigate to="/" replace />} />
      <Route path="*" element={<NotFound />} />
    </Routes>
  );
}
