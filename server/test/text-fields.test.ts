// Every text the contract reads, on every route, with a NUL and the other odd
// characters put into it: the answer never fails (500), it is the contract's
// own refusal (400) whenever the contract refuses, and an identifier (an id,
// a token, a cursor, an address) refuses every control character. The suite
// runs on both stores, so what one store would keep and the other refuse is
// caught here: each route answers alike on both.

import * as contract from "@quorvane/contract";
import { agentRequestSchema, type Endpoint, idParam } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import { z } from "zod";
import { connect, wsUrl } from "./live-client";
import { control, request, type Running, signedIn, useService } from "./service";

const service = useService({ engine: null });

/** Put into the middle of each text: NUL, a line break, an escape, a C1 control, half a surrogate pair. */
const ODD = ["\u0000", "\n", "\u001b", "\u0085", "\ud800"] as const;
/** The names of the members that identify something. */
const IDENTIFIER = /^(id|token|cursor|email)$|(Id|Ids|Token)$/;

interface World {
  token: string;
  userId: string;
  otherId: string;
  planId: string;
  inviteId: string;
  chatId: string;
  courseId: string;
  courseDiveId: string;
  deviceId: string;
  diveId: string;
}

type Part = "params" | "query" | "body";

interface Example {
  params?: Record<string, string>;
  query?: Record<string, string>;
  body?: unknown;
  /** Sent as it is, the request is answered below 300 unless this says otherwise. */
  answers?: number;
}

const PASSWORD = "correct horse battery";
const PAYLOAD = { format: 1, plan: { id: "local-1", meta: { name: "Reef" }, levels: [], gasMixes: [], config: {} } };
const OPERATION = {
  sites: [{ id: "s1", name: "Wall", note: "North end" }],
  assignments: {},
  objectives: [{ id: "o1", title: "Survey", detail: "Transect", fromMin: 0, toMin: 30, assigneeIds: ["u1"], siteId: "s1" }],
};
const DIVE = (deviceId: string) => ({
  deviceId,
  manifestId: "m-1",
  diveNumber: 1,
  startTime: 1_700_000_000,
  endTime: 1_700_003_000,
  durationSec: 3000,
  maxDepthM: 30,
  avgDepthM: 18,
  depthUnits: "meters",
  computerMode: "OC Tec",
  recordAddressStart: [1],
  recordAddressEnd: [2],
  manifestVersion: 1,
});
const CONTEXT = {
  library: { name: "quorvane-analytics", version: "1.0.0" },
  app: { name: "Quorvane", version: "0.2.0" },
  platform: "linux",
  device: "desktop",
  screen: { width: 1900, height: 1000 },
  viewport: { width: 1200, height: 800 },
  timeZone: "Europe/Oslo",
  page: { path: "/plans", title: "Plans" },
  campaign: { utm_source: "mail" },
};

/** Routes whose body is bytes, not JSON: no text in it. */
const BYTES = new Set(["PUT /api/users/me/avatar"]);

