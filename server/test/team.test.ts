import { execFileSync } from "node:child_process";
import { type Team, planResultSchema, teamSchema } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import { topicOf } from "../src/live/bus";
import { control, hasEngine, QV_INVOKE, request, type Running, signedIn, useService } from "./service";

const LEVELS = [{ depthM: 40, bottomTimeMin: 20 }];

/** A plan made by hand, the way a diver would type it at qv-invoke. */
function byHand(gases: object[]) {
  const input = {
    levels: LEVELS,
    gases,
    config: { algorithm: "Buhlmann", gfLow: 0.4, gfHigh: 0.7, ccrMode: false, ccrSetpoints: [], waterType: "Salt", altitudeM: 0 },
  };
  return planResultSchema.parse(JSON.parse(execFileSync(QV_INVOKE, ["plan_dive"], { input: JSON.stringify({ input }), encoding: "utf8" })));
}

/** A gas as the planner saves it. */
const gas = (id: number, o2: number, he: number, useType: string, switchDepth?: number) => ({
  id,
  name: "",
  o2,
  he,
  color: "#4a9eca",
  useType,
  ...(switchDepth === undefined ? {} : { switchDepth, limitsOc: { maxPpO2Bar: 1.6, switchDepthM: switchDepth } }),
});

const DIVERS = [
  { email: "rhea@example.com", firstName: "Rhea", gases: [gas(1, 21, 0, "Bottom Gas")], hand: [{ o2Percent: 21, hePercent: 0, useType: "BottomGas" }] },
  { email: "ivo@example.com", firstName: "Ivo", gases: [gas(1, 32, 0, "Bottom Gas")], hand: [{ o2Percent: 32, hePercent: 0, useType: "BottomGas" }] },
  {
    email: "mara@example.com",
    firstName: "Mara",
    gases: [gas(1, 21, 35, "Bottom Gas"), gas(2, 50, 0, "Deco Gas", 21)],
    hand: [
      { o2Percent: 21, hePercent: 35, useType: "BottomGas" },
      { o2Percent: 50, hePercent: 0, useType: "DecoGas", switchDepthM: 21 },
    ],
  },
];

/** Waits for the next event of a type on a plan's live channel. */
function nextEvent(s: Running, planId: string, type: string): Promise<void> {
  return new Promise((resolve) => {
    const stop = s.services.live.subscribe(topicOf(`plans/${planId}`, ""), (event) => {
      if ((event as { type?: string }).type === type) {
        stop();
        resolve();
      }
    });
  });
}

async function threeMemberTeam(s: Running) {
  const tokens: string[] = [];
  for (const d of DIVERS) tokens.push((await signedIn(s, { email: d.email, firstName: d.firstName })).token);
  const created = await request<{ id: string }>(s, "POST", "/api/plans", {
    token: tokens[0],
    body: { name: "Wreck", sharedConfig: { levels: LEVELS, config: { waterType: "salt", minStopTimeSec: 60 } } },
  });
  const id = created.body!.data!.id;
  for (const d of DIVERS.slice(1)) await control(s, "member", { planId: id, email: d.email, role: "diver" });
  for (const [i, d] of DIVERS.entries()) {
    const put = await request(s, "PUT", `/api/plans/${id}/members/me/settings`, { token: tokens[i], body: { gases: d.gases, config: { gfLow: 40, gfHigh: 70 } } });
    expect(put.status).toBe(200);
  }
  return { id, tokens };
}

