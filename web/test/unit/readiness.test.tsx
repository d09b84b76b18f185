import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setMediaMatches } from "./setup";

type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
const w = window as unknown as Record<string, unknown>;

// The dismissal is once per page load and shell detection happens when the
// modules load, so every case loads them afresh.
async function load(invoke?: Invoke) {
  vi.resetModules();
  if (invoke) {
    w.__QUORVANE_INTERNALS__ = { invoke, transformCallback: () => 1, unregisterCallback: () => {}, runCallback: () => {} };
  }
  const readiness = await import("../../boot/readiness");
  function Veil({ hydrated }: { hydrated: boolean }) {
    return <output>{readiness.useBootVeil(hydrated).state}</output>;
  }
  return { readiness, Veil };
}

/** Past the first frames after hydration (two animation frames, at most 350 ms). */
const SETTLE = 350;

const veil = () => screen.getByRole("status").textContent;
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  delete w.__QUORVANE_INTERNALS__;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("readiness rule", () => {
  it("in a browser lifts the veil 500 ms after mount on a wide screen and 2,000 ms on a narrow one", async () => {
    const { Veil } = await load();
    const first = render(<Veil hydrated />);
    await advance(499);
    expect(veil()).toBe("veiled");
    await advance(1);
    expect(veil()).toBe("revealing");
    first.unmount();

    setMediaMatches(["(max-width: 768px)"]);
    render(<Veil hydrated />);
    await advance(1_999);
    expect(veil()).toBe("veiled");
    await advance(1);
    expect(veil()).toBe("revealing");
  });

  it("inside the shell asks for the splash's close once hydrated and lifts the veil when the shell answers", async () => {
    // The shell answers once the splash has been up 2 s and has faded.
    const invoke = vi.fn<Invoke>(() => new Promise((resolve) => setTimeout(() => resolve(null), 2_380)));
    const { Veil } = await load(invoke);
    render(<Veil hydrated />);
    await advance(100);
    expect(invoke.mock.calls).toEqual([["close_splashscreen", {}]]);
    await advance(2_000);
    expect(veil()).toBe("veiled");
    await advance(400);
    expect(veil()).toBe("revealing");
    await advance(10_000);
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it("asks at 2,500 ms when the session takes longer, and lifts the veil right after hydration", async () => {
    const invoke = vi.fn<Invoke>(async () => null);
    const { Veil } = await load(invoke);
    const view = render(<Veil hydrated={false} />);
    await advance(2_499);
    expect(invoke).not.toHaveBeenCalled();
    await advance(1);
    expect(invoke).toHaveBeenCalledTimes(1);
    await advance(500);
    expect(veil()).toBe("veiled");
    view.rerender(<Veil hydrated />);
    await advance(SETTLE);
    expect(veil()).toBe("revealing");
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it("does not wait for a shell that never answers longer than 6 s, nor for one that refuses", async () => {
    const { Veil } = await load(() => new Promise(() => {}));
    render(<Veil hydrated />);
    await advance(5_990);
    expect(veil()).toBe("veiled");
    await advance(SETTLE);
    expect(veil()).toBe("revealing");

    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const refusing = await load(() => Promise.reject("no splash"));
    await refusing.readiness.requestSplashDismissal();
    expect(logged).toHaveBeenCalledWith("[splash] could not dismiss the splash window", "no splash");
  });

  it("sends one command for any number of requests", async () => {
    const invoke = vi.fn<Invoke>(async () => null);
    const { readiness } = await load(invoke);
    const first = readiness.requestSplashDismissal();
    expect(readiness.requestSplashDismissal()).toBe(first);
    await first;
    await readiness.requestSplashDismissal();
    expect(invoke).toHaveBeenCalledTimes(1);
  });
});
