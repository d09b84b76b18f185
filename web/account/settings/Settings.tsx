// Settings: on wide screens one page with its tabs; on narrow screens
// "/settings" is a menu and each tab is a page of its own.

import { NavLink, useNavigate } from "react-router";
import { useLayoutClass } from "../../kit/ui/layout";
import { useAuth } from "../../kit/session/auth-store";
import { initialsOf } from "../Account";
import { AccountTab } from "./AccountTab";
import { useAvatarImage } from "./avatar";
import { PreferencesTab } from "./PreferencesTab";
import { SecurityTab } from "./SecurityTab";
import "./settings.css";

export type SettingsTabId = "profile" | "security" | "preferences";

export const SETTINGS_TABS: ReadonlyArray<{ id: SettingsTabId; label: string }> = [
  { id: "profile", label: "Account" },
  { id: "security", label: "Security" },
  { id: "preferences", label: "Preferences" },
];

const TAB_SCREENS: Record<SettingsTabId, () => JSX.Element | null> = {
  profile: AccountTab,
  security: SecurityTab,
  preferences: PreferencesTab,
};

function LogOutButton() {
  const logout = useAuth((s) => s.logout);
  const navigate = useNavigate();
  return (
    <button
      type="button"
      title="Log out of this device"
      onClick={() => {
        void logout();
        navigate("/");
      }}
    >
      Log out
    </button>
  );
}

/** One tab: inside the wide page with the tab strip, or as a narrow screen's own page. */
export function SettingsPage({ tab }: { tab: SettingsTabId }) {
  const narrow = useLayoutClass() === "narrow";
  const Screen = TAB_SCREENS[tab];
  const label = SETTINGS_TABS.find((t) => t.id === tab)!.label;
  if (narrow) {
    return (
      <section className="settings-page settings-page--narrow">
        <h1>{label}</h1>
        <Screen />
      </section>
    );
  }
  return (
    <section className="settings-page">
      <header className="settings-head">
        <h1>Settings</h1>
        <LogOutButton />
      </header>
      <nav className="settings-tabs" aria-label="Settings">
        {SETTINGS_TABS.map((t) => (
          <NavLink key={t.id} to={`/settings/${t.id}`} replace className="settings-tab-link">
            {t.label}
          </NavLink>
        ))}
      </nav>
      <Screen />
    </section>
  );
}

/** The narrow screen's "/settings": who is signed in, one row per tab, and log out. */
export function SettingsMenu() {
  const user = useAuth((s) => s.user);
  const image = useAvatarImage(user?.avatarUrl);
  return (
    <section className="settings-page settings-page--narrow">
      <h1>Settings</h1>
      <NavLink to="/settings/profile" className="settings-identity">
        {image ? (
          <img className="settings-avatar" src={image} alt="" width={48} height={48} />
        ) : (
          <span className="settings-avatar settings-avatar--initials" aria-hidden="true">
            {initialsOf(user)}
          </span>
        )}
        <span>
          <strong>{`${user?.firstName ?? ""} ${user?.lastName ?? ""}`.trim()}</strong>
          <span className="settings-hint">{user?.email}</span>
        </span>
      </NavLink>
      <ul className="settings-menu">
        {SETTINGS_TABS.map((t) => (
          <li key={t.id}>
            <NavLink to={`/settings/${t.id}`}>{t.label}</NavLink>
          </li>
        ))}
      </ul>
      <LogOutButton />
    </section>
  );
}