describe.skipIf(!hasEngine)("the dive team's schedules", () => {
  const service = useService();

  it("plans every diver as qv-invoke does, merges their stops and names the most conservative", async () => {
    const s = service.it;
    const { id, tokens } = await threeMemberTeam(s);
    const answer = await request<Team>(s, "GET", `/api/plans/${id}/team`, { token: tokens[1] });
    expect(answer.status).toBe(200);
    const team = teamSchema.parse(answer.body!.data);
    expect(team.configured).toBe(true);
    for (const [i, d] of DIVERS.entries()) {
      const hand = byHand(d.hand);
      const member = team.members[i]!;
      expect(member).toMatchObject({ firstName: d.firstName, hasSettings: true, error: null });
      expect(member.summary).toEqual({ ttsMin: hand.summary.ttsMin, totalRuntimeMin: hand.summary.totalRuntimeMin, firstStopDepthM: hand.summary.firstStopDepthM });
      expect(member.steps!.map((st) => [st.timeMin, st.depthM, st.stepType, st.gas])).toEqual(hand.steps.map((st) => [st.timeMin, st.depthM, st.stepType, st.gas]));
    }
    expect(team.members.map((m) => m.summary!.totalRuntimeMin)).toEqual([68, 45, 49]);
    expect(team.members[2]!.gases).toEqual([
      { o2Percent: 21, hePercent: 35 },
      { o2Percent: 50, hePercent: 0 },
    ]);
    expect(team.conservativeUserId).toBe(team.members[0]!.userId);
    // Air sets every stop from 15 m up; only the trimix diver stops at 18 m.
    expect(team.mergedStops).toEqual([
      { depthM: 18, durationMin: 1 },
      { depthM: 15, durationMin: 2 },
      { depthM: 12, durationMin: 3 },
      { depthM: 9, durationMin: 4 },
      { depthM: 6, durationMin: 9 },
      { depthM: 3, durationMin: 18 },
    ]);
    expect(team.operation).toBeNull();
  });

  it("ends an operation when its last diver surfaces, counting each entry time", async () => {
    const s = service.it;
    const { id, tokens } = await threeMemberTeam(s);
    const members = (await request<Team>(s, "GET", `/api/plans/${id}/team`, { token: tokens[0] })).body!.data!.members;
    const assign = (entryOffsetMin: number) => ({ role: "deep", kit: { circuit: "oc", unit: "" }, carries: [], siteId: null, entryOffsetMin });
    const recomputed = nextEvent(s, id, "teamUpdated");
    const patch = await request(s, "PATCH", `/api/plans/${id}/shared-config`, {
      token: tokens[0],
      body: { operation: { sites: [], objectives: [], assignments: { [members[0]!.userId]: assign(0), [members[2]!.userId]: assign(30) } } },
    });
    expect(patch.status).toBe(200);
    await recomputed;
    const team = (await request<Team>(s, "GET", `/api/plans/${id}/team`, { token: tokens[2] })).body!.data!;
    // Rhea is the most conservative (68 min) but Mara, in at 30 for 49 min, is out last.
    expect(team.conservativeUserId).toBe(members[0]!.userId);
    expect(team.operation).toEqual({ operationEndMin: 79, lastOutUserId: members[2]!.userId });
    expect(team.members.map((m) => m.operation)).toEqual([{ surfaceMin: 68 }, null, { surfaceMin: 79 }]);
  });

  it("answers members without settings, surface roles and a failed plan without a schedule", async () => {
    const s = service.it;
    const owner = await signedIn(s);
    const id = (await request<{ id: string }>(s, "POST", "/api/plans", { token: owner.token, body: { name: "Empty" } })).body!.data!.id;
    await signedIn(s, { email: "sam@example.com", firstName: "Sam" });
    await control(s, "member", { planId: id, email: "sam@example.com", role: "surfaceSupport" });
    let team = (await request<Team>(s, "GET", `/api/plans/${id}/team`, { token: owner.token })).body!.data!;
    expect(team).toMatchObject({ configured: false, conservativeUserId: null, mergedStops: [], operation: null });
    expect(team.members.map((m) => [m.firstName, m.role, m.hasSettings, m.steps])).toEqual([
      ["Rhea", "owner", false, null],
      ["Sam", "surfaceSupport", false, null],
    ]);

    await request(s, "PATCH", `/api/plans/${id}/shared-config`, { token: owner.token, body: { levels: LEVELS } });
    await request(s, "PUT", `/api/plans/${id}/members/me/settings`, { token: owner.token, body: { gases: [] } });
    team = (await request<Team>(s, "GET", `/api/plans/${id}/team`, { token: owner.token })).body!.data!;
    expect(team.members[0]).toMatchObject({ hasSettings: true, steps: null, summary: null, error: "No gas mixes configured. Please add at least one gas mix." });
    expect(team.conservativeUserId).toBeNull();
  });
});

