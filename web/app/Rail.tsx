import type { MouseEvent } from "react";
import { useAuth, firstNameOf } from "../kit/session/auth-store";
import { useConnectivity } from "../kit/session/connectivity";
import { accountLabel, Avatar } from "../account/Account";
import { SECTION_ROOTS, sectionOf, type Section } from "../kit/ui/routes";

export const ASSISTANT_OFFLINE = "The assistant needs an internet connection.";
export const TAGLINE = "Plan Smarter, Dive Safer";

const ITEMS: ReadonlyArray<{ id: Exclude<Section, "auth">; label: string; tooltip: string }> = [
  { id: "home", label: "Home", tooltip: "Home" },
  { id: "plans", label: "Plans", tooltip: "Dive plans and courses" },
  { id: "dives", label: "Dives", tooltip: "Your logbook: every dive from your computers" },
  { id: "reviews", label: "Reviews", tooltip: "Post-dive reviews of the plans you dived" },
  { id: "tools", label: "Tools", tooltip: "Gas, blending, consumption and oxygen calculators" },
  { id: "chat", label: "Assistant", tooltip: "Assistant" },
];

interface Props {
  pathname: string;
  onChoose: (section: Section) => void;
}

export function Rail({ pathname, onChoose }: Props) {
  const online = useConnectivity((s) => s.online);
  const user = useAuth((s) => s.user);
  const signedIn = useAuth((s) => s.status === "signedIn");
  const current = sectionOf(pathname);

  const choose = (section: Section, unavailable: boolean) => (event: MouseEvent) => {
    event.preventDefault();
    if (!unavailable) onChoose(section);
  };

  return (
    <nav className="nav-rail" aria-label="Main">
      <div className="nav-rail-brand">
        <img src="/logo.svg" alt="Quorvane" width={32} height={32} />
        <span className="nav-rail-tagline">{TAGLINE}</span>
      </div>
      <ul className="nav-rail-items">
        {ITEMS.map((item) => {
          const unavailable = item.id === "chat" && !online;
          return (
            <li key={item.id}>
              <a
                href={SECTION_ROOTS[item.id]}
                className={`nav-rail-item${unavailable ? " is-unavailable" : ""}`}
                data-tour={`nav-${item.id}`}
                title={unavailable ? ASSISTANT_OFFLINE : item.tooltip}
                aria-current={current === item.id ? "page" : undefined}
                aria-disabled={unavailable || undefined}
                onClick={choose(item.id, unavailable)}
              >
                {item.label}
              </a>
            </li>
          );
        })}
      </ul>
      <div className="nav-rail-foot">
        {signedIn ? (
          <a
            href="/settings"
            className="nav-rail-account"
            data-tour="nav-account"
            aria-label={accountLabel(user)}
            aria-current={current === "auth" ? "page" : undefined}
            onClick={choose("auth", false)}
          >
            <Avatar user={user} />
            <span>{firstNameOf(user)}</span>
          </a>
        ) : (
          <a href="/auth" className="nav-rail-item" onClick={choose("auth", false)}>
            Sign in
          </a>
        )}
      </div>
    </nav>
  );
}
