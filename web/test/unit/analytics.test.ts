import { CompressionStream as NodeCompressionStream } from "node:stream/web";
import { gunzipSync } from "node:zlib";
import { analyticsBatchSchema } from "@quorvane/contract";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AnalyticsClient, campaignOf, deviceClass, type ReplayRecorder } from "../../account/analytics/client";
import { readPending, type PendingBatch } from "../../account/analytics/pending";
import { httpTransport, type SendResult } from "../../account/analytics/transport";

type Sent = { path: string; body: { events: Array<{ name: string; seq: number; sessionId: string }> } };

/** The service's answers come from `answers`, then `fallback`. */
function fakes(answers: SendResult[] = [], fallback: SendResult = "sent") {
  const posts: Sent[] = [];
  const beacons: Sent[] = [];
  let beaconWorks = true;
  let kept: PendingBatch[] = [];
  const transport = {
    post: vi.fn(async (path: string, body: unknown) => {
      posts.push({ path, body: body as Sent["body"] });
      return answers.shift() ?? fallback;
    }),
    beacon: (path: string, body: unknown) => {
      if (beaconWorks) beacons.push({ path, body: body as Sent["body"] });
      return beaconWorks;
    },
  };
  const pending = { load: async () => kept, save: async (b: PendingBatch[]) => void (kept = b) };
  const recorder: ReplayRecorder = { flush: vi.fn(), stop: vi.fn() };
  const client = new AnalyticsClient({
    app: { name: "Quorvane", version: "0.2.0", platform: "linux" },
    transport,
    pending,
    userId: () => "user-1",
    replay: async () => recorder,
  });
  return {
    client,
    answers,
    posts,
    beacons,
    recorder,
    kept: () => kept,
    keep: (b: PendingBatch[]) => void (kept = b),
    breakBeacons: () => void (beaconWorks = false),
    sizes: (list: Sent[]) => list.map((s) => s.body.events.length),
  };
}

const tick = (ms: number) => vi.advanceTimersByTimeAsync(ms);
const names = (n: number, prefix = "e") => Array.from({ length: n }, (_, i) => `${prefix}${i}`);

function hide(state: "hidden" | "visible") {
  Object.defineProperty(document, "visibilityState", { value: state, configurable: true });
  document.dispatchEvent(new Event("visibilitychange"));
}

let client: AnalyticsClient | null = null;
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2025-06-01T10:00:00Z"));
});
afterEach(() => {
  client?.stop();
  client = null;
  hide("visible");
  document.body.innerHTML = "";
  document.cookie = "qv_aid=; max-age=0";
  vi.useRealTimers();
});

