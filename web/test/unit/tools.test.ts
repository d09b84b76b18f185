// @vitest-environment node
// The tools' stored inputs, argument objects and readouts. Every tool runs
// against the real engine (the optimised qv-invoke), so the argument objects
// are the ones the native readers take and the figures are the engine's.

import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { EngineError } from "../../kit/platform/engine";
import { blendArgs, blendMixName, initialConditions, readiness, type BlendPlan } from "../../tools/blend-calculator";
import { defaultToolsState, TOOLS, type ToolId, type ToolInputs } from "../../tools/catalog";
import { OFFLINE_TEXT, type Caller } from "../../tools/readout";
import { decoModel, runTool, type RunOutcome } from "../../tools/run-tool";
import { TOOL_DEFS, type ToolAnswers, type ToolContext } from "../../tools/tool-defs";
import { mergeToolsState } from "../../tools/tools-store";

const QV_INVOKE = process.env.QV_INVOKE ?? path.resolve(import.meta.dirname, "..", "..", "..", "build", "release", "qv-invoke");

interface Sent {
  command: string;
  args: Record<string, unknown>;
}

/** The real engine, with a journal of what was sent. */
function engine(): { call: Caller; sent: Sent[] } {
  const sent: Sent[] = [];
  const call: Caller = async (command, args) => {
    sent.push({ command, args });
    try {
      return JSON.parse(execFileSync(QV_INVOKE, [command], { input: JSON.stringify(args), encoding: "utf8", stdio: ["pipe", "pipe", "pipe"] }));
    } catch (err) {
      throw new EngineError(String((err as { stderr?: string }).stderr ?? err).trim());
    }
  };
  return { call, sent };
}

/** A caller that answers one canned result. */
function canned(result: unknown): { call: Caller; sent: Sent[] } {
  const sent: Sent[] = [];
  return {
    sent,
    call: async (command, args) => {
      sent.push({ command, args });
      // Whatever the command: a case may hand a tool a partial or wrong answer.
      return result as never;
    },
  };
}

function context<T extends ToolId>(id: T, patch: Partial<ToolInputs[T]> = {}, shared: Partial<ToolContext<T>["shared"]> = {}): ToolContext<T> {
  const state = defaultToolsState();
  const s = { ...state.shared, ...shared };
  return { inputs: { ...state.inputs[id], ...patch }, shared: s, model: decoModel(s, undefined) };
}

async function run<T extends ToolId>(id: T, ctx: ToolContext<T>, call: Caller, env: { inShell?: boolean; online?: boolean } = {}) {
  return runTool(id, ctx, { call, inShell: env.inShell ?? true, online: env.online ?? true });
}

function answer(outcome: RunOutcome) {
  if (outcome.kind !== "answer") throw new Error(`no answer: ${outcome.verdict.text}`);
  return outcome.readout;
}

const values = (figures: { label: string; value: string | null }[]) => Object.fromEntries(figures.map((f) => [f.label, f.value]));

describe("stored tool inputs", () => {
  it("lays a stored value over the defaults field by field", () => {
    const s = mergeToolsState({
      lastToolId: "nope",
      shared: { siteAltitudeM: 7000, rmvLPerMin: "fast", cylinderCount: 2, deco: { algorithm: "thalmann", gfLow: 30, gfHigh: 80, thalmannVariant: "VVal18" } },
      inputs: { mix: { o2: 28, he: Infinity }, "fill-cost": { currency: "XYZ" }, "turn-pressure": { rule: "custom" } },
    });
    expect(s.lastToolId).toBeNull();
    expect(s.shared).toMatchObject({ siteAltitudeM: 0, rmvLPerMin: 15, cylinderCount: 2, deco: { algorithm: "thalmann", thalmannVariant: "VVal18" } });
    expect(s.inputs.mix).toEqual({ o2: 28, he: 0, depthM: 30, maxPpo2: 1.4 });
    expect(s.inputs["fill-cost"].currency).toBe("NZD");
    expect(s.inputs["turn-pressure"].rule).toBe("custom");
    expect(mergeToolsState({ lastToolId: "ndl", shared: { siteAltitudeM: 6000 } })).toMatchObject({ lastToolId: "ndl", shared: { siteAltitudeM: 6000 } });
    expect(mergeToolsState("junk")).toEqual(defaultToolsState());
    expect(TOOLS[0].id).toBe("mix");
  });

  it("takes the decompression model from the planner defaults until the tools set their own", () => {
    const shared = defaultToolsState().shared;
    expect(decoModel(shared, undefined)).toEqual({ algorithm: "buhlmann", gfLow: 40, gfHigh: 70, thalmannVariant: "VVal79" });
    expect(decoModel(shared, { algorithm: "thalmann", gfLow: 30, gfHigh: 85 })).toEqual({
      algorithm: "thalmann",
      gfLow: 30,
      gfHigh: 85,
      thalmannVariant: "VVal79",
    });
    expect(decoModel(shared, { algorithm: "HybridFrontier" }).algorithm).toBe("buhlmann");
    const own = { algorithm: "buhlmann" as const, gfLow: 50, gfHigh: 80, thalmannVariant: "VVal79" };
    expect(decoModel({ ...shared, deco: own }, { algorithm: "thalmann" })).toBe(own);
  });
});

