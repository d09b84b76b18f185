import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter, useLocation } from "react-router";
import type { ChatMessage } from "@quorvane/contract";
import { Card, type CardContext } from "../../assistant/Cards";
import { ChatView } from "../../assistant/ChatView";
import { normaliseMessages } from "../../assistant/conversation";
import { cardKey } from "../../assistant/plan-actions";
import { resetPlanStore, usePlanStore } from "../../kit/plans/plan-store";

// What the engine answers: a sound plan unless a test says otherwise.
const engine = vi.hoisted(() => ({
  plan: { summary: { totalRuntimeMin: 58, ttsMin: 21, cnsPercent: 12 } as Record<string, unknown>, warnings: [] as unknown[] },
  gasSet: [] as unknown[],
}));
vi.mock("../../kit/platform/engine", () => ({
  callEngine: vi.fn(async (command: string) => (command === "check_gas_set" ? engine.gasSet : engine.plan)),
}));

function Where() {
  return <output aria-label="Path">{useLocation().pathname}</output>;
}

const context = (patch: Partial<CardContext> = {}): CardContext => ({
  page: "assistant",
  chatId: "chat-a",
  planId: null,
  linked: false,
  messages: [],
  append: () => {},
  update: vi.fn(),
  ...patch,
});
const proposal = { name: "Deep reef", levels: [{ depth: 40, bottomTime: 25 }], gases: [{ o2: 21, he: 35, role: "bottom" }], gfLow: 30, gfHigh: 70 };
const planCard = (toolId: string, more: Partial<ChatMessage> = {}): ChatMessage => ({
  id: `m-${toolId}`,
  role: "tool",
  content: "",
  toolId,
  name: "create_dive_plan",
  status: "done",
  card: { type: "dive_plan", data: proposal },
  ...more,
});

function show(message: ChatMessage, ctx: CardContext) {
  return render(
    <MemoryRouter initialEntries={["/chat/chat-a"]}>
      <Card card={message.card!} message={message} ctx={ctx} />
      <Where />
    </MemoryRouter>,
  );
}

afterEach(() => {
  resetPlanStore();
  localStorage.clear();
  engine.plan = { summary: { totalRuntimeMin: 58, ttsMin: 21, cnsPercent: 12 }, warnings: [] };
  engine.gasSet = [];
});

describe("a proposed plan's card", () => {
  it("opens the plan an earlier version made once the stored plans arrive after the chat, makes no second one, and the chat records it", async () => {
    const made = usePlanStore.getState().createPlan({ name: "Deep reef" }, { ccrMode: false });
    const stored = usePlanStore.getState().plans;
    localStorage.setItem("quorvane.assistant.createdPlans", JSON.stringify({ [cardKey("chat-a", "call_1")]: made.id }));
    // A reload: the chat is shown before the plans are loaded from the device.
    resetPlanStore();
    const ctx = context();
    show(planCard("call_1"), ctx);
    await screen.findByText("Runtime 58 min · TTS 21 min");
    expect(usePlanStore.getState().plans).toEqual([]);
    act(() => usePlanStore.setState({ plans: stored, plansRestored: true }));
    expect(ctx.update).toHaveBeenCalledWith("m-call_1", { planId: made.id });
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    expect(screen.getByRole("status", { name: "Path" }).textContent).toBe(`/plans/${made.id}`);
    expect(usePlanStore.getState().plans.map((p) => p.id)).toEqual([made.id]);
  });

  it("makes no plan where the chat says one was made, and says so when it is gone", async () => {
    act(() => usePlanStore.setState({ plansRestored: true }));
    show(planCard("call_2", { planId: "deleted-plan" }), context());
    await screen.findByText("Runtime 58 min · TTS 21 min");
    expect(usePlanStore.getState().plans).toEqual([]);
    expect(screen.queryByRole("button", { name: "Open" })).toBeNull();
    screen.getByText("The plan made from this proposal is not on this device any more, so it cannot be opened.");
  });

  it.each([
    ["a dive's own chat on the Assistant page", context({ linked: true, planId: "wreck-45" })],
    ["the planner's chat panel", context({ page: "planner", linked: true, planId: "wreck-45" })],
  ])("in %s, offers no Open that would give another plan, and makes none", async (_where, ctx) => {
    act(() => usePlanStore.setState({ plansRestored: true }));
    show(planCard("call_3"), ctx);
    await screen.findByText("Runtime 58 min · TTS 21 min");
    expect(screen.queryByRole("button", { name: "Open" })).toBeNull();
    screen.getByText(/^This proposal is not a plan of yours: a dive's own chat makes none\./);
    expect(usePlanStore.getState().plans).toEqual([]);
  });

  it("shows a plan with critical warnings as the review does: those warnings first, no runtime where the review shows none", async () => {
    engine.plan = {
      summary: { totalRuntimeMin: 2644, ttsMin: 2436, cnsPercent: 1355 },
      warnings: [
        { severity: "Warning", code: "cns", message: "CNS above 100 %", timeMin: null, scope: { kind: "primary" } },
        { severity: "Error", code: "ppo2AbsoluteExceeded", message: "ppO₂ 3.38 bar exceeds absolute limit 1.6 bar", timeMin: null, scope: { kind: "primary" } },
      ],
    };
    engine.gasSet = [{ code: "gasSetNoBreathableAtMaxDepth", message: "No gas is breathable at 150 m." }];
    act(() => usePlanStore.setState({ plansRestored: true }));
    // Outcomes are kept by request: this plan is one of its own.
    const deep = { ...proposal, levels: [{ depth: 150, bottomTime: 200 }] };
    const { container } = show(planCard("call_4", { card: { type: "dive_plan", data: deep } }), context());
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("2 critical warningsCritical ppO₂ 3.38 bar exceeds absolute limit 1.6 barCritical No gas is breathable at 150 m.");
    expect(container.textContent).not.toMatch(/Runtime \d/);
    screen.getByText(/^No runtime or TTS/);
    expect(container.querySelector(".chat-card-warnings")!.textContent).toBe("[Advisory] CNS above 100 %");
  });
});

describe("a variation's card", () => {
  it("applies a plan with critical warnings only once each is acknowledged, as a plan is finalized", async () => {
    const plan = usePlanStore.getState().createPlan({ name: "Wreck 45" }, { ccrMode: false });
    engine.plan = {
      summary: { totalRuntimeMin: 930, ttsMin: 864, cnsPercent: 300 },
      warnings: [{ severity: "Error", code: "ppo2AbsoluteExceeded", message: "ppO₂ 2.73 bar exceeds absolute limit 1.6 bar", timeMin: null, scope: { kind: "primary" } }],
    };
    const variation: ChatMessage = {
      id: "v",
      role: "tool",
      content: "",
      toolId: "call_v",
      name: "run_plan_variation",
      status: "done",
      card: { type: "plan_variation", data: { overrides: { gfOverridden: false, levels: [{ depth: 120, bottomTime: 60 }] } } },
    };
    const append = vi.fn();
    show(variation, context({ page: "planner", linked: true, planId: plan.id, append }));
    await screen.findByText(/Runtime 930 min · TTS 864 min/);
    const apply = screen.getByRole("button", { name: "Apply" });
    expect(apply).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("checkbox", { name: "Acknowledged: ppO₂ 2.73 bar exceeds absolute limit 1.6 bar" }));
    expect(apply).toHaveProperty("disabled", false);
    fireEvent.click(apply);
    expect(append).toHaveBeenCalledTimes(1);
    expect(usePlanStore.getState().plans[0]!.levels.map((l) => l.depth)).toEqual([120]);
  });
});

