// @vitest-environment node
import type { PlannerGasMix, PlannerLevel, PlannerSettings } from "@quorvane/contract";
import { planInputSchema } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import { buildPlanInput, gasSetKey, surfaceIntervalFromHoursMinutes } from "@quorvane/contract";
import { builtInSettings } from "@quorvane/contract";
import { BACK_AIR } from "./fixtures";

const level = (depth: number, bottomTime: number, id = 1): PlannerLevel => ({ id, depth, bottomTime, label: "" });

const air = BACK_AIR;
const diluent: PlannerGasMix = {
  id: 2,
  name: "Dil",
  o2: 21,
  he: 35,
  color: "#64c88c",
  useType: "Onboard Diluent",
  cylinders: { sizeL: 3, count: 1, workingPressureBar: 200, mount: "onboard" },
};

const settings = (patch: PlannerSettings = {}): PlannerSettings => ({ ...builtInSettings(), ...patch });
const config = (patch: PlannerSettings = {}, levels = [level(30, 20)], gases = [air]) =>
  buildPlanInput(levels, gases, settings(patch)).config as Record<string, unknown>;

describe("the plan request's configuration", () => {
  it.each([
    ["GF 40/70 become fractions", { gfLow: 40, gfHigh: 70 }, { gfLow: 0.4, gfHigh: 0.7 }],
    ["a GF that is no number falls back to 40/70", { gfLow: Number.NaN, gfHigh: undefined }, { gfLow: 0.4, gfHigh: 0.7 }],
    ["a 30 s minimum stop is half a minute", { minStopTimeSec: 30 }, { minStopTimeMin: 0.5 }],
    ["no minimum stop setting is one minute", { minStopTimeSec: undefined }, { minStopTimeMin: 1 }],
    ["water en13319", { waterType: "en13319" }, { waterType: "En13319" }],
    ["fresh water", { waterType: "fresh" }, { waterType: "Fresh" }],
    ["any other water text is salt", { waterType: "brackish" as "salt" }, { waterType: "Salt" }],
    [
      "hybrid",
      { algorithm: "hybrid" },
      {
        algorithm: "HybridMaxCeiling",
        thalmannVariant: "VVal79",
        hybridConfig: { buhlmannWeight: 0.5, thalmannWeight: 0.5, ceilingPolicy: "MaxCeiling" },
      },
    ],
    [
      "a weighted hybrid frontier",
      { algorithm: "hybrid-frontier", hybridBuhlmannWeight: 0.75, hybridCeilingPolicy: "weighted-risk", thalmannVariant: "XValHe9023" },
      {
        algorithm: "HybridFrontier",
        thalmannVariant: "XValHe9023",
        hybridConfig: { buhlmannWeight: 0.75, thalmannWeight: 0.25, ceilingPolicy: "WeightedRisk" },
      },
    ],
    ["the GF solver sends its manual flag", { algorithm: "thalmann-gf-solver" }, { algorithm: "ThalmannGfSolver", gfSolverManual: false }],
    ["continuous first stop", { firstStopPolicy: "continuous" }, { firstStopPolicy: "Continuous" }],
    ["new settings breathe 15 L/min", {}, { workingSacLPerMin: 15, decoSacLPerMin: 12 }],
    ["a record without rates plans at 20 and 12", { workingSacLPerMin: undefined, decoSacLPerMin: undefined }, { workingSacLPerMin: 20, decoSacLPerMin: 12 }],
    ["fixed ppO2 limits and tissues by default", {}, { maxPpo2Bottom: 1.4, maxPpo2Deco: 1.6, includeTissues: true }],
  ] as [string, PlannerSettings, Record<string, unknown>][])("%s", (_what, patch, expected) => {
    expect(config(patch)).toMatchObject(expected);
  });

  it("leaves out what does not apply on open circuit and to Bühlmann", () => {
    const c = config();
    for (const key of ["thalmannVariant", "hybridConfig", "gfSolverManual", "ccrDecoSetpointBar", "ccrLoopVolumeL", "scrubberDurationMin", "airBreaks", "gasReserve", "waterTemperatureC"]) {
      expect(c, key).not.toHaveProperty(key);
    }
    expect(c.ccrSetpoints).toEqual([]);
    expect(c.ccrMode).toBe(false);
  });

  it("puts the working setpoint at the deepest level, at 30 m without levels, and custom setpoints shallow first", () => {
    const ccr = { ccrMode: true, ccrCustomSetpoints: [{ depthM: 40, ppo2Bar: 1.2 }, { depthM: 12, ppo2Bar: 1.4 }] };
    const at = (depth: number, ppo2Bar: number) => ({ ppo2Bar, switch: { type: "atDepth", value: depth } });
    expect(config(ccr, [level(45, 20), level(60, 10, 2)], [diluent]).ccrSetpoints).toEqual([at(0, 0.7), at(60, 1.3), at(12, 1.4), at(40, 1.2)]);
    expect(config({ ccrMode: true }, [], [diluent]).ccrSetpoints).toEqual([at(0, 0.7), at(30, 1.3)]);
  });

  it("sends the rebreather's keys with their defaults, the suit lift only with a drysuit, and a scrubber above 0", () => {
    const c = config({ ccrMode: true, ccrLoopVolumeL: undefined, ccrO2CylinderL: 7, scrubberDurationMin: 180 }, [level(60, 20)], [diluent]);
    expect(c).toMatchObject({
      ccrDecoSetpointBar: 1.3,
      ccrBailoutWorkingSacLPerMin: 50,
      ccrBailoutDecoSacLPerMin: 25,
      ccrBailoutDecoDelayMin: 10,
      ccrO2WorkingWorkload: "Effort",
      ccrO2DecoWorkload: "Rest",
      ccrO2CylinderL: 3,
      ccrO2StartPressureBar: 200,
      ccrLoopVolumeL: 5,
      ccrSuitLiftL: 3,
      scrubberDurationMin: 180,
    });
    expect(config({ ccrMode: true, ccrDrysuit: false, scrubberDurationMin: 0 }, [level(60, 20)], [diluent])).toMatchObject({ ccrSuitLiftL: 0 });
    expect(config({ ccrMode: true, scrubberDurationMin: 0 }, [level(60, 20)], [diluent])).not.toHaveProperty("scrubberDurationMin");
  });

  it.each([
    ["a rebreather with a break gas and no stored choice breaks on open circuit", true, { breakGasIndex: 0 }, { breakGasIndex: 0 }],
    ["a rebreather with neither breaks on the loop", true, { breakSetpointBar: 0.7 }, { breakSetpointBar: 0.7 }],
    ["a rebreather with neither and no setpoint sends neither", true, {}, {}],
    ["a stored loop break ignores a chosen gas", true, { breakOn: "loop", breakGasIndex: 0, breakSetpointBar: 1.0 }, { breakSetpointBar: 1.0 }],
    ["a stored open-circuit break on a rebreather", true, { breakOn: "oc", breakGasIndex: 1 }, { breakGasIndex: 1 }],
    ["open circuit always breaks on a gas", false, { breakOn: "loop", breakGasIndex: 0, breakSetpointBar: 1.0 }, { breakGasIndex: 0 }],
  ] as const)("air breaks: %s", (_what, ccrMode, own, expected) => {
    const airBreaks = { ...builtInSettings().airBreaks, enabled: true, ...own };
    const sent = config({ ccrMode, airBreaks }, [level(50, 30)], [diluent, air]).airBreaks;
    expect(sent).toEqual({ enabled: true, cnsTriggerPercent: 80, decoIntervalMin: 20, breakDurationMin: 5, ...expected });
  });

  it("sends no air breaks while they are off", () => {
    expect(config({ airBreaks: { ...builtInSettings().airBreaks, enabled: false, breakGasIndex: 0 } })).not.toHaveProperty("airBreaks");
  });

  it("sends only usable overrun rows, and no overrun settings while contingency is off", () => {
    const rows = [
      { extraTimeMin: 5, extraDepthM: 3 },
      { extraTimeMin: -1, extraDepthM: 6 },
      { extraTimeMin: null, extraDepthM: 3 },
    ];
    expect(config({ overrunConfig: { enabled: true, rows } }).overrunConfig).toEqual({
      enabled: true,
      rows: [{ extraTimeMin: 5, extraDepthM: 3 }],
    });
    expect(config({ overrunConfig: { enabled: false, rows } })).not.toHaveProperty("overrunConfig");
  });

  // The engine breathes each cylinder to the smaller of its own limit and the
  // plan's: the plan's rises to the highest open-circuit limit the diver set
  // (never above 1.65 bar), so oxygen at 1.62 bar reaches a 6 m stop.
  it.each([
    ["air alone", [], 1.6],
    ["oxygen at 1.6", [1.6], 1.6],
    ["oxygen at 1.62 beside EAN50 at 1.4", [1.4, 1.62], 1.62],
    ["a stored limit past 1.65", [1.7], 1.65],
  ] as [string, number[], number][])("the deco limit with %s", (_what, limits, cap) => {
    const gases = [
      air,
      ...limits.map((maxPpO2Bar, i): PlannerGasMix => ({
        ...air,
        id: i + 2,
        o2: 100,
        useType: "Deco Gas",
        cylinders: { count: 1, mount: "sling" },
        limitsOc: { maxPpO2Bar },
      })),
    ];
    expect(config({}, [level(60, 25)], gases).maxPpo2Deco).toBe(cap);
  });

  it("leaves the deco limit alone for a loop-only gas's limit", () => {
    const oxygen: PlannerGasMix = { ...diluent, id: 3, o2: 100, he: 0, useType: "CCR Oxygen", limitsCcr: { maxPpO2Bar: 1.64 } };
    expect(config({ ccrMode: true }, [level(60, 25)], [diluent, oxygen]).maxPpo2Deco).toBe(1.6);
  });
});