describe("before a call", () => {
  it("refuses a mix over 100 % without calling", async () => {
    const { call, sent } = canned({});
    const out = await run("mix", context("mix", { o2: 80, he: 30 }), call);
    expect(out).toEqual({ kind: "problem", verdict: { status: "error", text: "Oxygen and helium add to 110 %; the most is 100 %." } });
    const second = await run("gas-switch", context("gas-switch", { toO2: 60, toHe: 45 }), call);
    expect(second.kind === "problem" && second.verdict.text).toBe("Oxygen and helium add to 105 %; the most is 100 %.");
    expect(sent).toEqual([]);
  });

  it("words offline, a lost connection and a command error", async () => {
    const offline = { kind: "problem", verdict: { status: "warning", text: OFFLINE_TEXT } };
    const { call, sent } = canned({});
    expect(await run("mix", context("mix"), call, { inShell: false, online: false })).toEqual(offline);
    expect(sent).toEqual([]);
    const lost: Caller = () => Promise.reject(new TypeError("Failed to fetch"));
    expect(await run("mix", context("mix"), lost, { inShell: false })).toEqual(offline);
    const failing: Caller = () => Promise.reject(new EngineError("depthM must be at most 150"));
    expect(await run("mix", context("mix"), failing, { inShell: false })).toEqual({
      kind: "problem",
      verdict: { status: "error", text: "depthM must be at most 150." },
    });
  });
});