/** A request each route takes, by "METHOD path". */
const examples: Record<string, (w: World) => Example> = {
  "POST /api/users/me/accept-terms": () => ({ body: { version: "1.0" } }),
  "PATCH /api/users/me/preferences": () => ({ body: { units: "metric", plannerDefaults: { oc: { name: "Mine" } } } }),
  "PUT /api/users/me/password": () => ({ body: { currentPassword: PASSWORD, newPassword: "a new password" } }),
  "POST /i/e": (w) => ({
    body: {
      sentAt: "2025-06-01T10:00:05.000Z",
      events: [
        {
          id: "e-1",
          type: "track",
          name: "Plan saved",
          timestamp: "2025-06-01T10:00:00.000Z",
          anonymousId: "anon-1",
          userId: w.userId,
          sessionId: "sess-1",
          seq: 0,
          properties: { plan: "Reef" },
          context: CONTEXT,
        },
      ],
    },
  }),
  "POST /i/r": (w) => ({ body: { sessionId: "sess-1", anonymousId: "anon-1", userId: w.userId, seq: 0, sentAt: "2025-06-01T10:00:05.000Z", events: [{ type: 3, data: "x" }] } }),
  "POST /api/auth/register": () => ({ body: { firstName: "Ann", lastName: "Lee", email: "ann@example.com", password: PASSWORD, acceptedTermsVersion: "1.0", ref: "club" } }),
  "POST /api/auth/verify-email": () => ({ body: { email: "rhea@example.com", code: "123456" }, answers: 400 }),
  "POST /api/auth/resend-verification": () => ({ body: { email: "rhea@example.com" } }),
  "POST /api/auth/login": () => ({ body: { email: "rhea@example.com", password: PASSWORD } }),
  "POST /api/auth/2fa/verify": () => ({ body: { challengeToken: "no-such-challenge", method: "totp", code: "123456" }, answers: 401 }),
  "POST /api/auth/2fa/resend": () => ({ body: { challengeToken: "no-such-challenge" }, answers: 401 }),
  "POST /api/auth/2fa/totp/confirm": () => ({ body: { code: "123456", password: PASSWORD }, answers: 400 }),
  "POST /api/auth/2fa/email/enable": () => ({ body: { password: PASSWORD } }),
  "POST /api/auth/2fa/disable": () => ({ body: { method: "email", password: PASSWORD } }),
  "POST /api/auth/2fa/recovery/generate": () => ({ body: { password: PASSWORD }, answers: 400 }),
  "POST /api/auth/password-reset/request": () => ({ body: { email: "rhea@example.com" } }),
  "POST /api/auth/password-reset/confirm": () => ({ body: { email: "rhea@example.com", code: "123456", newPassword: "a new password" }, answers: 400 }),
  "POST /api/chats": (w) => ({ body: { planId: w.planId, planName: "Reef", messages: [{ role: "tool", content: "Planned", toolId: "call_1", name: "plan_dive", status: "done", card: { type: "plan", data: { runtime: "42" } } }] } }),
  "GET /api/chats/:id": (w) => ({ params: { id: w.chatId } }),
  "PATCH /api/chats/:id": (w) => ({ params: { id: w.chatId }, body: { name: "Deco talk", messages: [{ role: "user", content: "Hello", name: "Rhea" }] } }),
  "DELETE /api/chats/:id": (w) => ({ params: { id: w.chatId } }),
  "POST /api/courses": () => ({ body: { name: "Trimix", certification: "Normoxic", agency: "Club", startsOn: "2026-05-01", description: "Two weeks", diveCount: 2 } }),
  "GET /api/courses/:id": (w) => ({ params: { id: w.courseId } }),
  "PATCH /api/courses/:id": (w) => ({ params: { id: w.courseId }, body: { name: "Trimix 2", certification: "Full", agency: "Club", description: "Three weeks" } }),
  "POST /api/courses/:id/dives": (w) => ({ params: { id: w.courseId }, body: { label: "Dive two" } }),
  "POST /api/courses/:id/dives/:diveId/duplicate": (w) => ({ params: { id: w.courseId, diveId: w.courseDiveId } }),
  "POST /api/courses/:id/dives/from-plan": (w) => ({ params: { id: w.courseId }, body: { planId: w.planId } }),
  "DELETE /api/courses/:id/dives/:diveId": (w) => ({ params: { id: w.courseId, diveId: w.courseDiveId } }),
  "POST /api/courses/:id/members": (w) => ({ params: { id: w.courseId }, body: { email: "ivo@example.com" } }),
  "POST /api/courses/:id/members/me/accept": (w) => ({ params: { id: w.courseId }, answers: 404 }),
  "DELETE /api/courses/:id/members/:userId": (w) => ({ params: { id: w.courseId, userId: w.otherId }, answers: 404 }),
  "GET /api/courses/:id/students/:userId": (w) => ({ params: { id: w.courseId, userId: w.otherId }, answers: 404 }),
  "PUT /api/devices": () => ({ body: { address: "AA:BB:CC", name: "Perdix", serialNumber: "123", product: "Perdix 2", firmwareVersion: "v93", lastConnectedAt: 1 } }),
  "DELETE /api/devices/:id": (w) => ({ params: { id: w.deviceId }, query: { force: "true" } }),
  "GET /api/dives": () => ({ query: { limit: "10", cursor: "c-1" }, answers: 400 }),
  "PUT /api/dives": (w) => ({ body: [DIVE(w.deviceId)] }),
  "GET /api/dives/:id/profile": (w) => ({ params: { id: w.diveId }, answers: 404 }),
  "PUT /api/dives/:id/profile": (w) => ({ params: { id: w.diveId }, body: { opening: { mode: "OC" }, samples: [{ depth: 1 }], closing: { note: "ok" }, events: ["start"] } }),
  "DELETE /api/dives/:id": (w) => ({ params: { id: w.diveId } }),
  "POST /api/notifications/:id/read": () => ({ params: { id: "n-1" }, answers: 404 }),
  "POST /api/invites/:id/respond": (w) => ({ params: { id: w.inviteId }, body: { action: "decline" }, answers: 404 }),
  // Its invitations are those of POST /api/plans/:id/invites (each plan made here would spend one).
  "POST /api/plans": () => ({ body: { name: "Reef", payload: PAYLOAD, sharedConfig: { levels: [], config: { gf: "30/70" }, operation: OPERATION } } }),
  "GET /api/plans/:id": (w) => ({ params: { id: w.planId } }),
  "PATCH /api/plans/:id": (w) => ({ params: { id: w.planId }, body: { name: "Reef 2", payload: PAYLOAD } }),
  "DELETE /api/plans/:id": (w) => ({ params: { id: w.planId } }),
  "PATCH /api/plans/:id/shared-config": (w) => ({ params: { id: w.planId }, body: { config: { gf: "30/70" }, operation: OPERATION } }),
  "PUT /api/plans/:id/members/me/settings": (w) => ({ params: { id: w.planId }, body: { gases: [{ name: "EAN50" }] } }),
  "PUT /api/plans/:id/members/me/readiness": (w) => ({ params: { id: w.planId }, body: { ready: true } }),
  "GET /api/plans/:id/members": (w) => ({ params: { id: w.planId } }),
  "GET /api/plans/:id/team": (w) => ({ params: { id: w.planId } }),
  "GET /api/plans/:id/invites": (w) => ({ params: { id: w.planId } }),
  "POST /api/plans/:id/invites": (w) => ({ params: { id: w.planId }, body: { email: "oda@example.com", role: "observer" } }),
  "DELETE /api/plans/:id/invites/:inviteId": (w) => ({ params: { id: w.planId, inviteId: w.inviteId } }),
  "PATCH /api/plans/:id/members/:userId": (w) => ({ params: { id: w.planId, userId: w.otherId }, body: { role: "observer" } }),
  "DELETE /api/plans/:id/members/:userId": (w) => ({ params: { id: w.planId, userId: w.otherId } }),
  "POST /api/invites/accept": () => ({ body: { token: "no-such-invitation" }, answers: 404 }),
  "POST /api/post-dive-reviews": (w) => ({
    body: {
      planId: w.planId,
      diveId: w.diveId,
      diveRef: { diveNumber: 1, computerModel: "Perdix" },
      questionnaireVersion: "1",
      responses: { symptoms: { value: "none", source: "diver", basis: "felt fine", severity: "low", note: "calm" } },
      conductScore: 80,
      conductBand: "Conservative",
      triageLevel: null,
    },
  }),
  "POST /api/users/lookup": () => ({ body: { email: "ivo@example.com" } }),
  "PATCH /api/users/me": () => ({ body: { firstName: "Rhea", lastName: "Tamsin" } }),
  "GET /api/users/:userId/avatar": (w) => ({ params: { userId: w.userId }, answers: 404 }),
  "POST /api/users/me/email": () => ({ body: { password: PASSWORD, email: "new.rhea@example.com" } }),
  "POST /api/users/me/email/verify": () => ({ body: { code: "123456" }, answers: 400 }),
  "DELETE /api/users/me": () => ({ body: { password: PASSWORD } }),
};

