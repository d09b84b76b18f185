import type { PlanRecord } from "@quorvane/contract";
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { FINALIZE_BLOCKED } from "../../planner/results/finalize-model";
import { FinalizeStep, PlanStatusBanner, type FinalizeStepProps } from "../../planner/results/FinalizeStep";
import type { WarningEntry } from "../../planner/results/warnings";
import { ccrPlan } from "../fixtures/results-plans";

const plan = (over: Partial<PlanRecord> = {}) =>
  ({ id: "p1", ...ccrPlan, meta: { name: "CCR 70 m", date: "2026-03-09", time: "", location: "Dahab", notes: "Current from the north" }, status: "draft", ...over }) as unknown as PlanRecord;
const advisory = (message: string): WarningEntry => ({ level: "advisory", message, code: "cnsAdvisoryExceeded" });

function step(over: Partial<FinalizeStepProps> = {}) {
  const props: FinalizeStepProps = {
    plan: plan(),
    owner: true,
    entries: [],
    summary: null,
    stepCount: 0,
    members: [],
    myUserId: "u1",
    onFixInPlan: vi.fn(),
    onFinalize: vi.fn(),
    onUnfinalize: vi.fn(),
    onReadiness: vi.fn(),
    reportActions: <button type="button">Export PDF</button>,
    ...over,
  };
  return props;
}

describe("Finalize step", () => {
  it("clears the shared box and disables Finalize again when a replan adds an advisory", () => {
    const two = [advisory("CNS 85% by the end of the dive"), advisory("Gas density 5.9 g/L at 70 m")];
    const { rerender } = render(<FinalizeStep {...step({ entries: two })} />);
    const finalize = () => screen.getByRole("button", { name: "Finalize plan" }) as HTMLButtonElement;
    expect(finalize().disabled).toBe(true);
    expect(screen.getByText(FINALIZE_BLOCKED)).toBeTruthy();
    fireEvent.click(screen.getByLabelText("I have read these 2 advisories"));
    expect(finalize().disabled).toBe(false);
    expect(screen.queryByText(FINALIZE_BLOCKED)).toBeNull();
    rerender(<FinalizeStep {...step({ entries: [...two, advisory("OTU 320 over the dive")] })} />);
    expect((screen.getByLabelText("I have read these 3 advisories") as HTMLInputElement).checked).toBe(false);
    expect(finalize().disabled).toBe(true);
    expect(screen.getByText(FINALIZE_BLOCKED)).toBeTruthy();
  });

  it("finalizes with the trimmed name and notes; a finalized plan offers Unfinalize and the report", () => {
    const props = step();
    const { rerender } = render(<FinalizeStep {...props} />);
    fireEvent.change(screen.getByPlaceholderText("e.g. Blue Hole 40m Tech"), { target: { value: "  Wreck  " } });
    fireEvent.click(screen.getByRole("button", { name: "Finalize plan" }));
    expect(props.onFinalize).toHaveBeenCalledWith("Wreck", "Current from the north");
    rerender(<FinalizeStep {...step({ plan: plan({ status: "finalized" }) })} />);
    expect(screen.getByRole("button", { name: "Unfinalize" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Export PDF" })).toBeTruthy();
    expect(screen.getByText("9th March 2026")).toBeTruthy();
    expect(screen.getByText("OC Bailout · switch 21 m · 7 L · 207 bar")).toBeTruthy();
  });

  it("shows Completed from an hour past the dive, and a member's readiness and the team's", () => {
    const finalized = plan({ status: "finalized" });
    const members = [
      { userId: "u1", firstName: "Rhea", lastName: "Tamsin", ready: false, readyAt: null },
      { userId: "u2", firstName: "Ilse", lastName: "Marr", ready: true, readyAt: "2026-03-08T10:00:00Z" },
      { userId: "u3", firstName: "Oto", lastName: "Venn", ready: false, readyAt: null },
    ];
    const member = step({ plan: finalized, owner: false, members });
    const { rerender } = render(<FinalizeStep {...member} />);
    const banner = render(<PlanStatusBanner plan={finalized} now={new Date(2026, 2, 10, 0, 59).getTime()} />);
    expect(banner.getByRole("status").textContent).toBe("Completed This dive has been completed. Edits change the plan your team dived.");
    banner.rerender(<PlanStatusBanner plan={finalized} now={new Date(2026, 2, 10, 0, 58).getTime()} />);
    expect(banner.getByRole("status").textContent).toBe("Finalized Your team signed off on this plan. Edits change the finalized plan.");
    banner.unmount();
    expect(screen.getByText("Current from the north")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Mark as Reviewed" }));
    expect(member.onReadiness).toHaveBeenCalledWith(true);
    rerender(<FinalizeStep {...step({ plan: finalized, members })} />);
    expect(screen.getByText("2 divers have not reviewed this plan")).toBeTruthy();
    expect(screen.getAllByText("Awaiting review")).toHaveLength(2);
  });
});
