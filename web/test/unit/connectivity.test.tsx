import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiRequest } from "../../kit/session/api";
import { PROBE_WAITS_MS, probe, startConnectivityMonitor, stopConnectivityMonitor, useConnectivity } from "../../kit/session/connectivity";
import { OFFLINE_DETAIL_BROWSER, offlineDetail, OfflineBar } from "../../account/OfflineBar";

const refused = () => Promise.reject(new TypeError("Failed to fetch"));

describe("connectivity monitor", () => {
  let fetchMock: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    vi.useFakeTimers();
    fetchMock = vi.fn(refused);
    vi.stubGlobal("fetch", fetchMock);
    useConnectivity.setState({ online: true, reason: null, probing: false });
    startConnectivityMonitor();
  });
  afterEach(() => {
    stopConnectivityMonitor();
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const healthProbes = () => fetchMock.mock.calls.filter(([url]) => String(url).endsWith("/api/health")).length;

  it("after a failed request probes after 3, 5, 10 and 20 s, so the fourth probe comes 20 s after the third failed", async () => {
    await expect(apiRequest("/api/plans")).rejects.toMatchObject({ status: 0, code: "network_error" });
    expect(useConnectivity.getState()).toMatchObject({ online: false, reason: "server" });
    const waits = [3_000, 5_000, 10_000, 20_000];
    for (const [i, wait] of waits.entries()) {
      await vi.advanceTimersByTimeAsync(wait - 1);
      expect(healthProbes()).toBe(i);
      await vi.advanceTimersByTimeAsync(1);
      expect(healthProbes()).toBe(i + 1);
    }
    // The last wait repeats.
    await vi.advanceTimersByTimeAsync(PROBE_WAITS_MS[4]);
    await vi.advanceTimersByTimeAsync(PROBE_WAITS_MS[4]);
    expect(healthProbes()).toBe(6);
    // An answer, whatever its status, means online and starts the count afresh.
    fetchMock.mockImplementation(async () => new Response(null, { status: 503 }));
    await vi.advanceTimersByTimeAsync(PROBE_WAITS_MS[4]);
    expect(useConnectivity.getState()).toMatchObject({ online: true, reason: null });
    fetchMock.mockImplementation(refused);
    await expect(apiRequest("/api/plans")).rejects.toBeTruthy();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(healthProbes()).toBe(8);
  });

  it("runs one probe at a time, gives up on it after 5 s and asks for no cached answer", async () => {
    fetchMock.mockImplementation((_url: string, init: RequestInit) => new Promise((_, reject) => init.signal!.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")))));
    const first = probe();
    const second = probe();
    expect(second).toBe(first);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect((fetchMock.mock.calls[0][1] as RequestInit).cache).toBe("no-store");
    expect(useConnectivity.getState().probing).toBe(true);
    await vi.advanceTimersByTimeAsync(5_000);
    await expect(first).resolves.toBe(false);
    expect(useConnectivity.getState()).toMatchObject({ online: false, probing: false });
  });

  it("takes the browser's word: offline is the device's, online starts a probe and a fresh count", async () => {
    await expect(apiRequest("/api/x")).rejects.toBeTruthy();
    window.dispatchEvent(new Event("offline"));
    expect(useConnectivity.getState()).toMatchObject({ online: false, reason: "device" });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(healthProbes()).toBe(0);
    fetchMock.mockImplementation(async () => new Response('{"data":{"ok":true}}'));
    window.dispatchEvent(new Event("online"));
    await vi.advanceTimersByTimeAsync(0);
    expect(healthProbes()).toBe(1);
    expect(useConnectivity.getState().online).toBe(true);
  });

  // The device lost its network while these were on their way: their answers
  // say nothing about now (a busy machine delivers them late).
  it("leaves an offline device offline for an answer that was on its way, and marks it online for one sent since", async () => {
    let answer!: (r: Response) => void;
    fetchMock.mockImplementation(() => new Promise<Response>((resolve) => (answer = resolve)));
    const late = apiRequest("/api/plans");
    await vi.advanceTimersByTimeAsync(10);
    window.dispatchEvent(new Event("offline"));
    answer(new Response('{"data":[]}'));
    await expect(late).resolves.toEqual([]);
    expect(useConnectivity.getState()).toMatchObject({ online: false, reason: "device" });

    fetchMock.mockImplementation(async () => new Response('{"data":[]}'));
    await vi.advanceTimersByTimeAsync(10);
    await apiRequest("/api/plans");
    expect(useConnectivity.getState()).toMatchObject({ online: true, reason: null });
  });

  it("asks again in turn after a probe that the device's loss of network overtook", async () => {
    let answer!: (r: Response) => void;
    fetchMock.mockImplementation(() => new Promise<Response>((resolve) => (answer = resolve)));
    const first = probe();
    await vi.advanceTimersByTimeAsync(10);
    window.dispatchEvent(new Event("offline"));
    // Back online while that probe still runs: the running probe is shared.
    window.dispatchEvent(new Event("online"));
    answer(new Response(null, { status: 200 }));
    await expect(first).resolves.toBe(false);
    expect(useConnectivity.getState().online).toBe(false);

    fetchMock.mockImplementation(async () => new Response(null, { status: 200 }));
    await vi.advanceTimersByTimeAsync(PROBE_WAITS_MS[0]);
    expect(healthProbes()).toBe(2);
    expect(useConnectivity.getState()).toMatchObject({ online: true, reason: null });
  });
});

describe("offline bar", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    useConnectivity.setState({ online: true, reason: null, probing: false, changedAt: 0 });
  });
  afterEach(() => vi.useRealTimers());

  it("tells for 5 s that the service is out of reach, then for 4 s that it is back", () => {
    render(<OfflineBar />);
    expect(screen.queryByRole("status")).toBeNull();
    act(() => useConnectivity.setState({ online: false, reason: "server", changedAt: 1 }));
    expect(screen.getByRole("status").textContent).toContain("Can't reach Quorvane");
    // A browser plans on the service: it must not promise that planning still works.
    expect(screen.getByRole("status").textContent).toContain(OFFLINE_DETAIL_BROWSER);
    expect(screen.getByRole("status").textContent).not.toContain("still work");
    expect(screen.getByRole("button", { name: "Retry" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(4_999));
    expect(screen.queryByRole("status")).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("status")).toBeNull();
    act(() => useConnectivity.setState({ online: true, reason: null, changedAt: 2 }));
    expect(screen.getByRole("status").textContent).toBe("Back onlineEverything is available again.");
    act(() => vi.advanceTimersByTime(4_000));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it.each([
    [true, false, "Planning and dive logs still work. Plans are saved here and sync when you reconnect."],
    [true, true, "Planner and logs still work."],
    [false, false, OFFLINE_DETAIL_BROWSER],
    [false, true, "Planning waits for the connection."],
  ])("in the shell %s, narrow %s, says what still works: %s", (inShell, narrow, text) => {
    expect(offlineDetail(inShell, narrow)).toBe(text);
  });

  it("says the device is offline, with the detail the frame passes", () => {
    render(<OfflineBar detail="Signing in needs a connection. Your saved dives are still on this device." />);
    act(() => useConnectivity.setState({ online: false, reason: "device", changedAt: 1 }));
    expect(screen.getByRole("status").textContent).toBe(
      "You're offlineSigning in needs a connection. Your saved dives are still on this device.Retry",
    );
  });
});
