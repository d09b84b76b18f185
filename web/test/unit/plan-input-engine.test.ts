// @vitest-environment node
// The plan request as the engine reads it: every kind of plan the planner
// builds goes through the real qv-invoke (the optimised build), so a key the
// engine's reader refuses, or a value of the wrong type, fails here first.

import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import type { PlannerGasMix, PlanRecord, PlanResult } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import { chainPrecedingDives } from "../../kit/plan-model/chain";
import { newPlanRecord } from "../../kit/plan-model/new-plan";
import { buildPlanInput } from "@quorvane/contract";
import { builtInSettings } from "@quorvane/contract";
import { gasView } from "../../planner/results/gas-consumption";

const QV_INVOKE = process.env.QV_INVOKE ?? path.resolve(import.meta.dirname, "..", "..", "..", "build", "release", "qv-invoke");

function run(command: string, args: unknown): { ok: true; value: Record<string, unknown> } | { ok: false; error: string } {
  try {
    const out = execFileSync(QV_INVOKE, [command], { input: JSON.stringify(args), encoding: "utf8", stdio: ["pipe", "pipe", "pipe"] });
    return { ok: true, value: JSON.parse(out) as Record<string, unknown> };
  } catch (err) {
    return { ok: false, error: String((err as { stderr?: string }).stderr ?? err).trim() };
  }
}

const deco = (id: number, name: string, o2: number, switchDepth: number): PlannerGasMix => ({
  id,
  name,
  o2,
  he: 0,
  color: "#64c88c",
  useType: "Deco Gas",
  cylinders: { sizeL: 11.1, count: 1, workingPressureBar: 207, mount: "sling" },
  limitsOc: { maxPpO2Bar: 1.6, switchDepthM: switchDepth },
});

function ocTrimix(): PlanRecord {
  const p = newPlanRecord({ name: "Trimix", date: "2025-06-14", time: "10:00" }, { ccrMode: false }, null, []);
  return {
    ...p,
    levels: [{ id: 1, depth: 60, bottomTime: 25, label: "" }],
    gasMixes: [
      { ...p.gasMixes[0]!, name: "TX18/45", o2: 18, he: 45, cylinders: { sizeL: 12, count: 2, workingPressureBar: 232, mount: "back" } },
      deco(2, "EAN50", 50, 21),
      deco(3, "O2", 100, 6),
    ],
    config: {
      ...p.config,
      gfLow: 30,
      gfHigh: 80,
      airBreaks: { ...builtInSettings().airBreaks, enabled: true, breakGasIndex: 0 },
      gasReserve: { backGas: { kind: "Thirds" }, decoGas: { kind: "RockBottom", stressSacMultiplier: 1.5, teamDivers: 2 } },
      waterTemperatureC: 12,
    },
  };
}

function rebreather(): PlanRecord {
  const p = newPlanRecord({ name: "CCR", date: "2025-06-14", time: "15:00" }, { ccrMode: true, surfaceIntervalOverrideMin: 240 }, null, []);
  return {
    ...p,
    levels: [
      { id: 1, depth: 45, bottomTime: 20, label: "" },
      { id: 2, depth: 30, bottomTime: 10, label: "" },
    ],
    gasMixes: [
      { ...p.gasMixes[0]!, o2: 21, he: 35 },
      ...p.gasMixes.slice(1),
      { ...deco(3, "Bailout", 50, 21), useType: "OC Bailout" },
    ],
    config: {
      ...p.config,
      ccrCustomSetpoints: [{ depthM: 20, ppo2Bar: 1.2 }],
      scrubberDurationMin: 180,
      airBreaks: { ...builtInSettings().airBreaks, enabled: true, breakSetpointBar: 0.7 },
    },
  };
}

// Planners and commands still to come answer that they are missing, and only
// after the request has been read: that counts as read.
const NOT_BUILT = /is not available in this build/;
const readError = (answer: ReturnType<typeof run>) => (answer.ok || NOT_BUILT.test(answer.error) ? "" : answer.error);