describe("analytics", () => {
  it("sends quick events every 10 s in batches of 25, each event with its session, place and page", async () => {
    history.replaceState(null, "", "/plans?utm_source=newsletter&ref=r1&other=x");
    const f = fakes();
    client = f.client;
    client.start();
    for (const name of names(30)) client.track(name);
    await tick(9_999);
    expect(f.posts).toEqual([]);
    await tick(1);
    expect(f.sizes(f.posts)).toEqual([25, 5]);
    const events = f.posts.flatMap((p) => p.body.events);
    expect(events.map((e) => e.name)).toEqual(names(30));
    expect(events.map((e) => e.seq)).toEqual(names(30).map((_, i) => i));
    expect(new Set(events.map((e) => e.sessionId)).size).toBe(1);
    const batch = analyticsBatchSchema.parse(f.posts[0]!.body);
    expect(batch.events[0]).toMatchObject({
      type: "track",
      userId: "user-1",
      context: {
        library: { name: "quorvane-analytics", version: "1.0.0" },
        app: { name: "Quorvane", version: "0.2.0" },
        platform: "linux",
        device: "desktop",
        viewport: { width: 1000, height: 700 },
        page: { path: "/plans" },
        campaign: { utm_source: "newsletter", ref: "r1" },
      },
    });
    expect(sessionStorage.getItem("quorvane.analytics.session")).toContain(batch.events[0]!.sessionId);
  });

  it.each([
    [639, "mobile"],
    [640, "tablet"],
    [1023, "tablet"],
    [1024, "desktop"],
  ])("a window %i px wide is a %s", (width, device) => {
    expect(deviceClass(width)).toBe(device);
  });

  it("takes campaign values from utm_ parameters and ref only", () => {
    expect(campaignOf("?utm_medium=mail&utm_campaign=spring&ref=abc&q=1")).toEqual({ utm_medium: "mail", utm_campaign: "spring", ref: "abc" });
  });

  it("starts a new session after 30 idle minutes and after a day however busy", async () => {
    const f = fakes();
    client = f.client;
    client.start();
    const sessionOf = async (name: string) => {
      client!.track(name);
      await client!.flush();
      return f.posts.at(-1)!.body.events[0]!;
    };
    const first = await sessionOf("a");
    vi.setSystemTime(Date.now() + 30 * 60_000);
    expect((await sessionOf("b")).sessionId).toBe(first.sessionId);
    vi.setSystemTime(Date.now() + 30 * 60_000 + 1);
    const second = await sessionOf("c");
    expect([second.sessionId === first.sessionId, second.seq]).toEqual([false, 0]);
    for (let i = 0; i < 49; i++) {
      vi.setSystemTime(Date.now() + 29 * 60_000);
      expect((await sessionOf(`busy${i}`)).sessionId).toBe(second.sessionId);
    }
    vi.setSystemTime(Date.now() + 20 * 60_000);
    expect((await sessionOf("next day")).sessionId).not.toBe(second.sessionId);
  });

  it("keeps one anonymous id: the cookie's, else the stored one, else a new one it stores", async () => {
    const idOf = async () => {
      const f = fakes();
      f.client.start();
      f.client.track("x");
      await f.client.flush();
      f.client.stop();
      return (f.posts[0]!.body.events[0] as unknown as { anonymousId: string }).anonymousId;
    };
    const fresh = await idOf();
    expect(localStorage.getItem("quorvane.analytics.anonymousId")).toBe(fresh);
    expect(await idOf()).toBe(fresh);
    document.cookie = "qv_aid=from-the-site";
    expect(await idOf()).toBe("from-the-site");
  });

  it("captures clicks by analytics id, test id or label, and none inside data-analytics-ignore", async () => {
    const f = fakes();
    client = f.client;
    client.start();
    document.body.innerHTML = `
      <button data-analytics-id="plan-save" data-testid="t1">Save</button>
      <a href="/x" data-testid="open-x"><span id="inner">Open</span></a>
      <button aria-label="Close panel">×</button>
      <button id="plain">  Install
        now </button>
      <div data-analytics-ignore><button id="ignored">Secret</button></div>
      <p id="text">Just words</p>`;
    for (const selector of ["[data-analytics-id]", "#inner", "[aria-label]", "#plain", "#ignored", "#text"]) {
      document.querySelector<HTMLElement>(selector)!.click();
    }
    await client.flush();
    expect(f.posts[0]!.body.events.map((e) => [(e as unknown as { type: string }).type, e.name])).toEqual([
      ["click", "plan-save"],
      ["click", "open-x"],
      ["click", "Close panel"],
      ["click", "Install now"],
    ]);
  });

  it("while the page hides sends the first 40 events by beacon and keeps the rest", async () => {
    const f = fakes();
    client = f.client;
    client.start();
    await tick(0);
    for (const name of names(60)) client.track(name);
    hide("hidden");
    await tick(0);
    expect(f.sizes(f.beacons)).toEqual([25, 15]);
    expect(f.recorder.flush).toHaveBeenCalledWith("beacon");
    expect(f.kept().map((b) => b.events.map((e) => e.name))).toEqual([names(60).slice(40)]);
    expect(f.posts).toEqual([]);

    // Back in view, the kept events go.
    hide("visible");
    await tick(0);
    expect(f.sizes(f.posts)).toEqual([20]);
    expect(f.kept()).toEqual([]);
  });

  it("keeps a batch that could not be sent, the newest ten at most, and tries each five more times", async () => {
    const f = fakes([], "retry");
    client = f.client;
    client.start();
    for (let i = 0; i < 11; i++) {
      client.track(`batch${i}`);
      await tick(10_000);
    }
    expect(f.kept().map((b) => b.events[0]!.name)).toEqual(names(11, "batch").slice(1));

    const beforeRetries = f.posts.length;
    const retry = async () => {
      window.dispatchEvent(new Event("online"));
      await tick(0);
    };
    // Batch 1 is refused for good, batch 2 arrives, the rest fail again.
    f.answers.push("refused", "sent");
    await retry();
    expect(f.kept().map((b) => [b.events[0]!.name, b.retries])).toEqual(names(8, "batch").map((_, i) => [`batch${i + 3}`, 1]));
    for (let round = 2; round <= 5; round++) await retry();
    expect(f.kept()).toEqual([]);
    expect(f.posts.length - beforeRetries).toBe(10 + 8 * 4);
  });

  it("retries kept batches at start, and reads none that are unreadable", async () => {
    const f = fakes();
    const event = { ...(await (async () => {
      const g = fakes();
      g.client.start();
      g.client.track("kept");
      await g.client.flush();
      g.client.stop();
      return g.posts[0]!.body.events[0]!;
    })()) };
    const stored = readPending([{ id: "b1", events: [event], retries: 2 }, { id: "b2", events: "nope", retries: 0 }, 7]);
    expect(stored.map((b) => b.id)).toEqual(["b1"]);
    f.keep(stored);
    client = f.client;
    client.start();
    await tick(0);
    expect(f.posts.map((p) => p.body.events[0]!.name)).toEqual(["kept"]);
    expect(f.kept()).toEqual([]);
  });

  it("with the opt-out set queues, records and sends nothing, and stops when it is set later", async () => {
    localStorage.setItem("quorvane.analytics.optOut", "true");
    const off = fakes();
    off.keep([]);
    off.client.start();
    off.client.track("x");
    document.body.innerHTML = `<button data-testid="b">B</button>`;
    document.querySelector("button")!.click();
    hide("hidden");
    await tick(20_000);
    expect([off.posts, off.beacons]).toEqual([[], []]);
    expect(off.recorder.flush).not.toHaveBeenCalled();
    off.client.stop();
    hide("visible");

    localStorage.removeItem("quorvane.analytics.optOut");
    const f = fakes();
    client = f.client;
    client.start();
    await tick(0);
    client.track("before");
    localStorage.setItem("quorvane.analytics.optOut", "true");
    client.track("after");
    await tick(10_000);
    hide("hidden");
    expect([f.posts, f.beacons]).toEqual([[], []]);
  });
});