describe.skipIf(!existsSync(QV_INVOKE))("tools on the engine", () => {
  it("Mix at depth: air at 30 m", async () => {
    const r = answer(await run("mix", context("mix", { o2: 21, he: 0, depthM: 30, maxPpo2: 1.4 }), engine().call));
    expect(r.primary).toMatchObject({ label: "ppO₂", value: "0.85", status: "ok" });
    expect(r.primary.scale?.marks.map((m) => [m.label, m.kind])).toEqual([
      ["0.16 floor", "limit"],
      ["1.4 yours", "advisory"],
      ["1.6 limit", "limit"],
    ]);
    expect(values(r.figures)).toMatchObject({ MOD: "56", EAD: "30", END: "30" });
    expect(r.verdict).toEqual({ status: "ok", text: "Breathable at 30 m, inside every limit." });
  });

  it("Best mix at 40 m is density-limited trimix 27/25", async () => {
    const r = answer(await run("best-mix", context("best-mix", { depthM: 40, maxPpo2: 1.4, maxEadM: 30, maxDensityGl: 5.2 }), engine().call));
    expect(r.primary.value).toBe("Trimix 27/25");
    expect(r.mixBar).toEqual({ o2: 27, he: 25, n2: 48 });
    expect(r.verdict?.text).toBe(
      "Density set the helium: the most oxygen your ppO₂ allows at 40 m, with enough helium to keep density to 5.2 g/L.",
    );
  });

  it("Gas switch 18/45 to 50% at 21 m fails three checks", async () => {
    const r = answer(await run("gas-switch", context("gas-switch"), engine().call));
    expect(r.primary).toMatchObject({ label: "18/45 to 50% at 21 m", value: "At risk", status: "warning" });
    expect(values(r.figures)).toMatchObject({ "N₂ fraction rise": "Pass", "ppN₂ rise": "Pass", "He fraction drop": "45", "EAD step": "5" });
    expect(r.verdict?.text).toBe("3 checks fail. Choose a gas with less nitrogen, or switch at a different depth.");
  });

  it("Partial-pressure fill from air at 50 bar to EAN32 at 200", async () => {
    const { call, sent } = engine();
    const r = answer(await run("blend", context("blend", { targetBar: 200 }), call));
    expect(sent[0].args).toEqual({
      input: { current: { o2Percent: 21, hePercent: 0, pressureBar: 50 }, target: { o2Percent: 32, hePercent: 0 }, targetPressureBar: 200 },
    });
    expect(r.primary).toMatchObject({ value: "EAN32", note: "200 bar · 32 % O₂" });
    expect(r.steps?.items.map((s) => s.amount)).toEqual(["+28 bar", "+122 bar"]);
    expect(r.steps?.items[1].text).toBe("Fill to 200 bar. The cylinder then holds 32%.");
    expect(r.verdict?.text).toBe("2 steps from 21% at 50 bar. Analyse the mix before you dive it.");
  });

  it("Fill cost prices the added volumes", async () => {
    const r = answer(await run("fill-cost", context("fill-cost", { currency: "USD" }), engine().call));
    expect(r.primary.value).toMatch(/\d/);
    expect(r.verdict?.text).toMatch(/^21\/35 to 232 bar in a 12 L cylinder\. Helium is \d+ % of the cost\.$/);
    const low = answer(await run("fill-cost", context("fill-cost", { currentBar: 250 }), engine().call));
    expect(low.primary.value).toBeNull();
    expect(low.verdict).toEqual({ status: "warning", text: "The cylinder must start below the target pressure." });
  });

  it("sends each calculator's argument object as the engine reads it", async () => {
    const { call, sent } = engine();
    const twin = { cylinderCount: 2, cylinderSizeL: 12, fillPressureBar: 232 };
    answer(await run("gas-needed", context("gas-needed", {}, twin), call));
    answer(await run("turn-pressure", context("turn-pressure", { rule: "custom", customReservePercent: 40 }, twin), call));
    answer(await run("turn-pressure", context("turn-pressure", { rule: "thirds" }), call));
    answer(await run("minimum-gas", context("minimum-gas"), call));
    for (const id of ["mix-limits", "ndl", "surface-interval", "rmv", "oxygen", "oxygen-time", "diluent"] as const) answer(await run(id, context(id), call));
    answer(await run("oxygen", context("oxygen", { source: "mix", o2: 32, depthM: 30 }), call));
    expect(sent[0].args).toMatchObject({ tank: { sizeL: 24, startPressureBar: 232 }, config: { sacLPerMin: 15, surfacePressureBar: 1.01325 } });
    expect(sent[1].args).toMatchObject({ reserveFraction: 0.4, tank: { sizeL: 24, startPressureBar: 232 } });
    expect((sent[2].args as { reserveFraction: number }).reserveFraction).toBe(0.3333333333333333);
    expect(sent.at(-2)).toMatchObject({ command: "analyze_gas", args: { input: { mix: { o2Percent: 32, hePercent: 0 }, maxPpo2: 1.6 } } });
    expect(sent.at(-1)?.command).toBe("tools_oxygen_exposure");
    expect(sent.some((s) => "gasTemperatureC" in ((s.args.input as object) ?? {}))).toBe(false);
  });
});

describe("oxygen limits", () => {
  it.each([
    [1.4, "150"],
    [1.6, "45"],
    [0.6, "720"],
    [1.35, "163"],
  ])("at %d bar read the published table's minutes, else round down", async (ppo2Bar, limit) => {
    const r = answer(await run("oxygen-time", context("oxygen-time", { ppo2Bar }), engine().call));
    expect(r.primary).toMatchObject({ value: limit, unit: "min" });
    expect(r.verdict?.text).toContain(`after ${limit} minutes.`);
    const cns = answer(await run("oxygen", context("oxygen", { ppo2Bar }), engine().call));
    expect(values(cns.figures)["NOAA limit"]).toBe(limit);
  });
});

