import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { liveUrl, openLiveChannel, reconnectBaseMs } from "../../kit/session/live";

class FakeSocket {
  static all: FakeSocket[] = [];
  static OPEN = 1;
  readyState = 0;
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(text: string) {
    this.sent.push(text);
  }
  close() {
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  /** Opens and accepts the token, as the service does. */
  ready() {
    this.open();
    this.message('{"type":"ready"}');
  }
  drop() {
    this.readyState = 3;
    this.onclose?.();
  }
  message(data: unknown) {
    this.onmessage?.({ data });
  }
}

describe("live channel", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    FakeSocket.all = [];
    vi.stubGlobal("WebSocket", FakeSocket);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("builds the socket address from the back end's, and sends the token only as the first message", () => {
    expect(liveUrl("notifications", "https://api.example")).toBe("wss://api.example/api/live/notifications");
    expect(liveUrl("plans/p 1", "", "http://127.0.0.1:8787")).toBe("ws://127.0.0.1:8787/api/live/plans/p%201");
    const live = openLiveChannel("notifications", { token: "secret token", onEvent: () => {} });
    const socket = FakeSocket.all[0];
    expect(socket.url).not.toContain("secret");
    socket.open();
    expect(socket.sent.map((t) => JSON.parse(t))).toEqual([{ type: "auth", token: "secret token" }]);
    live.close();
  });

  it("doubles the wait per attempt up to 30 s", () => {
    expect([0, 1, 2, 4, 5, 9].map(reconnectBaseMs)).toEqual([1_000, 2_000, 4_000, 16_000, 30_000, 30_000]);
  });

  it.each([
    ["the smallest random factor", 0, 500],
    ["nearly the largest random factor", 0.999, 1_499],
  ])("after a drop reconnects 500 to 1,500 ms later (%s), and the next open calls the reconnect handler", async (_n, r, wait) => {
    const events: unknown[] = [];
    const onReconnect = vi.fn();
    const live = openLiveChannel("notifications", { token: "t", onEvent: (e) => events.push(e), onReconnect, random: () => r });
    FakeSocket.all[0].ready();
    expect(onReconnect).not.toHaveBeenCalled();
    FakeSocket.all[0].message("pong");
    FakeSocket.all[0].message("{not json");
    FakeSocket.all[0].message('{"type":"planChanged","planId":"p1"}');
    expect(events).toEqual([{ type: "planChanged", planId: "p1" }]);

    FakeSocket.all[0].drop();
    vi.advanceTimersByTime(Math.floor(wait) - 1);
    expect(FakeSocket.all).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(FakeSocket.all).toHaveLength(2);
    // A second failure waits twice as long; a successful open starts over.
    FakeSocket.all[1].drop();
    vi.advanceTimersByTime(Math.floor(2 * wait));
    expect(FakeSocket.all).toHaveLength(3);
    // An open socket that is not ready yet (its token being checked) is no reconnection.
    FakeSocket.all[2].open();
    expect(onReconnect).not.toHaveBeenCalled();
    FakeSocket.all[2].message('{"type":"ready"}');
    expect(onReconnect).toHaveBeenCalledTimes(1);
    FakeSocket.all[2].drop();
    vi.advanceTimersByTime(Math.floor(wait));
    expect(FakeSocket.all).toHaveLength(4);
    live.close();
  });

  it("pings every 30 s while open, and stops for good when closed", () => {
    const live = openLiveChannel("notifications", { token: "t", onEvent: () => {} });
    const socket = FakeSocket.all[0];
    socket.ready();
    socket.sent = [];
    vi.advanceTimersByTime(60_000);
    expect(socket.sent).toEqual(["ping", "ping"]);
    live.close();
    vi.advanceTimersByTime(120_000);
    expect(socket.sent).toHaveLength(2);
    expect(socket.readyState).toBe(3);
    expect(FakeSocket.all).toHaveLength(1);
  });

  it("tells the page while the service pauses live updates, and fetches again when they resume", () => {
    const events: unknown[] = [];
    const pauses: boolean[] = [];
    const onReconnect = vi.fn();
    const live = openLiveChannel("plans/p1", { token: "t", onEvent: (e) => events.push(e), onReconnect, onPause: (p) => pauses.push(p) });
    const socket = FakeSocket.all[0];
    socket.ready();
    socket.message('{"type":"livePaused"}');
    socket.message('{"type":"livePaused"}');
    expect(pauses).toEqual([true]);
    socket.message('{"type":"liveResumed"}');
    expect(pauses).toEqual([true, false]);
    expect(onReconnect).toHaveBeenCalledTimes(1);
    // A socket lost while paused no longer speaks for the service: the next one says again.
    socket.message('{"type":"livePaused"}');
    socket.drop();
    expect(pauses).toEqual([true, false, true, false]);
    expect(events).toEqual([]);
    live.close();
  });
});
