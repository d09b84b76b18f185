// @vitest-environment node
import type { PlannerGasMix, PlanRecord } from "@quorvane/contract";
import { planRecordSchema, splitPlanForTeam, withMemberSettings } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import {
  cylinderSetOf,
  effectiveLoopLimits,
  effectiveOcLimits,
  gasCircuits,
  nextGasColor,
  normaliseGasMix,
  roleDefaultMaxPpO2,
} from "@quorvane/contract";
import { newPlanRecord, seedOxygen, withOverrunDefaults } from "../../kit/plan-model/new-plan";
import { dropNonFinite, readPlanPayload, samePlanContent, toPlanPayload } from "../../kit/plan-model/payload";
import { builtInSettings, cleanDefaults, settingsFromDefaults } from "@quorvane/contract";
import { BACK_AIR } from "./fixtures";

const gas = (patch: Partial<PlannerGasMix>): PlannerGasMix => ({ id: 1, name: "G", o2: 21, he: 0, color: "#4a9eca", ...patch });

describe("circuits and limits of a gas", () => {
  it.each([
    ["Diluent + Bailout", { useType: "Diluent + Bailout" }, { oc: true, loop: true }],
    ["an old diluent-bailout cylinder", { useType: "Bottom Gas", cylinderConfig: "diluent-bailout" }, { oc: true, loop: true }],
    ["CCR Oxygen", { useType: "CCR Oxygen" }, { oc: false, loop: true }],
    ["Onboard Diluent", { useType: "Onboard Diluent" }, { oc: false, loop: true }],
    ["Offboard Diluent", { useType: "Offboard Diluent" }, { oc: false, loop: true }],
    ["an old offboard-diluent cylinder", { cylinderConfig: "offboard-diluent" }, { oc: false, loop: true }],
    ["no role, on board", { cylinders: { count: 1, mount: "onboard" } }, { oc: false, loop: true }],
    ["a bottom gas on board", { useType: "Bottom Gas", cylinders: { count: 1, mount: "onboard" } }, { oc: true, loop: false }],
    ["a deco gas", { useType: "Deco Gas" }, { oc: true, loop: false }],
  ] as [string, Partial<PlannerGasMix>, object][])("%s", (_what, patch, circuits) => {
    expect(gasCircuits(gas(patch))).toEqual(circuits);
  });

  it.each([
    ["own open-circuit limits win", { limitsOc: { maxPpO2Bar: 1.5, switchDepthM: 21 }, ocMaxPpO2: 1.2 }, { maxPpO2Bar: 1.5, switchDepthM: 21 }],
    ["the old open-circuit limit", { ocMaxPpO2: 1.2, maxPpO2: 1.6 }, { maxPpO2Bar: 1.2, switchDepthM: null }],
    ["the old shared limit", { maxPpO2: 1.6 }, { maxPpO2Bar: 1.6, switchDepthM: null }],
    ["nothing: 1.4", {}, { maxPpO2Bar: 1.4, switchDepthM: null }],
    ["the shallower positive depth", { ocDepthLimitM: 24, switchDepth: 21 }, { maxPpO2Bar: 1.4, switchDepthM: 21 }],
    ["a zero depth does not count", { ocDepthLimitM: 0, switchDepth: 6 }, { maxPpO2Bar: 1.4, switchDepthM: 6 }],
  ] as [string, Partial<PlannerGasMix>, object][])("open circuit: %s", (_what, patch, limits) => {
    expect(effectiveOcLimits(gas(patch))).toEqual(limits);
  });

  it.each([
    ["the old loop limit of a diluent-and-bailout gas", { useType: "Diluent + Bailout", ccMaxPpO2: 1.2, maxPpO2: 1.4 }, { maxPpO2Bar: 1.2, switchDepthM: null }],
    ["a diluent ignores the old loop key", { useType: "Onboard Diluent", ccMaxPpO2: 1.2, maxPpO2: 1.0 }, { maxPpO2Bar: 1.0, switchDepthM: null }],
    ["nothing: 1.1", { useType: "Onboard Diluent", ccDepthLimitM: 40, switchDepth: 50 }, { maxPpO2Bar: 1.1, switchDepthM: 40 }],
    ["oxygen is always 1.6", { useType: "CCR Oxygen", limitsCcr: { maxPpO2Bar: 1.2 } }, { maxPpO2Bar: 1.6 }],
  ] as [string, Partial<PlannerGasMix>, object][])("loop: %s", (_what, patch, limits) => {
    expect(effectiveLoopLimits(gas(patch))).toEqual(limits);
  });

  it("gives each role its default limit", () => {
    const roles = ["Bottom Gas", "Deco Gas", "Travel Gas", "OC Bailout", "Onboard Diluent", "Offboard Diluent", "Diluent + Bailout", "CCR Oxygen"];
    expect(roles.map(roleDefaultMaxPpO2)).toEqual([1.4, 1.6, 1.5, 1.4, 1.1, 1.1, 1.4, 1.6]);
  });

  it("colours a new gas with the first free palette colour, without regard to case, else by the count", () => {
    expect(nextGasColor([])).toBe("#4a9eca");
    expect(nextGasColor([{ color: "#4A9ECA" }, { color: "#d4b832" }])).toBe("#64c88c");
    const full = ["#4a9eca", "#64c88c", "#d4b832", "#e8954a", "#e07878", "#123456"].map((color) => ({ color }));
    expect(nextGasColor(full)).toBe("#64c88c");
  });
});

