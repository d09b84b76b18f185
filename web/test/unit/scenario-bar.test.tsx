import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { focusedPlan, focusedScenario } from "../../kit/results/focus";
import { ScenarioBar } from "../../planner/results/ScenarioBar";
import type { ScenarioSet } from "../../kit/results/types";
import { partialSet, seededScenarioSet } from "../fixtures/scenarios";

const set = seededScenarioSet as unknown as ScenarioSet;
const own = { diveSteps: [], planSummary: null, planWarnings: [] };

function Bar(props: { set?: ScenarioSet | null; loading?: boolean; error?: string | null; rebreather?: boolean; onRetry?: () => void }) {
  const [id, setId] = useState("loop");
  const rebreather = props.rebreather ?? true;
  const scenarioSet = props.set === undefined ? set : props.set;
  const focused = focusedPlan(own, focusedScenario(scenarioSet, id, rebreather));
  return (
    <ScenarioBar
      set={scenarioSet}
      loading={props.loading ?? false}
      error={props.error ?? null}
      rebreather={rebreather}
      selectedId={id}
      planSummary={null}
      focused={focused}
      onSelect={setId}
      onRetry={props.onRetry ?? (() => {})}
    />
  );
}

describe("scenario bar", () => {
  it("opens the list, moves with the arrows (wrapping), selects with Enter and summarises the choice", () => {
    render(<Bar />);
    const control = screen.getByRole("button", { name: /Scenarios/ });
    expect(control.textContent).toContain("CCR loop plan");
    fireEvent.click(control);
    const list = screen.getByRole("radiogroup", { name: "Scenarios" });
    expect(screen.getAllByRole("radio")).toHaveLength(12);
    // The keys follow the list as shown: the plan, the lost gas, then the bail points.
    fireEvent.keyDown(list, { key: "ArrowDown" });
    expect(screen.getByRole("radio", { checked: true }).textContent).toContain("Lose EAN50");
    fireEvent.keyDown(list, { key: "ArrowUp" });
    fireEvent.keyDown(list, { key: "ArrowUp" });
    expect(screen.getByRole("radio", { checked: true }).textContent).toContain("Loop +10 min / +6 m - Lose 15/55");
    expect(screen.getByRole("radio", { checked: true }).textContent).toContain("NO PLAN");
    fireEvent.keyDown(list, { key: "Home" });
    fireEvent.keyDown(list, { key: "ArrowDown" });
    fireEvent.keyDown(list, { key: "ArrowDown" });
    fireEvent.keyDown(list, { key: "Enter" });
    expect(screen.queryByRole("radiogroup")).toBeNull();
    expect(screen.getByRole("button", { name: /Scenarios/ }).textContent).toContain("Bailout · All cylinders · 40 m @ 25 min");
    expect(screen.getByText("BAILOUT AT 40 M · 25 MIN IN", { selector: ".scenario-tag" })).toBeTruthy();
    expect(screen.getByText("Bailout gases are carried on the whole dive · Setpoint 1.3 assumed on the loop")).toBeTruthy();
  });

  it("closes on Escape and on a click outside", () => {
    render(<Bar />);
    fireEvent.click(screen.getByRole("button", { name: /Scenarios/ }));
    fireEvent.keyDown(screen.getByRole("radiogroup"), { key: "Escape" });
    expect(screen.queryByRole("radiogroup")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Scenarios/ }));
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("radiogroup")).toBeNull();
  });

  it("says what is being planned, shows a failure with Retry, and is absent without scenarios", () => {
    const { rerender } = render(<Bar set={null} loading rebreather={false} />);
    expect(screen.getByRole("status").textContent).toBe("Planning scenarios…");
    rerender(<Bar set={null} loading />);
    expect(screen.getByRole("status").textContent).toBe("Planning bailouts…");
    let retried = 0;
    rerender(<Bar set={null} error="Bailout analysis failed" onRetry={() => retried++} />);
    expect(screen.getByRole("alert").textContent).toContain("Bailout analysis failed");
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(retried).toBe(1);
    const { container } = render(<Bar set={partialSet({ scenarios: [], lossOfDeco: [], overruns: [] })} />);
    expect(container.textContent).toBe("");
  });
});

describe("scenario lines in the profile chart", () => {
  it("draws the other bail-point scenarios dashed by their position, with B/O and the open-circuit switch", async () => {
    const { scenarioLines } = await import("../../kit/results/scenario-list");
    const { ProfileChart } = await import("../../kit/results/ProfileChart");
    const { toDisplaySteps } = await import("../../kit/results/display-steps");
    const lines = scenarioLines(set, "l30:all");
    expect(lines.map((l) => [l.id, l.dash])).toEqual([
      ["l40:all", "6 3"],
      ["l40:lost-1", "2 3"],
      ["x12:", "1 4"],
    ]);
    expect(lines[0]).toMatchObject({ bail: { t: 25, d: 40 }, ocSwitch: { t: 26, d: 40, gas: "15/55" } });
    const steps = toDisplaySteps(set.scenarios![2]!.output.steps);
    const { container } = render(<ProfileChart steps={steps} overlays={lines.slice(0, 2)} zoomControls={false} />);
    const drawn = [...container.querySelectorAll(".chart-scenario polyline")].map((p) => p.getAttribute("stroke-dasharray"));
    expect(drawn).toEqual(["6 3", "2 3"]);
    expect(container.querySelectorAll(".chart-scenario text")).toHaveLength(4);
    expect(container.textContent).toContain("→ 15/55 OC");
  });
});