/** The routes outside the contract's endpoint lists that read JSON: the assistant's streams. */
const streamed: Record<string, { schemas: Partial<Record<Part, z.ZodType>>; example: (w: World) => Example }> = {
  "POST /api/ai/agent": {
    schemas: { body: agentRequestSchema },
    example: () => ({
      body: {
        message: "What if 5 minutes longer?",
        history: [{ role: "tool", content: "Planned", name: "plan_dive", card: { type: "plan", data: { runtime: "42" } } }],
        agentKind: "planner",
        planBase: { name: "Reef" },
        planContext: "Reef at 40 m",
        turnId: "turn-1",
        timeZone: "Europe/Oslo",
      },
      answers: 503,
    }),
  },
  "POST /api/chats/:id/messages": {
    schemas: { params: z.object({ id: idParam }), body: agentRequestSchema },
    example: (w) => ({ params: { id: w.chatId }, body: { message: "Hello", turnId: "turn-1", timeZone: "Europe/Oslo" }, answers: 503 }),
  },
};

const endpoints: Endpoint[] = Object.entries(contract)
  .filter(([name, value]) => name.endsWith("Endpoints") && typeof value === "object" && value !== null && !Array.isArray(value))
  .flatMap(([, value]) => Object.values(value as Record<string, Endpoint>));
