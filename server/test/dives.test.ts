import { describe, expect, it } from "vitest";
import { control, request, type Running, signedIn, useService } from "./service";

const service = useService({ engine: null });

const meta = (deviceId: string, manifestId: string, extra: Record<string, unknown> = {}) => ({
  deviceId,
  manifestId,
  diveNumber: Number(manifestId),
  startTime: 1_717_200_000 + Number(manifestId),
  endTime: 1_717_203_000,
  durationSec: 3000,
  maxDepthM: 39.99,
  avgDepthM: null,
  depthUnits: "feet",
  computerMode: "OC Tec",
  recordAddressStart: [0, 1, 2, 3],
  recordAddressEnd: [0, 1, 2, 9],
  manifestVersion: 1,
  ...extra,
});

const profile = { opening: { dive_number: 17 }, samples: [{ depth: 100 }], closing: { max_depth_x10: 1312 }, events: [] };

async function device(s: Running, token: string, body: Record<string, unknown> = {}) {
  const answer = await request<{ id: string }>(s, "PUT", "/api/devices", {
    token,
    body: { address: "AA", name: "Perdix", lastConnectedAt: 1_717_200_000_000, ...body },
  });
  expect(answer.status).toBe(200);
  return answer.body!.data!;
}

async function allPages(s: Running, token: string, query = "") {
  const seen: Array<{ id: string; manifestId: string }> = [];
  let cursor: string | null = null;
  let pages = 0;
  do {
    const q = new URLSearchParams(query);
    if (cursor) q.set("cursor", cursor);
    const page = await request<{ dives: Array<{ id: string; manifestId: string }>; nextCursor: string | null }>(s, "GET", `/api/dives?${q}`, { token });
    expect(page.status).toBe(200);
    seen.push(...page.body!.data!.dives);
    cursor = page.body!.data!.nextCursor;
    pages += 1;
  } while (cursor);
  return { seen, pages };
}

describe("dive computers", () => {
  it("keeps one record per computer, found again by address, and adds a new address of the same serial number", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const first = await device(s, token, { serialNumber: "S1" });
    expect(first).toMatchObject({ name: "Perdix", serialNumber: "S1", addresses: [{ address: "AA", lastSeenAt: "2024-06-01T00:00:00.000Z" }] });
    const again = await device(s, token, { name: "", product: "Perdix 2", lastConnectedAt: 1_717_300_000_000 });
    expect(again).toMatchObject({ id: first.id, name: "Perdix", product: "Perdix 2", lastConnectedAt: new Date(1_717_300_000_000).toISOString() });
    const moved = await device(s, token, { address: "BB", serialNumber: "S1" });
    expect(moved.id).toBe(first.id);
    const list = await request<Array<{ addresses: Array<{ address: string }> }>>(s, "GET", "/api/devices", { token });
    expect(list.body!.data!.map((d) => d.addresses.map((a) => a.address))).toEqual([["AA", "BB"]]);
  });

  it("refuses to forget a computer that has dives unless forced, and then takes its dives with it", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const d = await device(s, token);
    await request(s, "PUT", "/api/dives", { token, body: [meta(d.id, "1")] });
    const refused = await request(s, "DELETE", `/api/devices/${d.id}`, { token });
    expect(refused.status).toBe(409);
    expect(refused.body!.error!.code).toBe("conflict");
    expect((await allPages(s, token)).seen).toHaveLength(1);
    expect((await request(s, "DELETE", `/api/devices/${d.id}?force=true`, { token })).status).toBe(204);
    expect((await allPages(s, token)).seen).toHaveLength(0);
    expect((await request(s, "GET", "/api/devices", { token })).body!.data).toEqual([]);
  });
});

