import type { Team, TeamMember, TeamStep } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import {
  activityAt,
  clockSpan,
  depthAxis,
  diverStyles,
  emptyOperation,
  nextOperationId,
  type Operation,
  pairOf,
  phasesOf,
  runSheet,
  timelineDivers,
  validationIssues,
} from "../../account/shared/operation-model";
import { memberStatus, notices, parameters, teamGasLabel } from "../../account/shared/team-model";

const step = (timeMin: number, depthM: number, stepType: TeamStep["stepType"], gas = "air"): TeamStep => ({
  timeMin,
  depthM,
  ceilingM: 0,
  gas,
  ppo2: null,
  mode: "OC",
  stepType,
});

const SCHEDULE = [
  step(0, 0, "Level"),
  step(2, 20, "Descent"),
  step(20, 20, "Level"),
  step(22, 6, "Ascent"),
  step(24, 6, "Stop"),
  step(25, 3, "Ascent", "50%"),
  step(28, 3, "Stop", "50%"),
  step(29, 0, "Ascent", "50%"),
];

const member = (userId: string, over: Partial<TeamMember> = {}): TeamMember => ({
  userId,
  firstName: userId[0]!.toUpperCase() + userId.slice(1),
  lastName: "Diver",
  role: "diver",
  hasSettings: true,
  error: null,
  gases: [],
  summary: { ttsMin: 9, totalRuntimeMin: 29, firstStopDepthM: 6 },
  steps: SCHEDULE,
  operation: null,
  ...over,
});

const team = (members: TeamMember[], over: Partial<Team> = {}): Team => ({
  configured: true,
  members,
  conservativeUserId: members[0]?.userId ?? null,
  mergedStops: [],
  operation: null,
  ...over,
});

const assignment = (over: Partial<Operation["assignments"][string]> = {}): Operation["assignments"][string] => ({
  role: "deep",
  kit: { circuit: "oc", unit: "" },
  carries: [],
  siteId: "site-1",
  entryOffsetMin: 0,
  ...over,
});

describe("team labels and parameters", () => {
  it.each([
    [21, 0, "Air"],
    [32, 0, "EAN32"],
    [18, 45, "TX 18/45"],
    [20.6, 0.3, "Air"],
    [100, 0, "EAN100"],
  ])("labels %d/%d %s", (o2, he, label) => {
    expect(teamGasLabel(o2, he)).toBe(label);
  });

  it.each([
    [{ role: "surfaceSupport" as const }, "Surface team"],
    [{ role: "observer" as const }, "Observing"],
    [{ error: "Use at least one cylinder." }, "Use at least one cylinder."],
    [{}, "Ready"],
    [{ hasSettings: false, steps: null, summary: null }, "Awaiting setup"],
  ])("gives a member %o the status %s", (over, status) => {
    expect(memberStatus(member("ana", over))).toBe(status);
  });

  const plan = { sharedConfig: { levels: [{ depthM: 30, bottomTimeMin: 20 }, { depthM: 21.5, bottomTimeMin: 10 }], config: { waterType: "fresh", altitude: 400 }, operation: null } };

  it("shows the team's TTS and runtime without an operation, the finish and last out with one", () => {
    const members = [member("ana"), member("ben", { summary: { ttsMin: 12, totalRuntimeMin: 41, firstStopDepthM: 9 } })];
    expect(parameters(plan, team(members, { conservativeUserId: "ben" }))).toEqual([
      { label: "Max Depth", value: "30 m" },
      { label: "Bottom Time", value: "30 min" },
      { label: "Water", value: "Fresh" },
      { label: "Altitude", value: "400 m" },
      { label: "Team TTS", value: "12 min" },
      { label: "Runtime", value: "41 min" },
    ]);
    const withOperation = parameters(plan, team(members, { operation: { operationEndMin: 78, lastOutUserId: "ben" } }));
    expect(withOperation.slice(4)).toEqual([
      { label: "Finish", value: "78 min" },
      { label: "Last Out", value: "Ben" },
    ]);
    expect(parameters({ sharedConfig: { levels: [], config: {}, operation: null } }, team([], { conservativeUserId: null })).map((p) => p.value)).toEqual([
      "-",
      "-",
      "-",
      "-",
      "-",
    ]);
  });

  it("tells the owner and the others what the team still lacks", () => {
    const unset = team([member("ana", { role: "owner", hasSettings: false })], { configured: false });
    expect(notices(unset, "owner")).toEqual([
      "Nobody on this team has set up their dive yet. Use my planner setup below to be the first.",
      "You haven't configured this dive yet. Set your depth and runtime in the planner, and your changes sync automatically.",
    ]);
    expect(notices(unset, "diver")[1]).toBe("The dive itself isn't configured yet. The owner sets depth and runtime.");
    expect(notices(team([member("ana")]), "diver")).toEqual([]);
  });
});

