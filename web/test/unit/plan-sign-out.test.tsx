import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useAuth } from "../../kit/session/auth-store";
import { unpushedPlansText, useGuardedSignOut } from "../../planner/SignOut";
import { resetPlanStore, usePlanStore } from "../../kit/plans/plan-store";

function SignOutButton() {
  const { signOut, dialog } = useGuardedSignOut();
  return (
    <>
      <button type="button" onClick={signOut}>
        Decline &amp; sign out
      </button>
      {dialog}
    </>
  );
}

afterEach(() => {
  resetPlanStore();
  vi.restoreAllMocks();
});

describe("signing out with unsent plans", () => {
  it("says how many plans have not reached the account, and signs out only when confirmed", () => {
    const logout = vi.spyOn(useAuth.getState(), "logout").mockResolvedValue();
    usePlanStore.setState({ pendingPlanIds: ["a", "b"] });
    render(<SignOutButton />);
    fireEvent.click(screen.getByRole("button", { name: "Decline & sign out" }));
    expect(screen.getByRole("dialog", { name: "Sign out?" }).textContent).toContain(unpushedPlansText(2));
    fireEvent.click(screen.getByRole("button", { name: "Stay signed in" }));
    expect(logout).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Decline & sign out" }));
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    expect(logout).toHaveBeenCalledTimes(1);
  });

  it("signs out at once when every plan has been sent", () => {
    const logout = vi.spyOn(useAuth.getState(), "logout").mockResolvedValue();
    render(<SignOutButton />);
    fireEvent.click(screen.getByRole("button", { name: "Decline & sign out" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(logout).toHaveBeenCalledTimes(1);
  });

  it("counts one plan in the singular", () => {
    expect(unpushedPlansText(1)).toBe(
      "1 plan on this device has changes that have not reached your account yet. It stays here and is sent the next time you sign in.",
    );
  });
});