describe("analytics transport", () => {
  // jsdom has no compression streams; the web views and Node's are the same standard API.
  beforeEach(() => {
    if (typeof globalThis.CompressionStream !== "function") {
      (globalThis as Record<string, unknown>).CompressionStream = NodeCompressionStream;
    }
  });
  const answer = (status: number) => vi.fn(async (_url: string, _init?: RequestInit) => new Response(null, { status }));

  it("posts small bodies as JSON and larger ones gzipped, with the token and no referrer", async () => {
    const fetchImpl = answer(204);
    const transport = httpTransport({ base: () => "https://api.example", token: () => "tok", fetchImpl: fetchImpl as unknown as typeof fetch });
    const small = { events: ["a"] };
    const large = { events: Array.from({ length: 60 }, (_, i) => `event number ${i}`) };
    expect(await transport.post("/i/e", small)).toBe("sent");
    expect(await transport.post("/i/r", large)).toBe("sent");
    const [[url1, init1], [url2, init2]] = fetchImpl.mock.calls as Array<[string, RequestInit]>;
    expect([url1, init1.body, init1.headers, init1.referrerPolicy]).toEqual([
      "https://api.example/i/e",
      JSON.stringify(small),
      { "Content-Type": "application/json", Authorization: "Bearer tok" },
      "no-referrer",
    ]);
    expect(url2).toBe("https://api.example/i/r");
    expect((init2.headers as Record<string, string>)["Content-Encoding"]).toBe("gzip");
    expect(JSON.parse(gunzipSync(init2.body as Uint8Array).toString("utf8"))).toEqual(large);
  });

  it.each([
    [204, "sent"],
    [400, "refused"],
    [413, "refused"],
    [408, "retry"],
    [429, "retry"],
    [503, "retry"],
  ])("an answer %i means %s", async (status, result) => {
    const transport = httpTransport({ base: () => "", token: () => null, fetchImpl: answer(status) as unknown as typeof fetch });
    expect(await transport.post("/i/e", {})).toBe(result);
  });

  it("retries after a network failure", async () => {
    const fetchImpl = vi.fn(async () => {
      throw new TypeError("Failed to fetch");
    });
    const transport = httpTransport({ base: () => "", token: () => null, fetchImpl: fetchImpl as unknown as typeof fetch });
    expect(await transport.post("/i/e", {})).toBe("retry");
  });
});
