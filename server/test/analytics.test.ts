import { gzipSync } from "node:zlib";
import { ANALYTICS_EVENTS_BODY_LIMIT, ANALYTICS_REPLAY_BODY_LIMIT } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import { control, request, type Running, signedIn, useService } from "./service";

const service = useService({ engine: null });

let nextId = 0;
function event(fields: Record<string, unknown> = {}) {
  nextId += 1;
  return {
    id: `ev-${nextId}`,
    type: "track",
    name: "plan_saved",
    timestamp: "2025-06-01T10:00:00.000Z",
    anonymousId: "anon-1",
    userId: null,
    sessionId: "sess-1",
    seq: nextId,
    properties: { levels: 2 },
    context: {
      library: { name: "quorvane-analytics", version: "1.0.0" },
      app: { name: "Quorvane", version: "0.2.0" },
      platform: "linux",
      device: "desktop",
      screen: { width: 1900, height: 1000 },
      viewport: { width: 1200, height: 700 },
      timeZone: "Europe/London",
      page: { path: "/plans", title: "Plans · Quorvane" },
      campaign: {},
    },
    ...fields,
  };
}

const batch = (events: unknown[]) => ({ sentAt: "2025-06-01T10:00:05.000Z", events });

async function post(s: Running, path: string, body: Buffer | string, headers: Record<string, string>) {
  const res = await fetch(`${s.url}${path}`, { method: "POST", headers, body });
  const text = await res.text();
  return { status: res.status, body: text ? (JSON.parse(text) as { error?: { code: string; message: string } }) : null };
}

async function rows(s: Running) {
  const db = await control<Record<string, Array<Record<string, unknown>>>>(s, "db");
  return { events: db.analytics_events!, chunks: db.replay_chunks! };
}