describe("invitations, roles and leaving", () => {
  const service = useService({ engine: null });

  it("mails a link whose token lets the invited address join once, and lists, revokes and replaces invitations", async () => {
    const s = service.it;
    const owner = await signedIn(s);
    const id = (await request<{ id: string }>(s, "POST", "/api/plans", { token: owner.token, body: { name: "Cave" } })).body!.data!.id;
    const invite = await request<{ id: string }>(s, "POST", `/api/plans/${id}/invites`, { token: owner.token, body: { email: "Ivo@Example.com", role: "diver" } });
    expect(invite.status).toBe(201);
    expect(invite.body!.data).toMatchObject({ email: "Ivo@Example.com", role: "diver" });
    // A second invitation to the same address replaces the first.
    await request(s, "POST", `/api/plans/${id}/invites`, { token: owner.token, body: { email: "ivo@example.com", role: "observer" } });
    const other = await request<{ id: string }>(s, "POST", `/api/plans/${id}/invites`, { token: owner.token, body: { email: "kai@example.com", role: "diver" } });
    const listed = await request<{ email: string; role: string }[]>(s, "GET", `/api/plans/${id}/invites`, { token: owner.token });
    expect(listed.body!.data!.map((i) => [i.email, i.role])).toEqual([
      ["ivo@example.com", "observer"],
      ["kai@example.com", "diver"],
    ]);
    expect((await request(s, "DELETE", `/api/plans/${id}/invites/${other.body!.data!.id}`, { token: owner.token })).status).toBe(204);

    const mail = await control<{ text: string }>(s, "mail/last?email=ivo@example.com");
    const token = /\/invites\?token=([\w-]+)/.exec(mail.text)![1]!;
    const rows = await control<{ plan_invites: { token_hash: string }[] }>(s, "db");
    expect(JSON.stringify(rows.plan_invites)).not.toContain(token);

    const stranger = await signedIn(s, { email: "kai@example.com" });
    expect((await request(s, "POST", "/api/invites/accept", { token: stranger.token, body: { token } })).status).toBe(404);
    const ivo = await signedIn(s, { email: "ivo@example.com", firstName: "Ivo" });
    const accepted = await request(s, "POST", "/api/invites/accept", { token: ivo.token, body: { token } });
    expect(accepted.body!.data).toEqual({ planId: id });
    expect((await request(s, "POST", "/api/invites/accept", { token: ivo.token, body: { token } })).status).toBe(404);
    const plan = await request(s, "GET", `/api/plans/${id}`, { token: ivo.token });
    expect(plan.body!.data).toMatchObject({ role: "observer" });
    expect((await request(s, "GET", `/api/plans/${id}/invites`, { token: owner.token })).body!.data).toEqual([]);
  });

  it("lets only the owner change roles and remove others, and any other member leave", async () => {
    const s = service.it;
    const owner = await signedIn(s);
    const id = (await request<{ id: string }>(s, "POST", "/api/plans", { token: owner.token, body: { name: "Reef" } })).body!.data!.id;
    const ivo = await signedIn(s, { email: "ivo@example.com", firstName: "Ivo" });
    const kai = await signedIn(s, { email: "kai@example.com", firstName: "Kai" });
    for (const email of ["ivo@example.com", "kai@example.com"]) await control(s, "member", { planId: id, email, role: "diver" });
    const base = `/api/plans/${id}/members`;
    const cases: [string, string, string, unknown, number][] = [
      ["diver changes a role", ivo.token, `PATCH ${base}/${kai.user.id}`, { role: "observer" }, 403],
      ["owner's own role", owner.token, `PATCH ${base}/${owner.user.id}`, { role: "diver" }, 400],
      ["owner cannot be a role", owner.token, `PATCH ${base}/${ivo.user.id}`, { role: "owner" }, 400],
      ["owner changes a role", owner.token, `PATCH ${base}/${ivo.user.id}`, { role: "surfaceSupport" }, 200],
      ["diver removes another", ivo.token, `DELETE ${base}/${kai.user.id}`, undefined, 403],
      ["owner leaves", owner.token, `DELETE ${base}/${owner.user.id}`, undefined, 400],
      ["diver leaves", kai.token, `DELETE ${base}/${kai.user.id}`, undefined, 204],
      ["owner removes a member", owner.token, `DELETE ${base}/${ivo.user.id}`, undefined, 204],
      ["no longer a member", owner.token, `DELETE ${base}/${ivo.user.id}`, undefined, 404],
      ["diver invites", kai.token, `POST /api/plans/${id}/invites`, { email: "x@example.com", role: "diver" }, 404],
    ];
    for (const [what, token, line, body, status] of cases) {
      const [method, path] = line.split(" ") as [string, string];
      expect((await request(s, method, path, { token, body })).status, what).toBe(status);
    }
    const members = await request<{ firstName: string }[]>(s, "GET", base, { token: owner.token });
    expect(members.body!.data!.map((m) => m.firstName)).toEqual(["Rhea"]);
  });
});