describe("the plan request's levels and gases", () => {
  it("sends each level's depth and time, and the time mode only when the level has one", () => {
    const levels = [{ ...level(30, 20), label: "wreck" }, { ...level(20, 0, 2), timeMode: "noDeco" as const, ndlMarginMin: 5 }];
    expect(buildPlanInput(levels, [air], settings()).levels).toEqual([
      { depthM: 30, bottomTimeMin: 20 },
      { depthM: 20, bottomTimeMin: 0, timeMode: "noDeco", ndlMarginMin: 5 },
    ]);
  });

  it("sends each gas with its role, cylinders and the limits of the circuits it serves", () => {
    const bailout: PlannerGasMix = {
      id: 3,
      name: "Dil/BO",
      o2: 18,
      he: 45,
      color: "#d4b832",
      useType: "Diluent + Bailout",
      cylinders: { sizeL: 7, count: 2, mount: "sling" },
      switchDepth: 40,
      limitsOc: { maxPpO2Bar: 1.4, switchDepthM: 40 },
      limitsCcr: { maxPpO2Bar: 1.2 },
    };
    const offboard: PlannerGasMix = { ...diluent, id: 4, useType: "Offboard Diluent", maxPpO2: 1.0, cylinders: undefined };
    const [b, o] = buildPlanInput([level(60, 20)], [bailout, offboard], settings({ ccrMode: true })).gases;
    expect(b).toEqual({
      o2Percent: 18,
      hePercent: 45,
      switchDepthM: 40,
      offboardDiluent: false,
      useType: "DiluentBailout",
      volumeMultiplier: 2,
      tankSizeL: 7,
      workingPressureBar: null,
      color: "#d4b832",
      maxPpo2: null,
      limitsOc: { maxPpo2: 1.4, switchDepthM: 40 },
      limitsCcr: { maxPpo2: 1.2, switchDepthM: null },
    });
    expect(o).toMatchObject({
      useType: "CcrDiluent",
      offboardDiluent: true,
      maxPpo2: 1.0,
      volumeMultiplier: 1,
      tankSizeL: null,
      limitsOc: null,
      limitsCcr: { maxPpo2: 1.0, switchDepthM: null },
    });
  });

  it("maps every role name, and an unknown one to a bottom gas", () => {
    const roles = ["Bottom Gas", "Deco Gas", "Travel Gas", "OC Bailout", "Onboard Diluent", "Offboard Diluent", "Diluent + Bailout", "CCR Oxygen", "Scooter"];
    const gases = roles.map((useType, i) => ({ ...air, id: i + 1, useType }));
    expect(buildPlanInput([level(30, 20)], gases, settings()).gases.map((g) => g.useType)).toEqual([
      "BottomGas", "DecoGas", "TravelGas", "OcBailout", "CcrDiluent", "CcrDiluent", "DiluentBailout", "CcrOxygen", "BottomGas",
    ]);
  });

  it("matches the contract's plan request", () => {
    const input = buildPlanInput([level(45, 25)], [air, diluent], settings({ ccrMode: true, algorithm: "thalmann" }));
    expect(planInputSchema.safeParse(input).success).toBe(true);
  });
});