describe("operation rules", () => {
  it("spans the clock: a latest end of 50 min gives 53, a grid of 10 (5 would give 11 divisions) and 60", () => {
    expect(clockSpan(50)).toEqual({ spanMin: 60, stepMin: 10 });
    expect(clockSpan(0)).toEqual({ spanMin: 10, stepMin: 5 });
    expect(clockSpan(100)).toEqual({ spanMin: 120, stepMin: 15 });
    expect(clockSpan(2000)).toEqual({ spanMin: 2160, stepMin: 120 });
    expect(depthAxis(40)).toEqual({ maxM: 50, stepM: 10 });
    expect(depthAxis(3)).toEqual({ maxM: 10, stepM: 5 });
  });

  it("pairs exactly two divers entering together; a third at the same point and time breaks the pair", () => {
    const two = [
      { userId: "a", siteId: "site-1", entryMin: 0 },
      { userId: "b", siteId: "site-1", entryMin: 0 },
      { userId: "c", siteId: "site-2", entryMin: 0 },
    ];
    expect(Object.fromEntries(diverStyles(two))).toEqual({
      a: { colour: 1, dashed: false },
      b: { colour: 1, dashed: true },
      c: { colour: 2, dashed: false },
    });
    expect(pairOf(two, "b")).toBe("a");
    const three = [...two.slice(0, 2), { userId: "c", siteId: "site-1", entryMin: 0 }];
    expect(Object.fromEntries(diverStyles(three))).toEqual({
      a: { colour: 1, dashed: false },
      b: { colour: 2, dashed: false },
      c: { colour: 3, dashed: false },
    });
    expect(pairOf(three, "b")).toBeNull();
    const nine = Array.from({ length: 9 }, (_, i) => ({ userId: `d${i}`, siteId: null, entryMin: i }));
    expect([...diverStyles(nine).values()].map((s) => s.colour)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 1]);
  });

  it("lists every validation issue of a draft in its wording", () => {
    const op: Operation = {
      sites: [{ id: "site-1", name: " " }],
      assignments: {
        ana: assignment({
          carries: [{ gas: "", cylinderL: 0, purpose: "own" }],
          levels: [{ depthM: 30, bottomTimeMin: 0 }],
          handoffs: [{ withUserId: "gone", atMin: 10, depthM: 6, note: "" }],
        }),
        ghost: assignment({ carries: [{ gas: "EAN50", cylinderL: 0, purpose: "stage" }] }),
      },
      objectives: [
        { id: "objective-1", title: "Survey", fromMin: 30, toMin: 20, assigneeIds: [], siteId: null },
        { id: "objective-2", title: "", fromMin: 5, toMin: 1, assigneeIds: [], siteId: null },
      ],
    };
    expect(validationIssues(op, team([member("ana")]))).toEqual([
      "Entry point 1 needs a name.",
      "Ana Diver has a cylinder with no gas named.",
      "Ana Diver has a cylinder with no size.",
      "Ana Diver's own levels each need a depth and a time.",
      "Ana Diver has a hand-off with someone not in the operation.",
      "A member has a cylinder with no size.",
      '"Survey" ends before it starts.',
      "Objective 2 needs a title.",
      "Objective 2 ends before it starts.",
    ]);
    expect(validationIssues(emptyOperation(), team([]))).toEqual([]);
  });

  it("numbers new entry points and objectives from the count plus one, skipping used ids", () => {
    expect(nextOperationId("site", [])).toBe("site-1");
    expect(nextOperationId("site", [{ id: "site-2" }, { id: "site-5" }])).toBe("site-3");
    expect(nextOperationId("objective", [{ id: "objective-2" }])).toBe("objective-3");
  });

  it("merges a schedule into phases on the operation clock", () => {
    expect(phasesOf(SCHEDULE, 10)).toEqual([
      { kind: "descent", fromMin: 10, toMin: 12, gas: "air", mode: "OC" },
      { kind: "bottom", fromMin: 12, toMin: 30, gas: "air", mode: "OC" },
      { kind: "ascent", fromMin: 30, toMin: 32, gas: "air", mode: "OC" },
      { kind: "deco", fromMin: 32, toMin: 34, gas: "air", mode: "OC" },
      { kind: "deco", fromMin: 34, toMin: 38, gas: "50%", mode: "OC" },
      { kind: "ascent", fromMin: 38, toMin: 39, gas: "50%", mode: "OC" },
    ]);
  });

  it("builds divers, readings and the run sheet from the operation and the team", () => {
    const op: Operation = {
      sites: [{ id: "site-1", name: "Shot line" }],
      assignments: {
        ana: assignment({ kit: { circuit: "ccr", unit: "JJ" }, handoffs: [{ withUserId: "ben", atMin: 20, depthM: 6, note: "Stage" }] }),
        ben: assignment({ entryOffsetMin: 10, label: "Camera" }),
        sam: assignment({ role: "surface", siteId: null }),
      },
      objectives: [{ id: "objective-1", title: "Survey", detail: "North wall", fromMin: 10, toMin: 25, assigneeIds: ["ana"], siteId: "site-1" }],
    };
    const t = team(
      [
        member("ana", { operation: { surfaceMin: 29 } }),
        member("ben", { hasSettings: true, steps: null, summary: null, operation: { surfaceMin: null } }),
        member("sam", { role: "surfaceSupport", hasSettings: false, steps: null, summary: null }),
        member("kai"),
      ],
      { operation: { operationEndMin: 29, lastOutUserId: "ana" } },
    );
    const divers = timelineDivers(op, t);
    expect(divers.map((d) => [d.name, d.roleLabel, d.kitLabel, d.siteName, d.entryMin, d.endMin, d.statusNote])).toEqual([
      ["Ana Diver", "Deep diver", "JJ · Closed circuit", "Shot line", 0, 29, null],
      ["Ben Diver", "Camera", "Open circuit", "Shot line", 10, 10, "Not planned yet"],
      ["Sam Diver", "Surface support", null, null, 0, 29, "Awaiting setup"],
    ]);
    expect([5, 15, 23, 30].map((m) => activityAt(divers[0]!, m))).toEqual([
      { activity: "At depth", depthM: 20 },
      { activity: "At depth", depthM: 20 },
      { activity: "Decompression", depthM: 6 },
      { activity: "Surfaced", depthM: null },
    ]);
    expect(activityAt(divers[2]!, 5).activity).toBe("At the surface");
    expect(runSheet(op, divers).map((e) => [e.atMin, e.who, e.text, e.detail])).toEqual([
      [0, "Ana Diver", "In the water at Shot line", null],
      [0, "Sam Diver", "In the water", null],
      [10, "Ben Diver", "In the water at Shot line", null],
      [10, null, "1 · Survey", "North wall · Shot line"],
      [20, "Ana Diver", "Hand-off: Ben Diver", "Stage"],
      [29, "Ana Diver", "Surfaces", null],
    ]);
  });
});