describe("cylinder descriptions", () => {
  it.each([
    ["a current description", { cylinders: { sizeL: 12, count: 1.6, workingPressureBar: 232, mount: "back" } }, { sizeL: 12, count: 2, workingPressureBar: 232, mount: "back" }],
    ["unusable sizes drop out", { cylinders: { sizeL: 0, count: 0, workingPressureBar: Number.NaN, mount: "sling" } }, { count: 1, mount: "sling" }],
    ["a backmount double is two", { tankSize: 12, quantity: 1, workingPressure: 232, cylinderConfig: "backmount-double" }, { sizeL: 12, count: 2, workingPressureBar: 232, mount: "back" }],
    ["three sidemount cylinders stay three", { quantity: 3, cylinderConfig: "sidemount" }, { count: 3, mount: "sidemount" }],
    ["a drop tank", { tankSize: 11.1, cylinderConfig: "drop-tank" }, { sizeL: 11.1, count: 1, mount: "drop" }],
    ["a stage by type", { cylinderType: "Stage", tankSize: -1 }, { count: 1, mount: "sling" }],
    ["oxygen by role", { useType: "CCR Oxygen", quantity: 1 }, { count: 1, mount: "onboard" }],
    ["a deco gas by role", { useType: "Deco Gas", quantity: 1 }, { count: 1, mount: "sling" }],
    ["no role", { quantity: 2 }, { count: 2, mount: "back" }],
  ] as [string, Partial<PlannerGasMix>, object][])("%s", (_what, patch, cylinders) => {
    expect(cylinderSetOf(gas(patch))).toEqual(cylinders);
  });

  it("rewrites an old gas once, taking its role from the old configuration", () => {
    const old = gas({ tankSize: 7, quantity: 1, workingPressure: 200, cylinderConfig: "oc-bailout", cylinderType: "Stage", maxPpO2: 1.4 });
    const rewritten = normaliseGasMix(old);
    expect(rewritten).toEqual({
      ...gas({}),
      maxPpO2: 1.4,
      useType: "OC Bailout",
      cylinders: { sizeL: 7, count: 1, workingPressureBar: 200, mount: "sling" },
    });
    expect(normaliseGasMix(rewritten)).toBe(rewritten);
    expect(normaliseGasMix(gas({ useType: "Deco Gas", cylinderConfig: "oc-bailout" })).useType).toBe("Deco Gas");
  });
});

