import { describe, expect, it } from "vitest";
import { control, request, type Running, signedIn, useService } from "./service";

const service = useService({ engine: null });

const PLANNED_AT = Date.UTC(2026, 2, 5, 9, 0);
const payload = {
  format: 1,
  plan: {
    id: "local-7",
    meta: { name: "Wreck", date: "2026-03-05", time: "09:00", location: "", notes: "" },
    levels: [{ id: 1, depth: 40, bottomTime: 20 }, { id: 2, depth: 30, bottomTime: 10 }],
    gasMixes: [],
    config: { ccrMode: true },
    summary: { totalRuntimeMin: 50 },
  },
};

async function planAndDives(s: Running, token: string) {
  const plan = await request<{ id: string }>(s, "POST", "/api/plans", { token, body: { name: "Wreck", payload, plannedAt: PLANNED_AT } });
  await request(s, "POST", "/api/plans", { token, body: { name: "Later", payload, plannedAt: Date.now() + 86_400_000 } });
  const device = await request<{ id: string }>(s, "PUT", "/api/devices", { token, body: { address: "AA", name: "Perdix", lastConnectedAt: PLANNED_AT } });
  const at = PLANNED_AT / 1000;
  const dive = (manifestId: string, startTime: number) => ({
    deviceId: device.body!.data!.id,
    manifestId,
    diveNumber: Number(manifestId),
    startTime,
    endTime: null,
    durationSec: 3300,
    maxDepthM: 42,
    avgDepthM: null,
    depthUnits: "meters",
    computerMode: "CC",
    recordAddressStart: [],
    recordAddressEnd: [],
    manifestVersion: 1,
    cnsPercent: 31,
  });
  const dives = await request<Array<{ id: string; manifestId: string }>>(s, "PUT", "/api/dives", {
    token,
    body: [dive("1", at + 3600), dive("2", at - 600), dive("3", at + 3 * 86_400)],
  });
  return { planId: plan.body!.data!.id, dives: dives.body!.data! };
}

describe("post-dive reviews", () => {
  it("lists past plans with the dives around their time, closest first", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const { planId } = await planAndDives(s, token);
    const answer = await request(s, "GET", "/api/plans/candidates", { token });
    expect(answer.status).toBe(200);
    expect(answer.body!.data).toEqual([
      {
        planId,
        localPlanId: "local-7",
        name: "Wreck",
        date: "2026-03-05",
        time: "09:00",
        maxDepthM: 40,
        runtimeMin: 50,
        ccr: true,
        suggestions: [
          { dive: expect.objectContaining({ diveNumber: 2, startTime: PLANNED_AT / 1000 - 600, cnsPercent: 31, hasProfile: false }) },
          { dive: expect.objectContaining({ diveNumber: 1 }) },
        ],
      },
    ]);
  });

  it("keeps one review per plan and dive, newest first, and only for the author's own plans and dives", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const { planId, dives } = await planAndDives(s, token);
    const review = {
      planId,
      diveId: dives[0]!.id,
      diveRef: { diveNumber: 1, startTime: PLANNED_AT / 1000 + 3600, maxDepthM: 42, durationMin: 55, computerModel: "Perdix" },
      questionnaireVersion: "1.0.0",
      responses: { pfo_known: { value: false, source: "diver" }, sx_fatigue: null },
      conductScore: 12,
      conductBand: "Conservative",
      triageLevel: null,
    };
    const first = await request<{ id: string }>(s, "POST", "/api/post-dive-reviews", { token, body: review });
    expect(first.status).toBe(200);
    expect(first.body!.data).toMatchObject(review);
    const again = await request<{ id: string }>(s, "POST", "/api/post-dive-reviews", { token, body: { ...review, conductScore: 60, conductBand: "Provocative" } });
    expect(again.body!.data!.id).toBe(first.body!.data!.id);
    await control(s, "clock", { advanceMs: 1000 });
    await request(s, "POST", "/api/post-dive-reviews", { token, body: { ...review, diveId: null } });
    const list = await request<Array<{ diveId: string | null; conductScore: number }>>(s, "GET", "/api/post-dive-reviews", { token });
    expect(list.body!.data!.map((r) => [r.diveId, r.conductScore])).toEqual([[null, 12], [dives[0]!.id, 60]]);

    const other = await signedIn(s, { email: "bo@example.com" });
    expect((await request(s, "POST", "/api/post-dive-reviews", { token: other.token, body: review })).status).toBe(404);
    expect((await request(s, "GET", "/api/post-dive-reviews", { token: other.token })).body!.data).toEqual([]);
    expect((await request(s, "GET", "/api/plans/candidates", { token: other.token })).body!.data).toEqual([]);
    const bad = await request(s, "POST", "/api/post-dive-reviews", { token, body: { ...review, conductBand: "Fine" } });
    expect(bad.status).toBe(400);
  });
});
