import { act, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ErrorBoundary, errorDetails } from "../../app/ErrorBoundary";
import { confirmationQuestion, Modal } from "../../kit/ui/modal";
import { chooseSection } from "../../kit/ui/navigation";
import { NotFound } from "../../app/NotFound";
import { stepForActive, stepForRoute, useRouteSelection, type SelectionSource } from "../../app/selection";
import { easeOutCubic, SwipeGesture } from "../../app/swipe";

const nextFrame = () => act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));

describe("swipe gesture", () => {
  const W = 400;
  type Step = ["start", number, number, number, number] | ["move", number, number, number] | ["second"];
  function run(steps: Step[]) {
    const g = new SwipeGesture();
    const seen: string[] = [];
    for (const s of steps) {
      if (s[0] === "start") seen.push(g.start(s[1], s[2], s[3], s[4]) ? "armed" : "idle");
      else if (s[0] === "move") seen.push(g.move(s[1], s[2], s[3]));
      else g.extraTouch();
    }
    seen.push(g.end(W));
    return seen;
  }

  it.each<[string, Step[], string[]]>([
    ["a touch 30 px in does nothing", [["start", 1, 30, 100, 0], ["move", 200, 100, 100]], ["idle", "ignore", "none"]],
    ["two fingers do nothing", [["start", 2, 10, 100, 0], ["move", 200, 100, 100]], ["idle", "ignore", "none"]],
    ["24 px arms", [["start", 1, 24, 100, 0], ["move", 30, 100, 10]], ["armed", "ignore", "none"]],
    ["a vertical first move drops it", [["start", 1, 10, 100, 0], ["move", 12, 110, 10], ["move", 300, 110, 20]], ["armed", "drop", "ignore", "none"]],
    ["engages after 8 px", [["start", 1, 10, 100, 0], ["move", 17, 100, 50], ["move", 18, 100, 100]], ["armed", "ignore", "engage", "cancel"]],
    [
      "40 % of the width slowly commits",
      [["start", 1, 10, 100, 0], ["move", 20, 100, 100], ["move", 170, 100, 1000], ["move", 171, 100, 1100]],
      ["armed", "engage", "drag", "drag", "commit"],
    ],
    [
      "exactly 0.33 of the width slowly cancels",
      [["start", 1, 10, 100, 0], ["move", 20, 100, 100], ["move", 142, 100, 1000]],
      ["armed", "engage", "drag", "cancel"],
    ],
    [
      "a short flick faster than 0.55 px/ms commits",
      [["start", 1, 10, 100, 0], ["move", 20, 100, 100], ["move", 60, 100, 160]],
      ["armed", "engage", "drag", "commit"],
    ],
    [
      "a short move at 0.5 px/ms cancels",
      [["start", 1, 10, 100, 0], ["move", 20, 100, 100], ["move", 60, 100, 180]],
      ["armed", "engage", "drag", "cancel"],
    ],
    [
      "a second finger ends it",
      [["start", 1, 10, 100, 0], ["move", 30, 100, 10], ["second"], ["move", 300, 100, 20]],
      ["armed", "engage", "ignore", "none"],
    ],
  ])("%s", (_name, steps, expected) => {
    expect(run(steps)).toEqual(expected);
  });

  it("settles on the ease-out curve", () => {
    expect([easeOutCubic(0), easeOutCubic(0.5), easeOutCubic(1)]).toEqual([0, 0.875, 1]);
  });
});

describe("choosing a section", () => {
  it.each([
    ["auth", "/plans", "narrow", true, { to: "/settings", panel: "close" }],
    ["auth", "/plans", "wide", true, { to: "/settings/profile", panel: "close" }],
    ["auth", "/plans", "wide", false, { to: "/auth", panel: "close" }],
    ["plans", "/plans/p1", "narrow", true, { to: "/plans", panel: "keep" }],
    ["plans", "/plans", "narrow", true, { to: null, panel: "keep" }],
    ["plans", "/plans/p1", "wide", true, { to: null, panel: "toggle" }],
    ["dives", "/plans/p1", "wide", true, { to: "/dives", panel: "open" }],
    // Tools too on a medium screen: without its panel the list would wait for a second choice.
    ["tools", "/plans/p1", "medium", true, { to: "/tools", panel: "open" }],
    ["tools", "/plans/p1", "wide", true, { to: "/tools", panel: "open" }],
    ["home", "/plans", "wide", true, { to: "/", panel: "keep" }],
    ["home", "/nowhere", "wide", true, { to: "/", panel: "keep" }],
  ] as const)("%s from %s on %s (signed in %s)", (section, path, layout, signedIn, expected) => {
    expect(chooseSection(section, path, layout, signedIn)).toEqual(expected);
  });
});