describe("a new plan", () => {
  it("starts an open-circuit plan without history at 30 m for 20 min on air in a 12 L back cylinder", () => {
    const plan = newPlanRecord({ name: "Reef" }, { ccrMode: false }, null, []);
    expect(planRecordSchema.safeParse(plan).success).toBe(true);
    expect(plan.levels).toEqual([{ id: 1, depth: 30, bottomTime: 20, label: "" }]);
    expect(plan.gasMixes).toEqual([{ ...BACK_AIR, limitsOc: { maxPpO2Bar: 1.4 } }]);
    expect(plan.config).toMatchObject({ ccrMode: false, workingSacLPerMin: 15, surfaceIntervalOverrideMin: null });
    expect(plan.config.overrunConfig).toEqual({ enabled: true, rows: [{ extraTimeMin: 5, extraDepthM: 3 }, { extraTimeMin: 5, extraDepthM: 6 }] });
    expect(plan.config).not.toHaveProperty("ccrO2RowSeeded");
    expect(plan).toMatchObject({ status: "draft", meta: { name: "Reef", date: "", time: "", location: "", notes: "" } });
  });

  it("gives a rebreather plan an air diluent on board and its oxygen cylinder once", () => {
    const plan = newPlanRecord({ name: "Deep" }, { ccrMode: true, surfaceIntervalOverrideMin: 90 }, null, []);
    expect(plan.gasMixes.map((g) => [g.name, g.useType, g.o2, g.he, g.color, g.cylinders])).toEqual([
      ["Air", "Onboard Diluent", 21, 0, "#4a9eca", { sizeL: 3, count: 1, workingPressureBar: 200, mount: "onboard" }],
      ["O₂", "CCR Oxygen", 100, 0, "#64c88c", { sizeL: 3, count: 1, workingPressureBar: 200, mount: "onboard" }],
    ]);
    expect(plan.gasMixes[1]).toMatchObject({ id: 2, limitsCcr: { maxPpO2Bar: 1.6 } });
    expect(plan.config).toMatchObject({ ccrMode: true, ccrO2RowSeeded: true, surfaceIntervalOverrideMin: 90 });

    const removed = { ...plan, gasMixes: plan.gasMixes.slice(0, 1) };
    expect(seedOxygen(removed)).toBe(removed);
    const unseeded = { ...removed, config: { ...removed.config, ccrO2RowSeeded: undefined } };
    expect(seedOxygen(unseeded).gasMixes).toHaveLength(2);
  });

  it("takes its first level and gas from the newest plan of the same mode that has a primary gas", () => {
    const base = newPlanRecord({ name: "x" }, { ccrMode: false }, null, []);
    const ean = gas({ id: 7, name: "EAN32", o2: 32, useType: "Bottom Gas", cylinders: { sizeL: 15, count: 1, mount: "back" } });
    const older = { ...base, id: "a", updatedAt: 1, levels: [{ id: 3, depth: 18, bottomTime: 50, label: "reef" }], gasMixes: [ean] };
    const newer = { ...base, id: "b", updatedAt: 2, levels: [{ id: 1, depth: 25, bottomTime: 40, label: "wall" }], gasMixes: [{ ...ean, name: "EAN28", o2: 28 }] };
    const noPrimary = { ...base, id: "c", updatedAt: 3, gasMixes: [gas({ useType: "Deco Gas" })] };
    const rebreather = { ...base, id: "d", updatedAt: 4, config: { ...base.config, ccrMode: true } };
    const plan = newPlanRecord({ name: "Next" }, { ccrMode: false }, null, [older, newer, noPrimary, rebreather]);
    expect(plan.levels).toEqual([{ id: 1, depth: 25, bottomTime: 40, label: "" }]);
    expect(plan.gasMixes).toEqual([{ ...ean, id: 1, name: "EAN28", o2: 28 }]);
  });

  it("lays the stored defaults of its breathing mode over the built-in settings", () => {
    const stored = { oc: { gfLow: 30, gfHigh: 85, ccrMode: true }, ccr: { gfLow: 50 }, updatedAt: 5 };
    expect(newPlanRecord({ name: "x" }, { ccrMode: false }, stored, []).config).toMatchObject({ gfLow: 30, gfHigh: 85, ccrMode: false });
    expect(newPlanRecord({ name: "x" }, { ccrMode: true }, stored, []).config).toMatchObject({ gfLow: 50, gfHigh: 70, ccrMode: true });
  });

  it("gives an opened plan without contingency settings the two default rows, and keeps any it has", () => {
    const plan = newPlanRecord({ name: "x" }, { ccrMode: false }, null, []);
    const off = { ...plan, config: { ...plan.config, overrunConfig: { enabled: false, rows: [] } } };
    expect(withOverrunDefaults(off)).toBe(off);
    const none = { ...plan, config: { ...plan.config, overrunConfig: undefined } };
    expect(withOverrunDefaults(none).config.overrunConfig?.rows).toHaveLength(2);
  });
});

