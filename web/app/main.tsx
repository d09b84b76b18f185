import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { analytics } from "../account/analytics";
import { currentToken } from "../kit/session/auth-store";
import { installShellContextMenuRule } from "./context-menu";
import { setEngineTokenGetter } from "../kit/platform/engine";
import { ErrorBoundary } from "./ErrorBoundary";
import { Frame } from "./Frame";
import { captureInvitation } from "./invite";
import { isShell } from "../kit/platform/platform";
import { startTheme } from "../kit/ui/theme";
import { registerPlansView } from "../planner/plans-view";
import { registerToolsView } from "../tools/ToolsScreen";
import { registerDivesView } from "../dives/dives-view";
import { registerReviewsView } from "../reviews/reviews-view";
import { registerChatView } from "../assistant/AssistantPage";
import { fillFeatureSlots } from "./slots";
import "./fonts.css";
import "./app.css";

// Boot order: everything here runs before the first render.
if (isShell) installShellContextMenuRule();
setEngineTokenGetter(currentToken);
captureInvitation();
startTheme();
analytics.start();
fillFeatureSlots();
registerPlansView();
registerToolsView();
registerDivesView();
registerReviewsView();
registerChatView();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary variant="screen">
        <BrowserRouter>
          <Frame />
        </BrowserRouter>
      </ErrorBoundary>
    </StrictMode>,
  );
}