describe("readouts of canned answers", () => {
  it("No-deco limit beyond the cap", async () => {
    const ndl = canned({ ndlMin: null, capMin: 300, freshNdlMin: null, limitingCompartment: null, ppo2Bar: 0.9, warnings: [] });
    const r = answer(await run("ndl", context("ndl"), ndl.call));
    expect(r.primary).toMatchObject({ value: "300+", unit: "min" });
    expect(r.verdict?.text).toBe("At 18 m on 32% the limit is beyond 300 minutes; gas, not decompression, ends this dive.");
    expect(values(r.figures)).toMatchObject({ Model: "GF 40/70", "Limiting tissue": "n/a" });
  });

  it("RMV offers the measured figure to the nearest half litre", async () => {
    const r = answer(await run("rmv", context("rmv"), canned({ gasUsedL: 1200, rmvLPerMin: 17.3, sacBarPerMin: 1.2, avgAmbientBar: 2.5 }).call));
    expect(r.primary.value).toBe("17.3");
    expect(r.adoptRmv).toBe(17.5);
  });

  it("warnings become the verdict, the most severe only", () => {
    const warnings: ToolAnswers["mix"]["warnings"] = [
      { severity: "Info", code: "a", message: "Fine" },
      { severity: "Warning", code: "b", message: "Dense" },
      { severity: "Warning", code: "c", message: "Narcotic." },
    ];
    const base = { ppo2: 1.2, eadM: 40, endM: 42, densityGl: 6, modM: 40, modAboveSurface: false, densityAdvisoryGl: 5.2, densityLimitGl: 6.2 };
    const more = { narcosisAdvisoryM: 30, ppo2LimitBar: 1.6, ppo2FloorBar: 0.16, minDepthM: 0, ppo2Status: "ok", modStatus: "ok", densityStatus: "warning", narcosisStatus: "warning" } as const;
    const r = TOOL_DEFS.mix.readout({ ...base, ...more, warnings }, context("mix"));
    expect(r.verdict).toEqual({ status: "warning", text: "Dense. Narcotic." });
    const e = TOOL_DEFS.mix.readout({ ...base, ...more, warnings: [...warnings, { severity: "Error", code: "mixHypoxic", message: "Hypoxic" }] }, context("mix"));
    expect(e.verdict).toEqual({ status: "error", text: "Hypoxic." });
  });
});

describe("blending calculator of a gas card", () => {
  const gas = { o2: 21, he: 35, workingPressureBar: null };

  it("sends supply only while decanting, with the sources that hold gas", () => {
    const c = initialConditions(gas);
    expect(c).toMatchObject({ currentO2: 21, currentHe: 0, currentBar: 50, targetBar: 232, decant: false, targetSizeL: 12 });
    expect(blendArgs(c)).toEqual({
      input: { current: { o2Percent: 21, hePercent: 0, pressureBar: 50 }, target: { o2Percent: 21, hePercent: 35 }, targetPressureBar: 232 },
    });
    const decanting = { ...c, decant: true, sources: { oxygen: [], helium: [{ sizeL: 50, pressureBar: 100 }, { sizeL: 0, pressureBar: 200 }], topUp: [] } };
    expect(blendArgs(decanting).input).toMatchObject({
      supply: { targetSizeL: 12, oxygenSources: [], heliumSources: [{ sizeL: 50, pressureBar: 100 }], topUpSources: [] },
    });
    expect(initialConditions({ ...gas, workingPressureBar: 207 }).targetBar).toBe(207);
  });

  it("opens Next only below the target pressure with a valid plan", () => {
    const c = initialConditions(gas);
    const valid = { isValid: true, steps: [] } as unknown as BlendPlan;
    const bleed = { isValid: false, steps: [], warnings: [{ severity: "Error", code: "x", message: "Bleed first" }] } as unknown as BlendPlan;
    expect(readiness({ ...c, currentBar: 250 }, bleed, null)).toEqual({ ready: false, text: "Current pressure must be less than target pressure" });
    expect(readiness(c, valid, null)).toEqual({ ready: true, text: "Ready to calculate blending requirements" });
    expect(readiness(c, bleed, null).text).toBe("Bleed first");
    expect(readiness(c, null, "input.target: bad").text).toBe("input.target: bad");
  });

  it("names mixes as a blender reads them", () => {
    expect([blendMixName(18.2, 45), blendMixName(21, 0), blendMixName(100, 0), blendMixName(31.99, 0)]).toEqual(["TMX 18/45", "Air", "O₂", "Nitrox 32"]);
  });
});
