import { useNavigate } from "react-router";
import { useAuth } from "../kit/session/auth-store";
import { useConnectivity } from "../kit/session/connectivity";
import { accountLabel, Avatar } from "../account/Account";
import { NotificationBell } from "../account/notifications/Notifications";
import { useFrame, useFrameContributions } from "../kit/ui/frame-store";
import { ASSISTANT_OFFLINE } from "./Rail";
import { isNarrowTopLevel, routeParams, sectionOf, type LayoutClass, type Section } from "../kit/ui/routes";

interface Props {
  pathname: string;
  layout: LayoutClass;
  /** Where Back goes (the frame's target, shared with the swipe and the keys). */
  back: string | null;
  onChoose: (section: Section) => void;
}

function AssistantButton({ onChoose }: { onChoose: (s: Section) => void }) {
  const online = useConnectivity((s) => s.online);
  return (
    <button
      type="button"
      className={`header-action${online ? "" : " is-unavailable"}`}
      aria-label="Assistant"
      data-tour="nav-chat-phone"
      title={online ? "Assistant" : ASSISTANT_OFFLINE}
      aria-disabled={!online || undefined}
      onClick={() => online && onChoose("chat")}
    >
      Assistant
    </button>
  );
}

export function Header({ pathname, layout, back, onChoose }: Props) {
  const navigate = useNavigate();
  const user = useAuth((s) => s.user);
  const sharedPlanOpen = useFrame((s) => s.sharedPlanOpen);
  const deleteChat = useFrameContributions((s) => s.deleteChat);
  const section = sectionOf(pathname);
  const narrow = layout === "narrow";
  const chatId = routeParams(pathname).chatId;

  return (
    <header className="app-header">
      {section !== "home" && back ? (
        <button type="button" className="header-back" aria-label="Back" onClick={() => navigate(back)}>
          ‹
        </button>
      ) : (
        <img className="header-logo" src="/logo.svg" alt="Quorvane" width={28} height={28} />
      )}
      <div className="header-actions">
        {!narrow || section === "home" ? <NotificationBell /> : null}
        {section === "home" ? (
          <>
            {narrow ? <AssistantButton onChoose={onChoose} /> : null}
            <button
              type="button"
              className="header-account"
              data-tour="nav-account-phone"
              aria-label={accountLabel(user)}
              onClick={() => onChoose("auth")}
            >
              <Avatar user={user} />
            </button>
          </>
        ) : narrow && isNarrowTopLevel(pathname) && !sharedPlanOpen ? (
          <AssistantButton onChoose={onChoose} />
        ) : narrow && chatId && deleteChat ? (
          <button type="button" className="header-action" onClick={() => deleteChat(chatId)}>
            Delete this chat
          </button>
        ) : null}
      </div>
    </header>
  );
}