describe("dives", () => {
  it("updates a dive uploaded twice, keeps its profile and answers it with hasProfile", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const d = await device(s, token);
    const [created] = (await request<Array<{ id: string; hasProfile: boolean }>>(s, "PUT", "/api/dives", { token, body: [meta(d.id, "17", { cnsPercent: 12 })] })).body!.data!;
    expect(created).toMatchObject({ manifestId: "17", hasProfile: false, cnsPercent: 12, sampleCount: null });
    expect((await request(s, "GET", `/api/dives/${created!.id}/profile`, { token })).status).toBe(404);
    expect((await request(s, "PUT", `/api/dives/${created!.id}/profile`, { token, body: profile })).status).toBe(204);
    expect((await request(s, "GET", `/api/dives/${created!.id}/profile`, { token })).body!.data).toEqual(profile);
    const [again] = (await request<Array<{ id: string }>>(s, "PUT", "/api/dives", { token, body: [meta(d.id, "17", { sampleCount: 300 })] })).body!.data!;
    expect(again).toMatchObject({ id: created!.id, hasProfile: true, cnsPercent: 12, sampleCount: 300 });
    expect((await request(s, "DELETE", `/api/dives/${created!.id}`, { token })).status).toBe(204);
    expect((await request(s, "GET", `/api/dives/${created!.id}/profile`, { token })).status).toBe(404);
  });

  it("pages through every dive with cursors, small forced pages and the change-time filter", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const d = await device(s, token);
    await request(s, "PUT", "/api/dives", { token, body: Array.from({ length: 7 }, (_, i) => meta(d.id, String(i + 1))) });
    await control(s, "dive-page-size", { size: 3 });
    const all = await allPages(s, token, "limit=500");
    expect(all.pages).toBe(3);
    expect(all.seen.map((x) => x.manifestId).sort()).toEqual(["1", "2", "3", "4", "5", "6", "7"]);

    await control(s, "clock", { advanceMs: 60_000 });
    const later = Date.now() + 30_000;
    await request(s, "PUT", "/api/dives", { token, body: [meta(d.id, "3")] });
    const changed = await allPages(s, token, `updatedSince=${later}`);
    expect(changed.seen.map((x) => x.manifestId)).toEqual(["3"]);
    expect((await request(s, "GET", "/api/dives?cursor=nonsense", { token })).status).toBe(400);
    // Cursors a client made up: each is refused as one, the same on either database.
    const forged = ['[1.5,"a"]', '[1e400,"a"]', '[1e20,"a"]', '[0,"a\\u0000b"]', `[0,"${"x".repeat(65)}"]`].map((c) => Buffer.from(c).toString("base64url"));
    const answers = await Promise.all(forged.map((c) => request(s, "GET", `/api/dives?cursor=${c}`, { token })));
    expect(answers.map((a) => [a.status, a.body?.error?.code])).toEqual(forged.map(() => [400, "invalid_request"]));
    expect((await request(s, "GET", "/api/dives?limit=501", { token })).status).toBe(400);
  });

  it("keeps every user's computers and dives to themselves", async () => {
    const s = service.it;
    const a = await signedIn(s);
    const b = await signedIn(s, { email: "bo@example.com" });
    const d = await device(s, a.token);
    const [dive] = (await request<Array<{ id: string }>>(s, "PUT", "/api/dives", { token: a.token, body: [meta(d.id, "1")] })).body!.data!;
    expect((await request(s, "PUT", "/api/dives", { token: b.token, body: [meta(d.id, "2")] })).status).toBe(404);
    expect((await request(s, "GET", `/api/dives/${dive!.id}/profile`, { token: b.token })).status).toBe(404);
    expect((await request(s, "PUT", `/api/dives/${dive!.id}/profile`, { token: b.token, body: profile })).status).toBe(404);
    expect((await request(s, "DELETE", `/api/dives/${dive!.id}`, { token: b.token })).status).toBe(404);
    expect((await request(s, "DELETE", `/api/devices/${d.id}?force=true`, { token: b.token })).status).toBe(404);
    expect((await allPages(s, b.token)).seen).toEqual([]);
    expect((await request(s, "GET", "/api/devices", { token: b.token })).body!.data).toEqual([]);
    expect((await request(s, "GET", "/api/dives")).status).toBe(401);
  });
});