const keyOf = (e: Pick<Endpoint, "method" | "path">) => `${e.method} ${e.path}`;

async function world(s: Running): Promise<World> {
  const me = await signedIn(s, { email: "rhea@example.com", password: PASSWORD });
  const other = await signedIn(s, { email: "ivo@example.com", firstName: "Ivo" });
  const call = async <T,>(method: string, path: string, body?: unknown): Promise<T> => {
    const answer = await request<T>(s, method, path, { token: me.token, body });
    if (answer.status >= 300) throw new Error(`${method} ${path}: ${answer.text}`);
    return answer.body!.data!;
  };
  const plan = await call<{ id: string }>("POST", "/api/plans", { name: "Reef", payload: PAYLOAD });
  await control(s, "member", { planId: plan.id, email: "ivo@example.com", role: "diver" });
  const invite = await call<{ id: string }>("POST", `/api/plans/${plan.id}/invites`, { email: "una@example.com", role: "diver" });
  const chat = await call<{ id: string }>("POST", "/api/chats", {});
  const course = await call<{ course: { id: string }; dives: Array<{ id: string }> }>("POST", "/api/courses", { name: "Trimix", diveCount: 1 });
  const device = await call<{ id: string }>("PUT", "/api/devices", { address: "AA:BB:CC", name: "Perdix", lastConnectedAt: 1 });
  const dives = await call<Array<{ id: string }>>("PUT", "/api/dives", [DIVE(device.id)]);
  return {
    token: me.token,
    userId: me.user.id,
    otherId: other.user.id,
    planId: plan.id,
    inviteId: invite.id,
    chatId: chat.id,
    courseId: course.course.id,
    courseDiveId: course.dives[0]!.id,
    deviceId: device.id,
    diveId: dives[0]!.id,
  };
}

/** Where a text sits: the request part and the keys down to it; `key` when the member's name is the text. */
interface Spot {
  part: Part;
  path: Array<string | number>;
  key: boolean;
}

function spotsOf(example: Example): Spot[] {
  const spots: Spot[] = [];
  const walk = (value: unknown, part: Part, path: Array<string | number>) => {
    if (typeof value === "string") spots.push({ part, path, key: false });
    else if (Array.isArray(value)) value.forEach((v, i) => walk(v, part, [...path, i]));
    else if (value && typeof value === "object") {
      for (const [k, v] of Object.entries(value)) {
        spots.push({ part, path: [...path, k], key: true });
        walk(v, part, [...path, k]);
      }
    }
  };
  for (const part of ["params", "query", "body"] as const) {
    const value = example[part];
    if (part === "params") for (const [k, v] of Object.entries(value ?? {})) walk(v, part, [k]);
    else walk(value, part, []);
  }
  return spots;
}

/** The text at the spot with `odd` put into its middle. */
function withOdd(example: Example, spot: Spot, odd: string): Example {
  const copy = structuredClone(example) as Record<Part, unknown>;
  const spoil = (text: string) => text.slice(0, Math.floor(text.length / 2)) + odd + text.slice(Math.floor(text.length / 2));
  let parent = copy[spot.part] as Record<string | number, unknown>;
  for (const step of spot.path.slice(0, -1)) parent = parent[step] as Record<string | number, unknown>;
  const last = spot.path.at(-1)!;
  if (spot.key) {
    const entries = Object.entries(parent).map(([k, v]) => [k === last ? spoil(k) : k, v]);
    for (const k of Object.keys(parent)) delete parent[k];
    Object.assign(parent, Object.fromEntries(entries));
  } else parent[last] = spoil(parent[last] as string);
  return copy as Example;
}

/** The nearest member name of a spot: an array's items are named by the array. */
const nameOf = (spot: Spot) => String([...spot.path].reverse().find((p) => typeof p === "string") ?? "");

