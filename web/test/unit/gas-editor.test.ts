// @vitest-environment node
import type { PlannerGasMix } from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import { fieldError, onLeaving } from "../../kit/form/number-field";
import { analyseBlock, circuitBlocks, mergeBlockFindings, type GasAnalysis } from "../../planner/editor/gas-analysis";
import {
  draftOfGas,
  gasDisplayOrder,
  gasFromDraft,
  MIX_SUM_MESSAGE,
  mixError,
  PPO2_LIMIT_RULE,
  mountChoices,
  newGasDraft,
  roleAfterMix,
  withMix,
  withMount,
  type GasPlanContext,
} from "../../planner/editor/gas-model";

const air: PlannerGasMix = {
  id: 1,
  name: "Air",
  o2: 21,
  he: 0,
  color: "#000",
  useType: "Bottom Gas",
  cylinders: { sizeL: 12, count: 1, workingPressureBar: 232, mount: "back" },
  limitsOc: { maxPpO2Bar: 1.4 },
};
const oc: GasPlanContext = { ccr: false, gases: [air], deepestM: 40 };

describe("gas editor rules", () => {
  it("refuses an oxygen limit past 1.65 bar or below 0.16 bar with the number typed, and keeps it to mend", () => {
    expect(fieldError("16", PPO2_LIMIT_RULE)).toBe("A ppO₂ limit must be between 0.16 and 1.65 bar. It is 16 bar.");
    expect(fieldError("0.1", PPO2_LIMIT_RULE)).toBe("A ppO₂ limit must be between 0.16 and 1.65 bar. It is 0.1 bar.");
    expect(onLeaving("16", 1.6, PPO2_LIMIT_RULE)).toEqual({ text: "16" });
    for (const limit of ["0.16", "1.62", "1.65"]) expect(fieldError(limit, PPO2_LIMIT_RULE)).toBeNull();
  });

  it("starts a rebreather's new gas on board: 3 L of onboard diluent", () => {
    const draft = newGasDraft({ ccr: true, gases: [], deepestM: 40 });
    expect([draft.mount, draft.sizeL, draft.role]).toEqual(["onboard", 3, "Onboard Diluent"]);
  });

  it("offers only stage and drop tanks on open circuit once a back gas is there", () => {
    const draft = newGasDraft(oc);
    expect(mountChoices(oc, draft).map((c) => c.label)).toEqual(["Stage Tank", "Drop Tank"]);
    expect([draft.mount, draft.sizeL]).toEqual(["sling", 11.1]);
    const first = newGasDraft({ ...oc, gases: [] });
    expect(mountChoices({ ...oc, gases: [] }, first).map((c) => c.label)).toEqual(["Single", "Sidemount", "Stage Tank", "Drop Tank"]);
  });

  it("makes a sling 50/0 after a 21/0 bottom gas a deco gas at 1.6 bar, named EAN50 when left blank", () => {
    const draft = roleAfterMix({ ...newGasDraft(oc), o2: 50 }, oc);
    expect([draft.role, draft.ocPpo2]).toEqual(["Deco Gas", 1.6]);
    const gas = gasFromDraft(draft, false);
    expect(gas).toMatchObject({ name: "EAN50", useType: "Deco Gas", limitsOc: { maxPpO2Bar: 1.6 } });
    // A leaner stage is breathed on the way down.
    expect(roleAfterMix({ ...newGasDraft(oc), o2: 18, he: 45 }, oc).role).toBe("Travel Gas");
  });

  it.each([
    ["the seeded Air", "Air", [21, 0], [18, 45], "TMX 18/45"],
    ["a blank name's default", "EAN32", [32, 0], [50, 0], "EAN50"],
    ["the field's placeholder", "Nitrox 32", [32, 0], [36, 0], "EAN36"],
    ["the oxygen's default", "O₂", [100, 0], [80, 0], "EAN80"],
    ["a name the diver typed", "Bottom", [21, 0], [18, 45], "Bottom"],
    ["a typed name that is another mix's default", "EAN50", [32, 0], [36, 0], "EAN50"],
    ["a blank name", "", [21, 0], [50, 0], ""],
  ])("lets %s follow a new mix only when it was the old mix's own", (_case, name, [o2, he], [toO2, toHe], want) => {
    const draft = { ...newGasDraft(oc), name, o2: o2!, he: he! };
    expect(withMix(draft, toO2!, toHe!)).toMatchObject({ o2: toO2, he: toHe, name: want });
  });

  it("saves the seeded Air edited to 18/45 under the new mix's name", () => {
    const edited = withMix(withMix(draftOfGas(air, oc), 18, 0), 18, 45);
    expect(gasFromDraft(edited, false)).toMatchObject({ name: "TMX 18/45", o2: 18, he: 45 });
  });

  it("refuses a mix of more than 100 %", () => {
    expect(mixError(80, 30)).toBe(MIX_SUM_MESSAGE);
    expect(MIX_SUM_MESSAGE).toBe("O₂ and He together exceed 100 %. Lower one of them.");
    expect(mixError(80, 20)).toBeNull();
  });

  it("moves a back gas to a stage as a travel gas and a sidemount to a pair", () => {
    const draft = newGasDraft({ ...oc, gases: [] });
    expect(withMount(draft, "sling", false).role).toBe("Travel Gas");
    expect(withMount(draft, "sidemount", false).quantity).toBe(2);
  });

  it("orders the cards: oxygen first, then by switch depth, deepest first", () => {
    const gas = (id: number, useType: string, switchDepthM?: number): PlannerGasMix => ({
      ...air,
      id,
      useType,
      cylinders: { count: 1, mount: "sling" },
      limitsOc: { maxPpO2Bar: 1.6, ...(switchDepthM ? { switchDepthM } : {}) },
    });
    const order = gasDisplayOrder([gas(1, "Deco Gas", 6), gas(2, "Deco Gas", 21), gas(3, "Travel Gas")]).map((g) => g.id);
    expect(order).toEqual([3, 2, 1]);
  });
});

