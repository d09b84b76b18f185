import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter, useLocation } from "react-router";
import { Card, type CardContext } from "../../assistant/Cards";
import { cardKey } from "../../assistant/plan-actions";
import { resetPlanStore, usePlanStore } from "../../kit/plans/plan-store";

vi.mock("../../kit/platform/engine", () => ({
  callEngine: vi.fn(async () => ({ summary: { totalRuntimeMin: 58, ttsMin: 21, cnsPercent: 12 }, warnings: [] })),
}));

function Where() {
  return <output aria-label="Path">{useLocation().pathname}</output>;
}

const ctx: CardContext = { page: "assistant", chatId: "chat-a", planId: null, linked: false, messages: [], append: () => {} };
const proposal = { name: "Deep reef", levels: [{ depth: 40, bottomTime: 25 }], gases: [{ o2: 21, he: 35, role: "bottom" }], gfLow: 30, gfHigh: 70 };

describe("a proposed plan's card", () => {
  afterEach(() => {
    resetPlanStore();
    localStorage.clear();
  });

  it("opens the plan it made once the stored plans arrive after the chat, and makes no second one", async () => {
    const made = usePlanStore.getState().createPlan({ name: "Deep reef" }, { ccrMode: false });
    const stored = usePlanStore.getState().plans;
    localStorage.setItem("quorvane.assistant.createdPlans", JSON.stringify({ [cardKey("chat-a", "call_1")]: made.id }));
    // A reload: the chat is shown before the plans are loaded from the device.
    resetPlanStore();
    render(
      <MemoryRouter initialEntries={["/chat/chat-a"]}>
        <Card card={{ type: "dive_plan", data: proposal }} toolId="call_1" ctx={ctx} />
        <Where />
      </MemoryRouter>,
    );
    await screen.findByText("Runtime 58 min · TTS 21 min");
    expect(usePlanStore.getState().plans).toEqual([]);
    act(() => usePlanStore.setState({ plans: stored }));
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    expect(screen.getByRole("status", { name: "Path" }).textContent).toBe(`/plans/${made.id}`);
    expect(usePlanStore.getState().plans.map((p) => p.id)).toEqual([made.id]);
  });
});