/** Whether the route's schemas refuse the request. */
function refuses(schemas: Partial<Record<Part, z.ZodType>>, example: Example): boolean {
  return (["params", "query", "body"] as const).some((part) => {
    const schema = schemas[part];
    return schema !== undefined && !schema.safeParse(part === "query" ? (example.query ?? {}) : example[part]).success;
  });
}

/** A path segment percent-encoded; half a surrogate pair, which has no UTF-8, as the bytes of its code point. */
function segment(text: string): string {
  return [...text].map((c) => (/^[\ud800-\udfff]$/.test(c) ? "%ED%A0%80" : encodeURIComponent(c))).join("");
}

async function send(s: Running, w: World, method: string, path: string, example: Example) {
  const url = path.replace(/:([A-Za-z]+)/g, (_, name: string) => segment(example.params![name]!));
  const query = example.query ? `?${new URLSearchParams(example.query)}` : "";
  return request(s, method, url + query, { token: w.token, body: example.body });
}

interface Route {
  key: string;
  method: string;
  path: string;
  schemas: Partial<Record<Part, z.ZodType>>;
  example: (w: World) => Example;
}

const routes: Route[] = [
  ...endpoints
    .filter((e) => examples[keyOf(e)])
    .map((e) => ({ key: keyOf(e), method: e.method, path: e.path, schemas: { params: e.params, query: e.query, body: e.body }, example: examples[keyOf(e)]! })),
  ...Object.entries(streamed).map(([key, r]) => {
    const [method, path] = key.split(" ") as [string, string];
    return { key, method, path, ...r };
  }),
];

describe("every text field of every route", () => {
  it("has a request of its own for each route that reads a text", () => {
    const reading = endpoints.filter((e) => (e.params || e.query || e.body) && !BYTES.has(keyOf(e))).map(keyOf);
    expect(reading.filter((k) => !examples[k])).toEqual([]);
    expect(Object.keys(examples).filter((k) => !reading.includes(k))).toEqual([]);
  });

  it.each(routes.map((r) => [r.key, r] as const))("%s", async (_key, route) => {
    const s = service.it;
    // Sent as it is, the request does what it is for, so the spoiled ones reach as far.
    const fresh = await world(s);
    const { answers } = route.example(fresh);
    const plain = await send(s, fresh, route.method, route.path, route.example(fresh));
    if (answers === undefined) expect(plain.status, plain.text).toBeLessThan(300);
    else expect(plain.status, plain.text).toBe(answers);

    await control(s, "reset");
    const w = await world(s);
    const example = route.example(w);
    const failures: string[] = [];
    for (const spot of spotsOf(example)) {
      const where = `${spot.part}.${spot.path.join(".")}${spot.key ? " (its name)" : ""}`;
      for (const odd of ODD) {
        const spoiled = withOdd(example, spot, odd);
        const refused = refuses(route.schemas, spoiled);
        if (contract.hasControlCharacter(odd) && !spot.key && (spot.part === "params" || IDENTIFIER.test(nameOf(spot))) && !refused) {
          failures.push(`${where} ${JSON.stringify(odd)}: an identifier the contract takes with a control character`);
        }
        const answer = await send(s, w, route.method, route.path, spoiled);
        const code = answer.body?.error?.code;
        if (answer.status === 500 || code === "internal_error") failures.push(`${where} ${JSON.stringify(odd)}: ${answer.status} ${answer.text.slice(0, 120)}`);
        else if (refused && (answer.status !== 400 || code !== "invalid_request")) {
          failures.push(`${where} ${JSON.stringify(odd)}: refused by the contract, answered ${answer.status} ${code}`);
        }
      }
    }
    expect(failures.join("\n")).toBe("");
  });

  it("refuses a live channel with a control character before the socket opens, whoever asks", async () => {
    const s = service.it;
    const w = await world(s);
    for (const channel of ["plans/a%00b", "plans/%0A", "plans/a%1Bb", "plans/%C2%85"]) {
      for (const how of ["message", "header"] as const) {
        expect(await connect(wsUrl(s, channel), w.token, how), `${channel} ${how}`).toMatchObject({ refused: 404 });
      }
    }
    const own = await connect(wsUrl(s, `plans/${w.planId}`), w.token);
    expect(own.socket).toBeDefined();
    own.socket!.close();
  });
});
