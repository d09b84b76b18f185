import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fillFeatureSlots } from "../../app/slots";
import { useChatSessions } from "../../assistant/sessions-store";
import { resetPlanStore, usePlanStore } from "../../kit/plans/plan-store";
import { DeletePlanDialog } from "../../planner/DeletePlanDialog";
import { usePlanDialogs } from "../../planner/plan-dialogs";

// The planner reaches the assistant only through the slots app fills at
// start-up.
afterEach(() => {
  resetPlanStore();
  vi.restoreAllMocks();
});

describe("deleting a plan", () => {
  it("takes its chats off the plan, under its local and its account id", () => {
    fillFeatureSlots();
    const unlink = vi.spyOn(useChatSessions.getState(), "unlinkPlans");
    const plan = usePlanStore.getState().createPlan({ name: "Wreck" }, { ccrMode: false });
    usePlanDialogs.getState().askDelete(plan.id);
    render(<DeletePlanDialog />);
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(usePlanStore.getState().plans.some((p) => p.id === plan.id)).toBe(false);
    expect(unlink).toHaveBeenCalledWith([plan.id, ""]);
  });
});