describe("planner defaults", () => {
  it.each([
    ["a text where a number belongs", { gfLow: "35" }, { gfLow: 40 }],
    ["a number that is not finite", { decoSacLPerMin: Number.POSITIVE_INFINITY }, { decoSacLPerMin: 12 }],
    ["a number where null is the default", { scrubberDurationMin: 120 }, { scrubberDurationMin: 120 }],
    ["a text where null is the default", { scrubberDurationMin: "2h" }, { scrubberDurationMin: null }],
    ["an object where a list belongs", { ccrCustomSetpoints: { depthM: 20 } }, { ccrCustomSetpoints: [] }],
    ["a list", { descentSegments: [{ toDepthM: 20, rateMPerMin: 10 }, { toDepthM: null, rateMPerMin: 18 }] }, { descentSegments: [{ toDepthM: 20, rateMPerMin: 10 }, { toDepthM: null, rateMPerMin: 18 }] }],
    ["an object laid over field by field", { ascentRates: { betweenStops: 6, lastStopToSurface: "slow" } }, { ascentRates: { maxDepthToFirstStop: 9, betweenStops: 6, lastStopToSurface: 1 } }],
    ["null where an object belongs", { icdConfig: null }, { icdConfig: builtInSettings().icdConfig }],
    ["an optional key", { gasReserve: { backGas: { kind: "Thirds" } }, hybridCeilingPolicy: "weighted-risk" }, { gasReserve: { backGas: { kind: "Thirds" } }, hybridCeilingPolicy: "weighted-risk" }],
  ] as [string, object, object][])("%s", (_what, stored, expected) => {
    expect(settingsFromDefaults(stored)).toMatchObject(expected);
  });

  it("takes no unknown key, and none of a plan's own keys", () => {
    const settings = settingsFromDefaults({ somethingNew: 1, ccrMode: true, surfaceIntervalOverrideMin: 60, ccrO2RowSeeded: true });
    expect(settings).not.toHaveProperty("somethingNew");
    expect(settings).not.toHaveProperty("ccrO2RowSeeded");
    expect(settings).toMatchObject({ ccrMode: false, surfaceIntervalOverrideMin: null });
    expect(settingsFromDefaults("nonsense")).toEqual(builtInSettings());
  });

  it("keeps what makes a default: no plan keys, no undefined values, no break gas", () => {
    const settings = {
      ...builtInSettings(),
      ccrMode: true,
      ccrO2RowSeeded: true,
      surfaceIntervalOverrideMin: 30,
      waterTemperatureC: undefined,
      airBreaks: { ...builtInSettings().airBreaks, enabled: true, breakGasIndex: 2 },
    };
    const cleaned = cleanDefaults(settings);
    for (const key of ["ccrMode", "ccrO2RowSeeded", "surfaceIntervalOverrideMin", "waterTemperatureC"]) expect(cleaned).not.toHaveProperty(key);
    expect(cleaned.airBreaks).toMatchObject({ enabled: true, breakGasIndex: null });
    expect(settings.airBreaks.breakGasIndex).toBe(2);
  });
});