describe("a variation's card of a plan not on this device", () => {
  it("shows what the model was told: critical warnings first, and no figures the planner withholds", async () => {
    const data = {
      overrides: { gfOverridden: false, levels: [{ depth: 120, bottomTime: 60 }] },
      runtimeMin: null,
      ttsMin: null,
      figuresWithheld: "No figures: No gas can be breathed at the plan's maximum depth (120 m).",
      warnings: [
        { severity: "Error", message: "No gas can be breathed at the plan's maximum depth (120 m)." },
        { severity: "Warning", message: "CNS above 100 %" },
      ],
    };
    const message: ChatMessage = { id: "v", role: "tool", content: "", toolId: "call_v", name: "run_plan_variation", status: "done", card: { type: "plan_variation", data } };
    const { container } = show(message, context({ linked: true }));
    expect((await screen.findByRole("alert")).textContent).toBe("1 critical warningCritical No gas can be breathed at the plan's maximum depth (120 m).");
    expect(container.querySelector(".chat-card-warnings")!.textContent).toBe("[Advisory] CNS above 100 %");
    expect(container.textContent).not.toMatch(/Runtime/);
    expect(screen.queryByRole("button", { name: "Apply" })).toBeNull();
  });
});

describe("a variation's card in a chat an earlier version saved", () => {
  it("stays its own card when an earlier card had its call id: applying one leaves the other's Apply", async () => {
    const plan = usePlanStore.getState().createPlan({ name: "Wreck 45" }, { ccrMode: false });
    const variation = (depth: number): ChatMessage => ({
      role: "tool",
      content: "",
      toolId: "call_0",
      name: "run_plan_variation",
      status: "done",
      card: { type: "plan_variation", data: { overrides: { gfOverridden: false, levels: [{ depth, bottomTime: 20 }] } } },
    });
    const restore: ChatMessage = { role: "tool", content: "", name: "plan_restore", status: "done", card: { type: "plan_restore", data: { variationId: "call_0" } } };
    const messages = normaliseMessages([variation(25), restore, variation(28)]);
    const ctx = context({ page: "planner", linked: true, planId: plan.id, messages });
    const [first, , second] = messages;
    const { container } = render(
      <MemoryRouter>
        <Card card={first!.card!} message={first!} ctx={ctx} />
        <Card card={second!.card!} message={second!} ctx={ctx} />
      </MemoryRouter>,
    );
    await screen.findByRole("button", { name: "Apply" });
    const cards = container.querySelectorAll(".chat-card-variation");
    expect([cards[0]!.textContent!.includes("Applied to plan"), cards[1]!.textContent!.includes("Applied to plan")]).toEqual([true, false]);
    expect(screen.getAllByRole("button", { name: "Apply" })).toHaveLength(1);
  });
});

describe("the composer", () => {
  it("holds a question typed while the conversation loads, and sends it once the conversation is there", () => {
    const onSend = vi.fn();
    const view = (loading: boolean) => (
      <MemoryRouter>
        <ChatView messages={[]} busy={false} loading={loading} blocked={null} ctx={context()} onSend={onSend} onStop={() => {}} />
      </MemoryRouter>
    );
    const { rerender } = render(view(true));
    const box = screen.getByRole("textbox", { name: "Message" });
    fireEvent.change(box, { target: { value: "Is my deco gas right?" } });
    fireEvent.keyDown(box, { key: "Enter" });
    expect(screen.getByRole("button", { name: "Send" })).toHaveProperty("disabled", true);
    expect(onSend).not.toHaveBeenCalled();

    rerender(view(false));
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    expect(onSend.mock.calls).toEqual([["Is my deco gas right?"]]);
  });
});