describe.skipIf(!existsSync(QV_INVOKE))("plan requests the engine reads", () => {
  it.each([
    ["an open-circuit trimix plan with air breaks and reserves", () => ocTrimix()],
    ["a rebreather plan with a custom setpoint, a scrubber and loop breaks", () => rebreather()],
    ["a Thalmann plan", () => ({ ...ocTrimix(), config: { ...ocTrimix().config, algorithm: "thalmann" as const, thalmannVariant: "XValHe9040" } })],
    ["a hybrid plan", () => ({ ...ocTrimix(), config: { ...ocTrimix().config, algorithm: "hybrid" as const } })],
    ["a plan with a level to the no-stop limit", () => ({ ...ocTrimix(), levels: [{ id: 1, depth: 30, bottomTime: 0, label: "", timeMode: "noDeco" as const, ndlMarginMin: 3 }] })],
  ])("plan_dive reads %s", (_what, make) => {
    const plan = make();
    const answer = run("plan_dive", { input: buildPlanInput(plan.levels, plan.gasMixes, plan.config) });
    expect(readError(answer)).toBe("");
    if (answer.ok) expect(answer.value).toHaveProperty("summary.totalRuntimeMin");
  });

  it("plans a repetitive dive from the chained plans, with the surface interval the clock gives", () => {
    const first = ocTrimix();
    const second = rebreather();
    const chain = chainPrecedingDives(second, [first, second], new Date(2025, 5, 14, 12));
    expect(chain.startOffsetMin).toBe(300);
    const input = buildPlanInput(second.levels, second.gasMixes, second.config, chain);
    const answer = run("plan_dive", { input });
    expect(answer.ok ? "" : answer.error).toBe("");
    if (answer.ok) expect((answer.value.series as { legs: unknown[] }).legs).toHaveLength(2);
  });

  // 60 m / 25 min on 18/45 with EAN50 and oxygen, the new plan's 6 m last
  // stop and GF 40/70: oxygen at 1.6 bar never reaches the stop (its MOD is
  // 5 m); with the 1.62 bar limit the note advises, the request's deco limit
  // rises with it and the diver breathes oxygen from the 6 m stop, with no
  // error for a switch the diver chose.
  it("a cylinder limit of 1.62 bar puts oxygen at the 6 m last stop", () => {
    const p = newPlanRecord({ name: "Trimix", date: "2025-06-14", time: "10:00" }, { ccrMode: false }, null, []);
    const oxygen = (limit: number): PlannerGasMix => ({ ...deco(3, "O2", 100, 6), limitsOc: { maxPpO2Bar: limit } });
    const plan = (limit: number) =>
      buildPlanInput(
        [{ id: 1, depth: 60, bottomTime: 25, label: "" }],
        [{ ...p.gasMixes[0]!, o2: 18, he: 45 }, { ...deco(2, "EAN50", 50, 21), limitsOc: { maxPpO2Bar: 1.6 } }, oxygen(limit)],
        p.config,
      );
    type Answer = { steps: { gas: string; depthM: number; timeMin: number }[]; summary: { totalRuntimeMin: number; ttsMin: number }; warnings: { code: string }[] };
    const answer = (limit: number) => {
      const out = run("plan_dive", { input: plan(limit) });
      if (!out.ok) throw new Error(out.error);
      return out.value as unknown as Answer;
    };
    const at16 = answer(1.6);
    expect(at16.steps.some((s) => s.gas === "100%")).toBe(false);
    expect(at16.warnings.map((w) => w.code)).toContain("decoGasNeverBreathed");
    expect([at16.summary.totalRuntimeMin, at16.summary.ttsMin]).toEqual([118, 90]);
    expect(plan(1.62).config.maxPpo2Deco).toBe(1.62);
    const at162 = answer(1.62);
    const first = at162.steps.find((s) => s.gas === "100%")!;
    expect([first.depthM, Math.ceil(first.timeMin)]).toEqual([6, 63]);
    expect([at162.summary.totalRuntimeMin, at162.summary.ttsMin]).toEqual([101, 73]);
    expect(at162.warnings.map((w) => w.code)).not.toContain("gasSwitchPpo2Exceeded");
  });

  it("check_gas_set and the bailout analysis read the same request", () => {
    const plan = rebreather();
    const input = buildPlanInput(plan.levels, plan.gasMixes, plan.config, { includeTissues: false });
    const check = run("check_gas_set", { input });
    expect(readError(check)).toBe("");
    expect(readError(run("plan_ccr_bailout", { input }))).toBe("");
  });

  it("plans a record lacking its settings keys with exactly the values the views show for them", () => {
    const plan = ocTrimix();
    // An older record: only the keys that existed then.
    const stored = { algorithm: "buhlmann" as const, gfLow: 30, gfHigh: 80 };
    const sent = buildPlanInput(plan.levels, plan.gasMixes, stored);
    // The engine's own defaults for every key the record lacks.
    const bare = { ...sent, config: { algorithm: "Buhlmann", gfLow: 0.3, gfHigh: 0.8, ccrMode: false, ccrSetpoints: [], waterType: "Salt", altitudeM: 0, includeTissues: true, workingSacLPerMin: 20, decoSacLPerMin: 12 } };
    const shown = run("plan_dive", { input: sent });
    const engine = run("plan_dive", { input: bare });
    expect(shown.ok && engine.ok).toBe(true);
    if (shown.ok && engine.ok) expect(shown.value).toEqual(engine.value);
  });

  it.each([
    ["inside its reserve", 20, "MARGIN", /finishes (\d+) L \(([\d.]+) bar\) into its reserve/],
    ["short", 40, "SHORT BY", /You need (\d+) L \(([\d.]+) bar\) more/],
  ])("says a cylinder %s with the same figures in the planner's note and on its card", (_what, bottomTime, row, note) => {
    const gases: PlannerGasMix[] = [{ id: 1, name: "Air", o2: 21, he: 0, color: "#4a9eca", useType: "Bottom Gas", cylinders: { sizeL: 12, count: 1, workingPressureBar: 200, mount: "back" } }];
    const config = { ...ocTrimix().config, airBreaks: undefined, gasReserve: { backGas: { kind: "Thirds" as const } } };
    const answer = run("plan_dive", { input: buildPlanInput([{ id: 1, depth: 30, bottomTime, label: "" }], gases, config) });
    expect(answer.ok).toBe(true);
    if (!answer.ok) return;
    const result = answer.value as unknown as PlanResult;
    const said = result.warnings.map((w) => note.exec(w.message)).find((m) => m !== null)!;
    const card = gasView({ summary: result.summary, gases, rebreather: false, scenario: null }).sections[0]!.cards[0]!;
    const line = card.kind === "ledger" ? card.closing.find((c) => c.label === row)! : null;
    expect([line?.litres, line?.bar].map((t) => t?.replace(/^-/, ""))).toEqual([`${said[1]} L`, `${said[2]} bar`]);
  });
});