describe("error boundary", () => {
  // React re-throws a caught render error as a window error in development;
  // keep it out of the test output.
  const swallow = (e: ErrorEvent) => e.preventDefault();
  beforeEach(() => window.addEventListener("error", swallow));
  afterEach(() => {
    window.removeEventListener("error", swallow);
    vi.restoreAllMocks();
  });

  function Bomb({ fail }: { fail: { current: boolean } }) {
    if (fail.current) throw new Error("kaboom");
    return <p>page content</p>;
  }

  it("shows the page variant, logs the error and mounts the page again on 'Try again'", () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const fail = { current: true };
    const home = vi.fn();
    render(
      <ErrorBoundary variant="page" resetKey="/a" onGoHome={home}>
        <Bomb fail={fail} />
      </ErrorBoundary>,
    );
    screen.getByRole("heading", { name: "Something went wrong" });
    screen.getByText("Something went wrong showing this page. Your plans are saved on this device.");
    expect(log.mock.calls.some((c) => c[0] === "ErrorBoundary caught an error:")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Go to Home" }));
    expect(home).toHaveBeenCalled();
    fail.current = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    screen.getByText("page content");
  });

  it("clears when its reset key changes", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const fail = { current: true };
    const { rerender } = render(
      <ErrorBoundary variant="page" resetKey="/a">
        <Bomb fail={fail} />
      </ErrorBoundary>,
    );
    screen.getByRole("alert");
    fail.current = false;
    rerender(
      <ErrorBoundary variant="page" resetKey="/b">
        <Bomb fail={fail} />
      </ErrorBoundary>,
    );
    screen.getByText("page content");
  });

  it("the screen variant reloads and copies the error's details", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    render(
      <ErrorBoundary variant="screen">
        <Bomb fail={{ current: true }} />
      </ErrorBoundary>,
    );
    screen.getByRole("button", { name: "Reload" });
    fireEvent.click(screen.getByRole("button", { name: "Copy details" }));
    const text = (writeText.mock.calls[0] as unknown as [string])[0];
    expect(text.startsWith("Error: kaboom\n")).toBe(true);
    expect(text).toContain("Bomb");
    const e = new TypeError("bad");
    e.stack = "STACK";
    expect(errorDetails(e)).toBe("TypeError: bad\nSTACK");
  });
});

describe("not-found page", () => {
  it("offers the way home and to the plans", () => {
    function Where() {
      return <p data-testid="where">{useLocation().pathname}</p>;
    }
    render(
      <MemoryRouter initialEntries={["/nope"]}>
        <Routes>
          <Route path="*" element={<><NotFound /><Where /></>} />
        </Routes>
      </MemoryRouter>,
    );
    screen.getByRole("heading", { name: "That page doesn't exist" });
    screen.getByText("The link may be old, or the address mistyped.");
    fireEvent.click(screen.getByRole("button", { name: "Open plans" }));
    expect(screen.getByTestId("where").textContent).toBe("/plans");
    fireEvent.click(screen.getByRole("button", { name: "Go to Home" }));
    expect(screen.getByTestId("where").textContent).toBe("/");
  });
});