describe("analytics intake", () => {
  it("stores a batch once however often it is sent, and journals every send", async () => {
    const s = service.it;
    const events = [event(), event({ type: "page", name: "/plans" })];
    for (let i = 0; i < 2; i++) expect((await request(s, "POST", "/i/e", { body: batch(events) })).status).toBe(204);
    const stored = await rows(s);
    expect(stored.events.map((r) => [r.id, r.type, r.name, r.session_id, r.user_id])).toEqual([
      [events[0]!.id, "track", "plan_saved", "sess-1", null],
      [events[1]!.id, "page", "/plans", "sess-1", null],
    ]);
    expect(JSON.parse(stored.events[0]!.body as string)).toEqual(events[0]);
    const journal = await control<Array<{ path: string; status: number }>>(s, "journal");
    expect(journal.filter((j) => j.path === "/i/e").map((j) => j.status)).toEqual([204, 204]);
  });

  it("reads gzipped bodies and beacons' text/plain, and journals the encoding", async () => {
    const s = service.it;
    const packed = gzipSync(JSON.stringify(batch([event(), event()])));
    expect((await post(s, "/i/e", packed, { "content-type": "application/json", "content-encoding": "gzip" })).status).toBe(204);
    const beacon = JSON.stringify(batch([event()]));
    expect((await post(s, "/i/e", beacon, { "content-type": "text/plain;charset=UTF-8", origin: "app://localhost" })).status).toBe(204);
    expect((await rows(s)).events).toHaveLength(3);
    const journal = await control<Array<{ headers: Record<string, string | null>; body: { events: unknown[] } }>>(s, "journal");
    expect(journal.map((j) => [j.headers["content-encoding"], j.body.events.length])).toEqual([
      ["gzip", 2],
      [null, 1],
    ]);
  });

  it("ties events to the account whose token sent them, and no other", async () => {
    const s = service.it;
    const rhea = await signedIn(s, { email: "rhea@example.com" });
    const other = await signedIn(s, { email: "other@example.com" });
    const own = event({ userId: rhea.user.id });
    const claimed = event({ userId: other.user.id });
    expect((await request(s, "POST", "/i/e", { token: rhea.token, body: batch([own, claimed]) })).status).toBe(204);
    // No token, or one that is no longer valid: a visitor's events all the same.
    const untokened = event({ userId: rhea.user.id });
    expect((await request(s, "POST", "/i/e", { body: batch([untokened]) })).status).toBe(204);
    const dead = event({ userId: rhea.user.id });
    expect((await request(s, "POST", "/i/e", { token: "not-a-session", body: batch([dead]) })).status).toBe(204);

    const stored = await rows(s);
    const byId = new Map(stored.events.map((r) => [r.id, r]));
    expect([own, claimed, untokened, dead].map((e) => byId.get(e.id)!.user_id)).toEqual([rhea.user.id, null, null, null]);
    expect(JSON.parse(byId.get(claimed.id)!.body as string).userId).toBeNull();

    const chunk = { sessionId: "sess-1", anonymousId: "anon-1", userId: rhea.user.id, seq: 0, sentAt: "2025-06-01T10:00:05.000Z", events: [{ type: 4 }] };
    await request(s, "POST", "/i/r", { token: other.token, body: chunk });
    expect((await rows(s)).chunks.map((c) => c.user_id)).toEqual([null]);
  });

  it("stores each replay chunk once per session and position", async () => {
    const s = service.it;
    const chunk = (seq: number, marker: string) => ({
      sessionId: "sess-9",
      anonymousId: "anon-1",
      userId: null,
      seq,
      sentAt: "2025-06-01T10:00:05.000Z",
      events: [{ type: 2, data: { marker } }],
    });
    for (const [seq, marker] of [[0, "a"], [1, "b"], [1, "b again"]] as const) {
      const packed = gzipSync(JSON.stringify(chunk(seq, marker)));
      expect((await post(s, "/i/r", packed, { "content-type": "application/json", "content-encoding": "gzip" })).status).toBe(204);
    }
    const chunks = (await rows(s)).chunks;
    expect(chunks.map((c) => [c.session_id, c.seq, JSON.parse(c.events as string)[0].data.marker])).toEqual([
      ["sess-9", 0, "a"],
      ["sess-9", 1, "b"],
    ]);
  });

  it("refuses what it cannot read, in the envelope, and stores none of it", async () => {
    const s = service.it;
    const json = { "content-type": "application/json" };
    const gz = { ...json, "content-encoding": "gzip" };
    // A kilobyte of JSON whose unpacked size is far past the limit.
    const bomb = gzipSync(Buffer.alloc(ANALYTICS_EVENTS_BODY_LIMIT * 4, 0x20));
    const cases: Array<[string, Buffer | string, Record<string, string>, number, string]> = [
      ["26 events", JSON.stringify(batch(Array.from({ length: 26 }, () => event()))), json, 400, "invalid_request"],
      ["no events", JSON.stringify(batch([])), json, 400, "invalid_request"],
      ["a device class of its own", JSON.stringify(batch([event({ context: { ...event().context, device: "watch" } })])), json, 400, "invalid_request"],
      ["broken gzip", Buffer.from("not gzip at all"), gz, 400, "invalid_request"],
      ["another encoding", gzipSync("{}"), { ...json, "content-encoding": "br" }, 400, "invalid_request"],
      ["a gzip bomb", bomb, gz, 413, "payload_too_large"],
      ["text that is no JSON", "events!", { "content-type": "text/plain", origin: "app://localhost" }, 400, "invalid_request"],
    ];
    const answers = [];
    for (const [what, body, headers] of cases) {
      const answer = await post(s, "/i/e", body, headers);
      answers.push([what, answer.status, answer.body?.error?.code]);
    }
    expect(answers).toEqual(cases.map(([what, , , status, code]) => [what, status, code]));
    expect(bomb.length).toBeLessThan(4096);
    expect((await rows(s)).events).toEqual([]);
  });
});

/** A replay chunk whose stored events take about `bytes` bytes; sent gzipped, it travels as a few kilobytes. */
function bigChunk(seq: number, bytes: number, sessionId = "sess-big") {
  const chunk = { sessionId, anonymousId: "anon-1", userId: null, seq, sentAt: "2025-06-01T10:00:05.000Z", events: [{ type: 3, data: "x".repeat(bytes) }] };
  return gzipSync(JSON.stringify(chunk));
}
const gzipped = { "content-type": "application/json", "content-encoding": "gzip" };

