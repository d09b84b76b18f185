import { act, fireEvent, render, screen } from "@testing-library/react";
import { createElement } from "react";
import { describe, expect, it, vi } from "vitest";
import { heldText, HeldInputsContext, HeldScopeContext, levelScope, type HeldInput, type HeldInputSink } from "../../kit/form/held-inputs";
import { NumberField } from "../../kit/form/NumberField";
import { fieldError, onLeaving, whileTyping, type NumberRule } from "../../kit/form/number-field";

// The rules of the planner's fields as the editor declares them.
const DEPTH: NumberRule = { min: 1, requiredText: "Enter a depth", rangeText: "Depth must be at least 1 m" };
const BOTTOM_TIME: NumberRule = { min: 0, integer: true, requiredText: "Enter a bottom time", rangeText: "Bottom time cannot be negative" };
const GF: NumberRule = { min: 1, max: 100, integer: true, rangeText: "Enter 1–100 %" };
const TANK: NumberRule = { min: 0, idleDefault: 0 };
const SWITCH: NumberRule = { min: 0, clearable: true };
const LIMIT: NumberRule = { min: 0.16, max: 1.65, rangeText: (v) => `It is ${v} bar.` };

describe("number field", () => {
  it.each([
    ["depth empty", DEPTH, "", "Enter a depth"],
    ["depth below 1 m", DEPTH, "0.5", "Depth must be at least 1 m"],
    ["depth fine", DEPTH, "40.5", null],
    ["bottom time negative", BOTTOM_TIME, "-1", "Bottom time cannot be negative"],
    ["bottom time fraction", BOTTOM_TIME, "2.5", "Enter a whole number"],
    ["GF above 100", GF, "150", "Enter 1–100 %"],
    ["not a number", GF, "8a", "Enter a number"],
    ["optional field emptied", SWITCH, "", null],
  ])("%s shows its message", (_name, rule, text, message) => {
    expect(fieldError(text, rule)).toBe(message);
  });

  it("holds text it cannot accept and commits what it can, while typing", () => {
    expect(whileTyping("0.5", DEPTH)).toEqual({ kind: "hold" });
    expect(whileTyping("2.5", BOTTOM_TIME)).toEqual({ kind: "hold" });
    expect(whileTyping("150", GF)).toEqual({ kind: "hold" });
    expect(whileTyping("", DEPTH)).toEqual({ kind: "hold" });
    expect(whileTyping("", SWITCH)).toEqual({ kind: "commit", value: null });
    expect(whileTyping("42", DEPTH)).toEqual({ kind: "commit", value: 42 });
  });

  it("on leaving keeps a number out of range or a fraction to mend (never another number), and restores an emptied required field", () => {
    // A depth of 0 is not a 1 m dive: the text stays with its message and nothing is committed.
    expect(onLeaving("150", 80, GF)).toEqual({ text: "150" });
    expect(onLeaving("0", 30, DEPTH)).toEqual({ text: "0" });
    expect(onLeaving("0.5", 30, DEPTH)).toEqual({ text: "0.5" });
    expect(onLeaving("", 30, DEPTH)).toEqual({ text: "30" });
    expect(onLeaving("x", 30, DEPTH)).toEqual({ text: "30" });
    expect(onLeaving("2.5", 20, BOTTOM_TIME)).toEqual({ text: "2.5" });
    expect(onLeaving("", 12, SWITCH)).toEqual({ text: "", commit: null });
    expect(onLeaving("30", 30, DEPTH)).toEqual({ text: "30" });
  });

  it("refuses a number out of range with the number as typed, and keeps it to mend when told to", () => {
    expect(fieldError("16", LIMIT)).toBe("It is 16 bar.");
    expect(whileTyping("16", LIMIT)).toEqual({ kind: "hold" });
    expect(onLeaving("16", 1.6, LIMIT)).toEqual({ text: "16" });
    expect(onLeaving("0.1", 1.6, LIMIT)).toEqual({ text: "0.1" });
    expect(onLeaving("1.62", 1.6, LIMIT)).toEqual({ text: "1.62", commit: 1.62 });
  });

  it("an emptied field with an idle default says nothing and keeps its value until the default comes back", () => {
    expect(whileTyping("", TANK)).toEqual({ kind: "hold" });
    expect(onLeaving("", 11.1, TANK)).toEqual({ text: "11.1" });
  });
});

describe("NumberField", () => {
  it("an emptied tank size shows 0 again, and commits it, 1,000 ms after the last keystroke", () => {
    vi.useFakeTimers();
    try {
      const commits: (number | null)[] = [];
      render(createElement(NumberField, { label: "Tank Size", value: 11.1, onCommit: (v) => commits.push(v), ...TANK }));
      const input = screen.getByLabelText("Tank Size") as HTMLInputElement;
      fireEvent.change(input, { target: { value: "" } });
      act(() => vi.advanceTimersByTime(999));
      expect(input.value).toBe("");
      expect(commits).toEqual([]);
      act(() => vi.advanceTimersByTime(1));
      expect(input.value).toBe("0");
      expect(commits).toEqual([0]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("tells its form of a number it holds back, with what the form keeps, and takes the text back when shown again", () => {
    const held = new Map<string, HeldInput>();
    const sink: HeldInputSink = { report: (key, h) => (h ? held.set(key, h) : held.delete(key)), held: (key) => held.get(key) ?? null };
    const field = () =>
      createElement(
        HeldInputsContext.Provider,
        { value: sink },
        createElement(HeldScopeContext.Provider, { value: levelScope(7, 0) }, createElement(NumberField, { label: "Depth", unit: "m", value: 30, onCommit: () => {}, ...DEPTH })),
      );
    const { unmount } = render(field());
    const input = screen.getByLabelText("Depth") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "0" } });
    fireEvent.blur(input);
    expect(input.value).toBe("0");
    expect([...held.values()].map(heldText)).toEqual(["Level 1 · Depth: 0 m was not applied (Depth must be at least 1 m); the plan keeps 30 m."]);
    // Left (the review is shown) and shown again: the field holds the text it held, still not applied.
    unmount();
    expect(held.size).toBe(1);
    render(field());
    const again = screen.getByLabelText("Depth") as HTMLInputElement;
    expect(again.value).toBe("0");
    fireEvent.change(again, { target: { value: "35" } });
    expect(held.size).toBe(0);
  });
});