describe("the stored payload", () => {
  const plan = (): PlanRecord => ({
    ...newPlanRecord({ name: "Wreck" }, { ccrMode: false }, null, []),
    serverPlanId: "s1",
    serverRole: "owner",
    courseId: "c1",
    courseName: "Course",
    courseSequence: 2,
  });

  it("leaves out the course fields and the role, and normalises old gases", () => {
    const p = { ...plan(), gasMixes: [gas({ tankSize: 12, quantity: 2 })] };
    const payload = toPlanPayload(p);
    expect(payload.format).toBe(1);
    for (const key of ["courseId", "courseName", "courseSequence", "serverRole"]) expect(payload.plan).not.toHaveProperty(key);
    expect(payload.plan.serverPlanId).toBe("s1");
    expect(payload.plan.gasMixes[0]).toMatchObject({ cylinders: { sizeL: 12, count: 2, mount: "back" } });
    expect(payload.plan.gasMixes[0]).not.toHaveProperty("tankSize");
  });

  it.each([
    ["a plan", (p: PlanRecord) => ({ format: 1, plan: p }), true],
    ["another format", (p: PlanRecord) => ({ format: 2, plan: p }), false],
    ["no id", (p: PlanRecord) => ({ format: 1, plan: { ...p, id: 5 } }), false],
    ["levels that are no list", (p: PlanRecord) => ({ format: 1, plan: { ...p, levels: {} } }), false],
    ["no config", (p: PlanRecord) => ({ format: 1, plan: { ...p, config: undefined } }), false],
    ["nothing", () => null, false],
  ] as const)("reads %s", (_what, make, readable) => {
    expect(readPlanPayload(make(plan())) !== null).toBe(readable);
  });

  it("reads a missing variations list as empty", () => {
    const { variations: _v, ...rest } = plan();
    expect(readPlanPayload({ format: 1, plan: rest })?.variations).toEqual([]);
  });

  it("compares content without the server id", () => {
    const a = toPlanPayload(plan());
    expect(samePlanContent(a, toPlanPayload({ ...plan(), id: a.plan.id, updatedAt: a.plan.updatedAt, serverPlanId: null }))).toBe(true);
    expect(samePlanContent(a, toPlanPayload({ ...plan(), id: a.plan.id, updatedAt: a.plan.updatedAt, meta: { ...a.plan.meta, name: "x" } }))).toBe(false);
  });
});

describe("update patches", () => {
  it("drop each field that holds a number that is not finite anywhere inside it", () => {
    expect(dropNonFinite({ depth: Number.NaN, bottomTime: 20, label: "x", rates: { a: 1, b: Number.POSITIVE_INFINITY }, rows: [{ t: 5 }] })).toEqual({
      bottomTime: 20,
      label: "x",
      rows: [{ t: 5 }],
    });
  });
});

describe("what a dive team shares", () => {
  it("shares the levels, stop settings, travel, environment and counter-diffusion limits; keeps the rest the member's", () => {
    const plan = newPlanRecord({ name: "Team" }, { ccrMode: false }, null, []);
    const { sharedConfig, memberSettings } = splitPlanForTeam(plan);
    expect(sharedConfig.levels).toEqual([{ depthM: 30, bottomTimeMin: 20 }]);
    expect(Object.keys(sharedConfig.config).sort()).toEqual(
      ["altitude", "ascentRates", "descentSegments", "icdConfig", "lastStopDepthM", "minStopTimeSec", "stopIncrementM", "waterType"].sort(),
    );
    expect(memberSettings.gases).toBe(plan.gasMixes);
    expect(memberSettings.config).toMatchObject({ algorithm: "buhlmann", gfLow: 40, workingSacLPerMin: 15, airBreaks: expect.any(Object), overrunConfig: expect.any(Object) });
    for (const key of Object.keys(sharedConfig.config)) expect(memberSettings.config).not.toHaveProperty(key);
  });

  it("lays a member's own settings back over the owner's plan, and nothing of the shared part", () => {
    const owners = newPlanRecord({ name: "Team" }, { ccrMode: false }, null, []);
    const mine = newPlanRecord({ name: "Mine" }, { ccrMode: true }, null, []);
    const { memberSettings } = splitPlanForTeam({ ...mine, config: { ...mine.config, gfLow: 25, altitude: 900 } });
    const seen = withMemberSettings(owners, JSON.parse(JSON.stringify(memberSettings)));
    expect(seen.gasMixes).toEqual(mine.gasMixes);
    expect(seen.config).toMatchObject({ gfLow: 25, ccrMode: true, altitude: 0 });
    expect(seen.levels).toBe(owners.levels);
    expect(withMemberSettings(owners, null)).toBe(owners);
  });
});
