import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { buildPlanInput, builtInSettings, DECO_MODELS, engineAlgorithms, plannerAlgorithms } from "@quorvane/contract";
import type { PlannerAlgorithm, PlannerGasMix, PlannerLevel } from "@quorvane/contract";
import { algorithmName } from "../../assistant/plan-context";
import { reviewTabs } from "../../planner/results/PlanReview";
import { algorithmLabel } from "../../planner/results/settings-groups";
import { tissueAlgorithmName } from "../../planner/results/tissue-model";

// The engine keeps its own table of the algorithms; both are compared with one
// fixture, so a row changed on one side fails that side's test.
const fixture = JSON.parse(readFileSync(path.resolve(__dirname, "../../../tests/fixtures/deco_models.json"), "utf8")) as {
  name: string;
  planner: string;
  selectable: boolean;
}[];

describe("decompression model table", () => {
  it("agrees with the engine's table", () => {
    expect(fixture.map((r) => r.name)).toEqual([...engineAlgorithms]);
    const rows = plannerAlgorithms.map((key) => DECO_MODELS[key]);
    const ours = engineAlgorithms.map((name) => {
      const [row, ...others] = rows.filter((r) => r.name === name);
      expect(others, name).toEqual([]);
      return row && { name: row.name, planner: row.planner, selectable: row.selectable };
    });
    expect(ours).toEqual(fixture);
  });
});

// What each screen calls each algorithm and what the request carries for it,
// with the parameter set XVal-He-9_040; null stands for "absent".
describe("each algorithm as the screens and the request show it", () => {
  const level: PlannerLevel = { id: 1, depth: 30, bottomTime: 20, label: "" };
  const air: PlannerGasMix = { id: 1, name: "Air", o2: 21, he: 0, color: "#fff", useType: "Bottom Gas" };
  const cases: [string | undefined, string, string, string, string | null, string, string | null, boolean, boolean][] = [
    // key, settings row, tissue view, assistant, extra review tab, engine name, variant sent, hybrid sent, manual sent
    [undefined, "Bühlmann ZHL-16C", "Bühlmann ZHL-16C", "Bühlmann ZHL-16C", null, "Buhlmann", null, false, false],
    ["buhlmann", "Bühlmann ZHL-16C", "Bühlmann ZHL-16C", "Bühlmann ZHL-16C", null, "Buhlmann", null, false, false],
    ["thalmann", "Thalmann XVal-He-9_040", "Thalmann XVal-He-9_040", "Thalmann (XValHe9040)", null, "Thalmann", "XValHe9040", false, false],
    ["vpm", "Legacy model", "This algorithm", "Legacy model", null, "VpmB", null, false, false],
    ["hybrid", "Hybrid OC", "Hybrid OC", "Legacy model", "hybrid", "HybridMaxCeiling", "XValHe9040", true, false],
    ["hybrid-frontier", "Frontier", "Quorvane Frontier", "Legacy model", "hybrid", "HybridFrontier", "XValHe9040", true, false],
    ["thalmann-gf-solver", "GF Solver", "Thalmann GF Calibration", "Thalmann GF Solver", "calibration", "ThalmannGfSolver", "XValHe9040", false, true],
    ["constructor", "Legacy model", "This algorithm", "Legacy model", null, "Buhlmann", null, false, false],
  ];
  it.each(cases)("%s", (key, settings, tissues, assistant, tab, engine, variant, hybrid, manual) => {
    const variantSet = "XValHe9040";
    expect(algorithmLabel(key, variantSet)).toBe(settings);
    expect(tissueAlgorithmName({ algorithm: key, thalmannVariant: variantSet })).toBe(tissues);
    expect(algorithmName(key, variantSet)).toBe(assistant);
    const extra = reviewTabs(key, true)
      .map((t) => t.id)
      .filter((id) => id === "hybrid" || id === "calibration");
    expect(extra).toEqual(tab ? [tab] : []);
    const config = buildPlanInput([level], [air], { ...builtInSettings(), algorithm: key as PlannerAlgorithm, thalmannVariant: variantSet })
      .config as Record<string, unknown>;
    expect([config.algorithm, config.thalmannVariant ?? null, "hybridConfig" in config, "gfSolverManual" in config]).toEqual([
      engine,
      variant,
      hybrid,
      manual,
    ]);
  });
});