describe("modal dialogs", () => {
  function Harness({ unsaved }: { unsaved?: string }) {
    const [outer, setOuter] = useState(false);
    const [inner, setInner] = useState(false);
    return (
      <>
        <button onClick={() => setOuter(true)}>open</button>
        <Modal open={outer} onClose={() => setOuter(false)} title="Outer" unsavedMessage={unsaved}>
          <button>first</button>
          <input aria-label="field" />
          <button onClick={() => setInner(true)}>nested</button>
        </Modal>
        <Modal open={inner} onClose={() => setInner(false)} title="Inner" subtitle="More">
          <button>inner button</button>
        </Modal>
      </>
    );
  }

  it("focuses the first field, traps Tab, closes the topmost on Escape and gives focus back", async () => {
    render(<Harness />);
    const opener = screen.getByRole("button", { name: "open" });
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByLabelText("field"));
    expect(document.body.style.overflow).toBe("hidden");

    // Tab from the last focusable element wraps to the first ("Close").
    screen.getByRole("button", { name: "nested" }).focus();
    fireEvent.keyDown(document, { key: "Tab" });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close" }));
    fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "nested" }));

    fireEvent.click(screen.getByRole("button", { name: "nested" }));
    screen.getByRole("dialog", { name: "Inner" });
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Inner" })).toBeNull();
    screen.getByRole("dialog", { name: "Outer" });
    await nextFrame();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "nested" }));

    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.body.style.overflow).toBe("");
    await nextFrame();
    expect(document.activeElement).toBe(opener);
  });

  it("asks before discarding unsaved changes", () => {
    render(<Harness unsaved="Your changes to this gas are not saved." />);
    fireEvent.click(screen.getByRole("button", { name: "open" }));
    fireEvent.keyDown(document, { key: "Escape" });
    const group = screen.getByRole("group", { name: "Discard changes?" });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Keep editing" }));
    expect(group.textContent).toContain("Your changes to this gas are not saved.");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("group", { name: "Discard changes?" })).toBeNull();
    screen.getByRole("dialog", { name: "Outer" });
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    fireEvent.click(screen.getByRole("button", { name: "Discard" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("words a delete confirmation", () => {
    expect(confirmationQuestion(undefined, "Blue Hole")).toBe('Delete "Blue Hole"?');
    expect(confirmationQuestion("Leave", "Blue Hole")).toBe('Leave "Blue Hole"?');
    expect(confirmationQuestion()).toBe("Delete this item?");
  });
});

describe("route and selection in step", () => {
  const items = [{ id: "local:1", serverId: "s1" }, { id: "local:2", serverId: null }];
  function source(over: Partial<SelectionSource>): SelectionSource {
    return {
      routeId: null,
      active: null,
      find: (id) => items.find((i) => i.id === id || i.serverId === id) ?? null,
      restored: true,
      activate: () => {},
      inSection: (p) => p.startsWith("/plans"),
      followsActive: (p) => p.startsWith("/plans"),
      pathOf: (i) => `/plans/${encodeURIComponent(i.id)}`,
      root: "/plans",
      ...over,
    };
  }

  it.each([
    [{ routeId: null }, { kind: "none" }],
    [{ routeId: "local:1", active: items[0] }, { kind: "none" }],
    [{ routeId: "s1", active: items[0] }, { kind: "none" }],
    [{ routeId: "s1", active: items[1] }, { kind: "activate", id: "local:1" }],
    [{ routeId: "gone" }, { kind: "replace", to: "/plans" }],
    [{ routeId: "gone", restored: false }, { kind: "none" }],
  ])("the address %j gives %j", (over, step) => {
    expect(stepForRoute(source(over))).toEqual(step);
  });

  it("the address follows a new active item only on its section's paths", () => {
    expect(stepForActive(source({ active: items[1] }), "/plans/local%3A1")).toEqual({ kind: "follow", to: "/plans/local%3A2" });
    expect(stepForActive(source({ active: items[1] }), "/plans/local%3A2")).toEqual({ kind: "none" });
    expect(stepForActive(source({ active: items[1] }), "/courses")).toEqual({ kind: "none" });
  });

  it("drives activation and navigation from the hook", async () => {
    function Probe() {
      const { pathname } = useLocation();
      const [active, setActive] = useState<string | null>(null);
      const id = pathname.startsWith("/plans/") ? decodeURIComponent(pathname.slice(7)) : null;
      const activations = useRef<string[]>([]);
      useRouteSelection(
        source({
          routeId: id,
          active: items.find((i) => i.id === active) ?? null,
          activate: (x) => {
            activations.current.push(x);
            setActive(x);
          },
        }),
      );
      return <p data-testid="state">{`${pathname} ${active} ${activations.current.join(",")}`}</p>;
    }
    render(
      <MemoryRouter initialEntries={["/plans/s1"]}>
        <Probe />
      </MemoryRouter>,
    );
    // The server id picks the plan; the address then follows to its local id.
    expect(screen.getByTestId("state").textContent).toBe("/plans/local%3A1 local:1 local:1");
  });

  it("replaces an unknown id by the section root", () => {
    function Where() {
      useRouteSelection(source({ routeId: "missing" }));
      return <p data-testid="where">{useLocation().pathname}</p>;
    }
    render(
      <MemoryRouter initialEntries={["/plans/missing"]}>
        <Where />
      </MemoryRouter>,
    );
    expect(screen.getByTestId("where").textContent).toBe("/plans");
  });
});