describe("the surface interval by hand", () => {
  it("keeps at most two days: 48 h 59 min is 2,880 min", () => {
    expect(surfaceIntervalFromHoursMinutes(48, 59)).toBe(2880);
    expect(surfaceIntervalFromHoursMinutes(1, 30)).toBe(90);
  });

  it("travels rounded and clamped, and only with preceding dives", () => {
    const dive = { startOffsetMin: 0, levels: [], gases: [], config: {} };
    const build = (override: number | null, preceding = [dive]) =>
      buildPlanInput([level(30, 20)], [air], settings({ surfaceIntervalOverrideMin: override }), { precedingDives: preceding, startOffsetMin: 90 });
    expect(build(3000)).toMatchObject({ surfaceIntervalOverrideMin: 2880, startOffsetMin: 90 });
    expect(build(61.4).surfaceIntervalOverrideMin).toBe(61);
    expect(build(-5).surfaceIntervalOverrideMin).toBe(0);
    expect(build(null)).not.toHaveProperty("surfaceIntervalOverrideMin");
    const alone = build(120, []);
    for (const key of ["precedingDives", "startOffsetMin", "surfaceIntervalOverrideMin"]) expect(alone).not.toHaveProperty(key);
  });
});

describe("the gas-set key", () => {
  it("changes with what the check reads and with nothing else", () => {
    const key = (gases: PlannerGasMix[], levels = [level(30, 20)]) => gasSetKey(levels, gases, false);
    const base = key([air]);
    expect(key([{ ...air, name: "Renamed", color: "#e07878" }])).toBe(base);
    expect(key([{ ...air, o2: 32 }])).not.toBe(base);
    expect(key([{ ...air, limitsOc: { maxPpO2Bar: 1.2 } }])).not.toBe(base);
    expect(key([air], [level(40, 20)])).not.toBe(base);
    expect(JSON.parse(base)).toEqual({
      maxDepthM: 30,
      ccrMode: false,
      gases: [{ id: 1, o2: 21, he: 0, useType: "Bottom Gas", ocPpo2: 1.4, ccrPpo2: 1.1 }],
    });
  });
});