describe("gas card analysis", () => {
  const deco: PlannerGasMix = { ...air, id: 2, name: "EAN50", o2: 50, useType: "Deco Gas", cylinders: { count: 1, mount: "sling" }, limitsOc: { maxPpO2Bar: 1.6 } };

  it("analyses a deco gas without a switch depth twice, the second time at the MOD the first found", async () => {
    const [spec] = circuitBlocks(deco, 40);
    expect(spec!.depth).toEqual({ kind: "mod" });
    const calls: [number, number][] = [];
    const block = await analyseBlock(spec!, 40, async (depthM, limitBar) => {
      calls.push([depthM, limitBar]);
      return { modM: 22, warnings: [] } as unknown as GasAnalysis;
    });
    expect(calls).toEqual([
      [40, 1.6],
      [22, 1.6],
    ]);
    expect(block.depthM).toBe(22);
  });

  it("looks at a switch depth when there is one, and at the deepest depth for a back gas", () => {
    expect(circuitBlocks({ ...deco, limitsOc: { maxPpO2Bar: 1.6, switchDepthM: 21 } }, 40)[0]!.depth).toEqual({ kind: "switch", depthM: 21 });
    expect(circuitBlocks(air, 40)[0]!.depth).toEqual({ kind: "max", depthM: 40 });
  });

  it("merges findings across blocks: warnings (which show Check limits) apart from notes, no duplicates", () => {
    const w = (severity: string, message: string) => ({ severity, code: "x", message });
    const spec = (title: "Open circuit" | "Diluent loop") => ({ title }) as never;
    const merged = mergeBlockFindings([
      { spec: spec("Open circuit"), analysis: { warnings: [w("Warning", "ppO₂ high"), w("Info", "Narcotic")] } as unknown as GasAnalysis },
      { spec: spec("Diluent loop"), analysis: { warnings: [w("Warning", "ppO₂ high")] } as unknown as GasAnalysis },
    ]);
    expect(merged.warnings.map((x) => x.message)).toEqual(["Open circuit: ppO₂ high", "Diluent loop: ppO₂ high"]);
    expect(merged.notes.map((x) => x.message)).toEqual(["Open circuit: Narcotic"]);
  });
});
