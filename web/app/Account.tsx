import type { User } from "../account/auth-store";
import { firstNameOf } from "../account/auth-store";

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

/** The user's initials; the picture itself comes with the account screens. */
export function Avatar({ user }: { user: User | null }) {
  return (
    <span className="avatar" aria-hidden="true">
      {initialsOf(user)}
    </span>
  );
}