describe("what the analytics intake takes, and from whom", () => {
  it("takes writes only from the app's own pages: another site's, in any form, or plain text naming no page, store nothing", async () => {
    const s = service.it;
    const own = new URL(s.url).origin;
    const chunk = (seq: number) => JSON.stringify({ sessionId: "sess-o", anonymousId: "anon-1", userId: null, seq, sentAt: "2025-06-01T10:00:05.000Z", events: [{ type: 4 }] });
    // [path, Origin (none: undefined), content type, status]
    const cases: Array<[string, string | undefined, string, number]> = [
      ["/i/e", "https://elsewhere.example", "text/plain;charset=UTF-8", 403],
      ["/i/r", "https://elsewhere.example", "text/plain", 403],
      ["/i/e", "https://elsewhere.example", "application/json", 403],
      ["/i/r", "null", "text/plain", 403],
      ["/i/e", undefined, "text/plain", 403],
      ["/i/r", undefined, "text/plain", 403],
      ["/i/e", own, "text/plain;charset=UTF-8", 204],
      ["/i/r", "app://localhost", "text/plain;charset=UTF-8", 204],
      ["/i/e", undefined, "application/json", 204],
      ["/i/r", own, "application/json", 204],
    ];
    const answers = [];
    for (const [i, [path, origin, type]] of cases.entries()) {
      const body = path === "/i/e" ? JSON.stringify(batch([event()])) : chunk(i);
      const answer = await post(s, path, body, { "content-type": type, ...(origin === undefined ? {} : { origin }) });
      answers.push([path, origin ?? "(none)", type, answer.status]);
    }
    expect(answers).toEqual(cases.map(([path, origin, type, status]) => [path, origin ?? "(none)", type, status]));
    const stored = await rows(s);
    expect([stored.events.length, stored.chunks.map((c) => c.seq)]).toEqual([2, [7, 9]]);
  });

  it("caps each upload, and each client's requests and bytes however many it sends at once", async () => {
    const s = service.it;
    // A chunk one byte past the cap, unpacked.
    const over = JSON.stringify({ sessionId: "s", anonymousId: "a", userId: null, seq: 0, sentAt: "2025-06-01T10:00:05.000Z", events: [{ type: 3, data: "" }] });
    const pad = ANALYTICS_REPLAY_BODY_LIMIT + 1 - Buffer.byteLength(over);
    const tooBig = gzipSync(over.replace('"data":""', `"data":"${"x".repeat(pad)}"`));
    expect((await post(s, "/i/r", tooBig, gzipped)).status).toBe(413);

    // About a megabyte a chunk: the client's 16 MiB an hour hold 16 of them, sent 12 at a time.
    const statuses: number[] = [];
    for (let round = 0; round < 2; round++) {
      const sent = await Promise.all(Array.from({ length: 12 }, (_, i) => post(s, "/i/r", bigChunk(round * 12 + i, 1_000_000), gzipped)));
      statuses.push(...sent.map((a) => a.status));
    }
    expect([statuses.filter((c) => c === 204).length, statuses.filter((c) => c === 429).length]).toEqual([16, 8]);
    // A small batch still fits in what is left.
    expect((await request(s, "POST", "/i/e", { body: batch([event()]) })).status).toBe(204);

    // 300 requests a quarter of an hour, each counted as it arrives, refused or not: 26 came before.
    const burst = await Promise.all(Array.from({ length: 300 }, () => request(s, "POST", "/i/e", { body: batch([event()]) })));
    const codes = burst.map((a) => a.status);
    expect([codes.filter((c) => c === 204).length, codes.filter((c) => c === 429).length]).toEqual([300 - 26, 26]);
    expect(burst.find((a) => a.status === 429)!.body!.error!.code).toBe("too_many_attempts");
  });
});

describe("the stored total of the analytics", () => {
  const capped = useService({ engine: null, settings: { analyticsMaxBytes: 1_000_000, analyticsDays: 30 } });

  it("stays under its cap, refusing what does not fit, and makes room again as rows pass their days", async () => {
    const s = capped.it;
    const statuses = [];
    for (let seq = 0; seq < 4; seq++) statuses.push((await post(s, "/i/r", bigChunk(seq, 300_000), gzipped)).status);
    expect(statuses).toEqual([204, 204, 204, 503]);
    // What still fits is taken.
    expect((await request(s, "POST", "/i/e", { body: batch([event()]) })).status).toBe(204);
    const full = await rows(s);
    const bytes = [...full.events, ...full.chunks].reduce((sum, r) => sum + Number(r.bytes), 0);
    expect(bytes).toBeLessThanOrEqual(1_000_000);
    expect(full.chunks.map((c) => c.seq)).toEqual([0, 1, 2]);

    // A day before the rows expire nothing has changed; a day after, they are gone and new ones fit.
    await control(s, "clock", { advanceMs: 29 * 24 * 3600_000 });
    expect((await post(s, "/i/r", bigChunk(4, 300_000), gzipped)).status).toBe(503);
    await control(s, "clock", { advanceMs: 2 * 24 * 3600_000 });
    expect((await post(s, "/i/r", bigChunk(5, 300_000), gzipped)).status).toBe(204);
    const later = await rows(s);
    expect([later.events.length, later.chunks.map((c) => c.seq)]).toEqual([0, [5]]);
  });
});
