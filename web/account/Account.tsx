import type { User } from "../kit/session/auth-store";
import { firstNameOf } from "../kit/session/auth-store";
import { useAvatarImage } from "./settings/avatar";

export function initialsOf(user: User | null): string {
  const first = (user?.firstName ?? "").trim();
  const last = (user?.lastName ?? "").trim();
  const letters = `${first.charAt(0)}${last.charAt(0)}`.toUpperCase();
  if (letters) return letters;
  return (user?.email ?? "").trim().charAt(0).toUpperCase() || "?";
}

export function accountLabel(user: User | null): string {
  return `Account: ${firstNameOf(user)}`;
}

/** The user's picture, or their initials while there is none. */
export function Avatar({ user }: { user: User | null }) {
  const image = useAvatarImage(user?.avatarUrl);
  if (image) return <img className="avatar" src={image} alt="" aria-hidden="true" />;
  return (
    <span className="avatar" aria-hidden="true">
      {initialsOf(user)}
    </span>
  );
}
