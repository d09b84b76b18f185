// What each tool sends to the engine and how it words the answer. The
// argument objects are the engine commands' own; the texts are the screen's.

import type { EngineCommandName, EngineResult } from "@quorvane/contract";
import { isNum } from "../kit/ui/figures";
import type { DecoModel, SharedInputs, ToolId, ToolInputs } from "./catalog";
import {
  ceilWholeText,
  floorWhole,
  fx,
  oxygenLimitMinutes,
  mixName,
  mixText,
  plain,
  warningsVerdict,
  type Caller,
  type Figure,
  type Mark,
  type Readout,
  type Status,
  type Verdict,
} from "./readout";

export interface ToolContext<T extends ToolId> {
  inputs: ToolInputs[T];
  shared: SharedInputs;
  /** The model of the two decompression tools. */
  model: DecoModel;
}

type Answer<C extends EngineCommandName> = EngineResult<C>;
type ExposureAnswer = Answer<"tools_oxygen_exposure"> & { ppo2Bar: number };

/** What each tool's run answers: its command's result (the oxygen tools add the ppO₂ they used). */
export interface ToolAnswers {
  mix: Answer<"analyze_gas">;
  "mix-limits": Answer<"tools_mix_limits">;
  "best-mix": Answer<"compute_optimal_mix">;
  "gas-switch": Answer<"icd_check_switch">;
  ndl: Answer<"tools_no_deco_limit">;
  "surface-interval": Answer<"tools_repetitive_dive">;
  blend: Answer<"calculate_gas_blend">;
  "fill-cost": Answer<"calculate_gas_blend">;
  rmv: Answer<"tools_rmv_from_dive">;
  "gas-needed": Answer<"consumption_calculate">;
  "turn-pressure": Answer<"consumption_turn_pressure">;
  "minimum-gas": Answer<"tools_minimum_gas">;
  oxygen: ExposureAnswer;
  "oxygen-time": ExposureAnswer;
  diluent: Answer<"tools_diluent_check">;
}

export interface ToolDef<T extends ToolId> {
  /** The mixes whose oxygen and helium must not pass 100 %. */
  mixes(inputs: ToolInputs[T]): { o2: number; he: number }[];
  run(call: Caller, ctx: ToolContext<T>): Promise<ToolAnswers[T]>;
  readout(answer: ToolAnswers[T], ctx: ToolContext<T>): Readout;
}

const gas = (o2: number, he: number) => ({ o2Percent: o2, hePercent: he });
const site = (s: SharedInputs) => ({ waterType: s.waterType, altitudeM: s.siteAltitudeM });
const fig = (label: string, value: string | null, unit: string | undefined, status: Status = "neutral", more: Partial<Figure> = {}): Figure => ({
  label,
  value,
  unit,
  status,
  ...more,
});
const st = (s: string | undefined): Status => (s === "ok" || s === "warning" || s === "error" ? s : "neutral");
const scale = (value: unknown, max: number, marks: Mark[]) => (isNum(value) && isNum(max) && max > 0 ? { value, max, marks } : undefined);
const ok = (text: string): Verdict => ({ status: "ok", text });
const ndlText = (ndl: number | null, cap: number) => (ndl === null ? `${plain(cap)}+` : floorWhole(ndl));
const modelText = (m: DecoModel) => (m.algorithm === "thalmann" ? `Thalmann ${m.thalmannVariant}` : `GF ${plain(m.gfLow)}/${plain(m.gfHigh)}`);
const decoArgs = (ctx: ToolContext<"ndl" | "surface-interval">) => ({
  algorithm: ctx.model.algorithm,
  gfLow: ctx.model.gfLow,
  gfHigh: ctx.model.gfHigh,
  thalmannVariant: ctx.model.thalmannVariant,
  ...site(ctx.shared),
});
/** The MOD as the app shows it everywhere: none, unbounded, or whole metres rounded down. */
const modValue = (modAboveSurface: boolean, modM: number | null | undefined) => (modAboveSurface ? "None" : modM === null || modM === undefined ? "∞" : floorWhole(modM));
const consumptionConfig = (s: SharedInputs) => ({ sacLPerMin: s.rmvLPerMin, surfacePressureBar: 1.01325, ...site(s) });
const tank = (s: SharedInputs) => ({ sizeL: s.cylinderSizeL * s.cylinderCount, startPressureBar: s.fillPressureBar });
const fullMark = (fill: number): Mark => ({ at: fill, kind: "limit", label: `${plain(fill)} bar full` });


const mixAtDepth: ToolDef<"mix"> = {
  mixes: (i) => [{ o2: i.o2, he: i.he }],
  run: (call, { inputs: i, shared }) =>
    call("analyze_gas", { input: { mix: gas(i.o2, i.he), depthM: i.depthM, maxPpo2: i.maxPpo2, ...site(shared) } }),
  readout(answer, { inputs: i }) {
    const a = answer;
    const marks: Mark[] = [{ at: a.ppo2FloorBar, kind: "limit", label: `${plain(a.ppo2FloorBar)} floor` }];
    if (i.maxPpo2 < a.ppo2LimitBar) marks.push({ at: i.maxPpo2, kind: "advisory", label: `${plain(i.maxPpo2)} yours` });
    marks.push({ at: a.ppo2LimitBar, kind: "limit", label: `${plain(a.ppo2LimitBar)} limit` });
    const figures: Figure[] = [];
    if (a.minDepthM > 0) {
      const hypoxic = a.warnings.some((w) => w.code === "mixHypoxic");
      figures.push(fig("Breathable from", fx(a.minDepthM, 1), "m", hypoxic ? "error" : "neutral", { note: `ppO₂ reaches ${plain(a.ppo2FloorBar)} bar` }));
    }
    figures.push(
      fig("MOD", modValue(a.modAboveSurface, a.modM), a.modAboveSurface || !isNum(a.modM) ? undefined : "m", st(a.modStatus), {
        note: a.modAboveSurface ? `Not breathable at the surface at ${plain(i.maxPpo2)} bar` : `At ${plain(i.maxPpo2)} bar ppO₂`,
      }),
      fig("Density", fx(a.densityGl, 2), "g/L", st(a.densityStatus), {
        scale: scale(a.densityGl, a.densityLimitGl * 1.15, [
          { at: a.densityAdvisoryGl, kind: "advisory", label: `${plain(a.densityAdvisoryGl)} advisory` },
          { at: a.densityLimitGl, kind: "limit", label: `${plain(a.densityLimitGl)} limit` },
        ]),
      }),
      fig("EAD", fx(a.eadM), "m", st(a.narcosisStatus), {
        scale: scale(a.eadM, a.narcosisAdvisoryM * 2, [{ at: a.narcosisAdvisoryM, kind: "advisory", label: `${plain(a.narcosisAdvisoryM)} m advisory` }]),
      }),
      fig("END", fx(a.endM), "m", "neutral", { note: "O₂ counted as narcotic" }),
    );
    return {
      primary: fig("ppO₂", fx(a.ppo2, 2), "bar", st(a.ppo2Status), { scale: scale(a.ppo2, 2, marks) }),
      figures,
      verdict: warningsVerdict(a.warnings) ?? ok(`Breathable at ${plain(i.depthM)} m, inside every limit.`),
    };
  },
};

const LIMIT_NAMES = { ppo2: "oxygen (ppO₂)", narcosis: "narcosis (END)", density: "gas density" } as const;

const mixLimits: ToolDef<"mix-limits"> = {
  mixes: (i) => [{ o2: i.o2, he: i.he }],
  run: (call, { inputs: i, shared }) =>
    call("tools_mix_limits", {
      input: { gas: gas(i.o2, i.he), maxPpo2: i.maxPpo2, maxEndM: i.maxEndM, maxDensityGl: i.maxDensityGl, ...site(shared) },
    }),
  readout(answer, { inputs: i }) {
    const a = answer;
    const limitName = LIMIT_NAMES[a.limitedBy];
    const max = a.limitedBy === "ppo2" ? floorWhole(a.maxDepthM) : fx(Math.floor(a.maxDepthM * 10 + 1e-9) / 10, 1);
    const candidates: [string, number | null, keyof typeof LIMIT_NAMES][] = [
      ["MOD", a.modAboveSurface ? null : a.modM, "ppo2"],
      ["END", a.endLimitM, "narcosis"],
      ["Density", a.densityLimitM, "density"],
    ];
    const present = candidates.filter((c): c is [string, number, keyof typeof LIMIT_NAMES] => isNum(c[1]));
    const marks: Mark[] = present.map(([label, at, kind]) => ({ at, label, kind: kind === a.limitedBy ? "limit" : "advisory" }));
    const top = Math.max(0, ...present.map((c) => c[1]));
    const mix = mixText(i.o2, i.he);
    const primary = a.modAboveSurface
      ? fig("Max depth", "None", undefined, "error", { note: "Not breathable at the surface at this limit" })
      : fig("Max depth", max, "m", "ok", { note: `Set by ${limitName}`, scale: scale(a.maxDepthM, top * 1.1, marks) });
    let verdict: Verdict;
    if (a.modAboveSurface)
      verdict = {
        status: "error",
        text: `This mix is not breathable at the surface at this limit: its ppO₂ is already over ${fx(i.maxPpo2, 1)} bar there, so it has no MOD and no usable depth.`,
      };
    else if (a.minDepthM > 0)
      verdict = { status: "warning", text: `${mix} is hypoxic above ${fx(a.minDepthM, 1)} m, and ${limitName} limits it to ${max} m.` };
    else verdict = ok(`${mix} can go to ${max} m; ${limitName} is the first limit reached.`);
    return {
      primary,
      figures: [
        fig("MOD", modValue(a.modAboveSurface, a.modM), a.modAboveSurface || !isNum(a.modM) ? undefined : "m", "neutral", {
          note: `ppO₂ ${plain(i.maxPpo2)}`,
        }),
        fig("Narcosis limit", a.endLimitM === null ? "None" : fx(a.endLimitM, 1), a.endLimitM === null ? undefined : "m", "neutral", {
          note: `END ${plain(i.maxEndM)} m`,
        }),
        fig("Density limit", fx(a.densityLimitM, 1), "m", "neutral", { note: `${plain(i.maxDensityGl)} g/L` }),
        fig("Breathable from", fx(a.minDepthM, 1), "m", a.minDepthM > 0 ? "warning" : "neutral", { note: "ppO₂ 0.16 bar" }),
      ],
      verdict,
    };
  },
};

const bestMix: ToolDef<"best-mix"> = {
  mixes: () => [],
  run: (call, { inputs: i, shared }) =>
    call("compute_optimal_mix", {
      input: { targetDepthM: i.depthM, maxPpo2: i.maxPpo2, maxEadM: i.maxEadM, maxDensityGl: i.maxDensityGl, ...site(shared) },
    }),
  readout(answer, { inputs: i }) {
    const a = answer;
    const o2 = Math.round(a.o2Percent);
    const he = Math.round(a.hePercent);
    return {
      primary: fig("Breathe", mixName(o2, he), undefined, "ok"),
      figures: [
        fig("Oxygen", fx(a.o2Percent), "%"),
        fig("Helium", fx(a.hePercent), "%"),
        fig("EAD", fx(a.eadM), "m", st(a.narcosisStatus), { note: `Target ${plain(i.maxEadM)} m` }),
        fig("Density", fx(a.densityGl, 2), "g/L", st(a.densityStatus), { note: `Target ${plain(i.maxDensityGl)} g/L` }),
      ],
      mixBar: { o2, he, n2: Math.max(0, 100 - o2 - he) },
      verdict: ok(
        a.densityLimited
          ? `Density set the helium: the most oxygen your ppO₂ allows at ${plain(i.depthM)} m, with enough helium to keep density to ${plain(i.maxDensityGl)} g/L.`
          : `The most oxygen your ppO₂ allows at ${plain(i.depthM)} m, with enough helium to keep EAD to ${plain(i.maxEadM)} m.`,
      ),
    };
  },
};

type Violation = Answer<"icd_check_switch">["violations"][number];
const ICD_CHECKS: [Violation["kind"], string, (v: Violation) => Partial<Figure>][] = [
  ["n2FractionIncreaseTooLarge", "N₂ fraction rise", (v) => pct(v)],
  ["heFractionDecreaseTooLarge", "He fraction drop", (v) => pct(v)],
  ["ppN2IncreaseTooLarge", "ppN₂ rise", (v) => barDiff(v)],
  ["ppHeDecreaseTooLarge", "ppHe drop", (v) => barDiff(v)],
  [
    "eadMismatch",
    "EAD step",
    (v) => (v.kind === "eadMismatch" ? { value: fx(v.diffM), unit: "m", note: `${fx(v.fromEadM)} m to ${fx(v.toEadM)} m` } : {}),
  ],
];
function pct(v: Violation): Partial<Figure> {
  return "actualPct" in v ? { value: fx(v.actualPct), unit: "%", note: `Limit ${plain(v.limitPct)} %` } : {};
}
function barDiff(v: Violation): Partial<Figure> {
  return "actualBar" in v ? { value: fx(v.actualBar, 2), unit: "bar", note: `Limit ${plain(v.limitBar)} bar` } : {};
}

const gasSwitch: ToolDef<"gas-switch"> = {
  mixes: (i) => [
    { o2: i.fromO2, he: i.fromHe },
    { o2: i.toO2, he: i.toHe },
  ],
  run: (call, { inputs: i }) =>
    call("icd_check_switch", { input: { fromGas: gas(i.fromO2, i.fromHe), toGas: gas(i.toO2, i.toHe), depthM: i.depthM, ceilingM: null }, config: null }),
  readout(answer, { inputs: i }) {
    const a = answer;
    const from = mixText(i.fromO2, i.fromHe);
    const to = mixText(i.toO2, i.toHe);
    const figures = ICD_CHECKS.map(([kind, label, detail]) => {
      const v = a.violations.find((x) => x.kind === kind);
      return v ? fig(label, null, undefined, "warning", detail(v)) : fig(label, "Pass", undefined, "ok");
    });
    const n = a.violations.length;
    return {
      primary: fig(`${from} to ${to} at ${plain(i.depthM)} m`, a.safe ? "Clear" : "At risk", undefined, a.safe ? "ok" : "warning"),
      figures,
      verdict: a.safe
        ? ok(`Switching from ${from} to ${to} at ${plain(i.depthM)} m passes every counterdiffusion check.`)
        : {
            status: "warning",
            text: `${n === 1 ? "One check fails" : `${n} checks fail`}. Choose a gas with less nitrogen, or switch at a different depth.`,
          },
    };
  },
};

const PPO2_ERRORS = new Set(["mixHypoxic", "mixPpo2AboveAbsolute", "mixModShallowerThanDepth"]);
const PPO2_WARNINGS = new Set(["mixNearHypoxic", "mixPpo2AboveTarget"]);

const ndl: ToolDef<"ndl"> = {
  mixes: (i) => [{ o2: i.o2, he: i.he }],
  run: (call, ctx) =>
    call("tools_no_deco_limit", { input: { depthM: ctx.inputs.depthM, gas: gas(ctx.inputs.o2, ctx.inputs.he), ...decoArgs(ctx), previous: null } }),
  readout(answer, ctx) {
    const a = answer;
    const i = ctx.inputs;
    const errors = warningsVerdict(a.warnings, "Error");
    const codes = new Set(a.warnings.map((w) => w.code));
    const ppo2Status: Status = [...PPO2_ERRORS].some((c) => codes.has(c)) ? "error" : [...PPO2_WARNINGS].some((c) => codes.has(c)) ? "warning" : "neutral";
    return {
      primary: fig("No-deco limit", ndlText(a.ndlMin, a.capMin), "min", errors ? "error" : "ok", {
        note: errors ? "Not usable: this mix is over a limit at this depth" : a.ndlMin === null ? undefined : "Rounded down",
      }),
      figures: [
        fig("ppO₂", fx(a.ppo2Bar, 2), "bar", ppo2Status),
        fig("Model", modelText(ctx.model), undefined),
        fig("Limiting tissue", a.limitingCompartment === null ? "n/a" : `No. ${a.limitingCompartment}`, undefined),
      ],
      verdict:
        errors ??
        (a.ndlMin === null
          ? ok(`At ${plain(i.depthM)} m on ${mixText(i.o2, i.he)} the limit is beyond ${plain(a.capMin)} minutes; gas, not decompression, ends this dive.`)
          : ok(
              `Stay up to ${floorWhole(a.ndlMin)} minutes at ${plain(i.depthM)} m and ascend directly, with no mandatory stop. A safety stop is still good practice.`,
            )),
    };
  },
};

const surfaceInterval: ToolDef<"surface-interval"> = {
  mixes: (i) => [
    { o2: i.prevO2, he: i.prevHe },
    { o2: i.nextO2, he: i.nextHe },
  ],
  run: (call, ctx) => {
    const i = ctx.inputs;
    return call("tools_repetitive_dive", {
      input: {
        previous: { depthM: i.prevDepthM, bottomMin: i.prevBottomMin, gas: gas(i.prevO2, i.prevHe) },
        surfaceIntervalMin: i.surfaceIntervalMin,
        next: { depthM: i.nextDepthM, gas: gas(i.nextO2, i.nextHe) },
        ...decoArgs(ctx),
      },
    });
  },
  readout(answer, ctx) {
    const a = answer;
    const i = ctx.inputs;
    const known = a.nextNdlMin !== null && a.freshNdlMin !== null;
    const cost = known ? (a.freshNdlMin as number) - (a.nextNdlMin as number) : 0;
    return {
      primary: fig("Next dive NDL", ndlText(a.nextNdlMin, a.capMin), "min", "ok", { note: `At ${plain(i.nextDepthM)} m, ${modelText(ctx.model)}` }),
      figures: [
        fig("As a first dive", ndlText(a.freshNdlMin, a.capMin), "min"),
        fig("CNS now", fx(a.cnsNowPercent), "%", "neutral", { note: `${fx(a.cnsAfterDivePercent)} % after the dive` }),
        fig("OTU today", fx(a.otu), undefined, "neutral", { note: "Does not wear off in a day" }),
        fig("Tissue loading", fx(a.leadingLoadingPercent), "%", "neutral", { note: "Of the surfacing limit" }),
      ],
      verdict: ok(
        known && cost > 0
          ? `After ${plain(i.surfaceIntervalMin)} minutes on the surface, the last dive still costs ${plain(cost)} minutes of no-deco time at ${plain(i.nextDepthM)} m.`
          : `After ${plain(i.surfaceIntervalMin)} minutes on the surface, the last dive no longer shortens the next dive's no-deco time at ${plain(i.nextDepthM)} m.`,
      ),
    };
  },
};


const blendArgs = (i: { currentO2: number; currentHe: number; currentBar: number; targetO2: number; targetHe: number; targetBar: number }) => ({
  current: { o2Percent: i.currentO2, hePercent: i.currentHe, pressureBar: i.currentBar },
  target: gas(i.targetO2, i.targetHe),
  targetPressureBar: i.targetBar,
});
const blendMixes = (i: { currentO2: number; currentHe: number; targetO2: number; targetHe: number }) => [
  { o2: i.currentO2, he: i.currentHe },
  { o2: i.targetO2, he: i.targetHe },
];

const blend: ToolDef<"blend"> = {
  mixes: blendMixes,
  run: (call, { inputs: i }) => call("calculate_gas_blend", { input: blendArgs(i) }),
  readout(answer, { inputs: i }) {
    const a = answer;
    const usable = a.isValid || isNum(a.bleedToBar);
    const steps = a.steps.map((s) => ({
      action: s.action,
      amount: `+${fx(s.amountBar)} bar`,
      text: `Fill to ${fx(s.afterPressureBar)} bar. The cylinder then holds ${mixText(s.afterO2Percent, s.afterHePercent)}.`,
    }));
    const he = a.finalHePercent >= 0.5 ? `, ${fx(a.finalHePercent)} % He` : "";
    const n = steps.length;
    return {
      primary: usable
        ? fig("Fill to", mixName(a.finalO2Percent, a.finalHePercent), undefined, a.isValid ? "ok" : "warning", {
            note: `${fx(a.finalPressureBar)} bar · ${fx(a.finalO2Percent)} % O₂${he}`,
          })
        : fig("Fill to", null, undefined, "warning"),
      figures: [],
      steps: usable ? { title: "Fill steps", items: steps, empty: "The cylinder already holds this mix. Nothing to add." } : undefined,
      verdict: a.isValid
        ? ok(`${n} ${n === 1 ? "step" : "steps"} from ${mixText(i.currentO2, i.currentHe)} at ${plain(i.currentBar)} bar. Analyse the mix before you dive it.`)
        : {
            status: "warning",
            text: a.warnings?.[0]?.message ?? "The cylinder must start below the target pressure. Lower the start pressure or raise the target.",
          },
    };
  },
};

function money(amount: number, currency: string): string {
  try {
    return new Intl.NumberFormat(undefined, { style: "currency", currency }).format(amount);
  } catch {
    return `${amount.toFixed(2)} ${currency}`;
  }
}

const fillCost: ToolDef<"fill-cost"> = {
  mixes: blendMixes,
  run: (call, { inputs: i }) => call("calculate_gas_blend", { input: { ...blendArgs(i), cylinderSizeL: i.cylinderSizeL } }),
  readout(answer, { inputs: i }) {
    const a = answer;
    const v = a.isValid ? a.addedVolumes : undefined;
    const parts = v
      ? [
          { label: "Helium", litres: v.heliumL, cost: (v.heliumL / 1000) * i.heliumPrice },
          { label: "Oxygen", litres: v.oxygenL, cost: (v.oxygenL / 1000) * i.oxygenPrice },
          { label: "Top-up", litres: v.topUpL, cost: (v.topUpL / 1000) * i.topUpPrice },
        ]
      : null;
    const total = parts ? parts.reduce((sum, p) => sum + p.cost, 0) : null;
    const largest = parts ? parts.reduce((best, p) => (p.cost > best.cost ? p : best)) : null;
    let verdict: Verdict;
    if (!parts || total === null || !largest) verdict = { status: "warning", text: "The cylinder must start below the target pressure." };
    else if (!(total > 0)) verdict = { status: "neutral", text: "Nothing to add at these prices." };
    else
      verdict = {
        status: "neutral",
        text: `${mixText(i.targetO2, i.targetHe)} to ${plain(i.targetBar)} bar in a ${plain(i.cylinderSizeL)} L cylinder. ${largest.label} is ${fx((largest.cost / total) * 100)} % of the cost.`,
      };
    return {
      primary: fig("Fill cost", total === null ? null : money(total, i.currency), undefined, "neutral"),
      figures: (parts ?? [
        { label: "Helium", litres: NaN, cost: NaN },
        { label: "Oxygen", litres: NaN, cost: NaN },
        { label: "Top-up", litres: NaN, cost: NaN },
      ]).map((p) => fig(p.label, isNum(p.cost) ? money(p.cost, i.currency) : null, undefined, "neutral", isNum(p.litres) ? { note: `${fx(p.litres)} L` } : {})),
      verdict,
    };
  },
};

/** The RMV a diver adopts: the measured figure to the nearest 0.5 L/min. */
export const adoptableRmv = (rmv: number) => Math.round(rmv * 2) / 2;

const rmv: ToolDef<"rmv"> = {
  mixes: () => [],
  run: (call, { inputs: i, shared }) =>
    call("tools_rmv_from_dive", {
      input: {
        cylinderSizeL: i.cylinderSizeL,
        cylinderCount: i.cylinderCount,
        startPressureBar: i.startBar,
        endPressureBar: i.endBar,
        durationMin: i.durationMin,
        avgDepthM: i.avgDepthM,
        ...site(shared),
      },
    }),
  readout(answer, { inputs: i }) {
    const a = answer;
    return {
      primary: fig("RMV", fx(a.rmvLPerMin, 1), "L/min", "neutral"),
      figures: [
        fig("SAC", fx(a.sacBarPerMin, 2), "bar/min", "neutral", { note: "For this cylinder" }),
        fig("Gas breathed", fx(a.gasUsedL), "L"),
        fig("Ambient", fx(a.avgAmbientBar, 2), "bar", "neutral", { note: `At ${plain(i.avgDepthM)} m average` }),
      ],
      verdict: isNum(a.gasUsedL)
        ? ok(`You breathed ${fx(a.gasUsedL)} L of gas in ${plain(i.durationMin)} minutes at ${plain(i.avgDepthM)} m.`)
        : null,
      adoptRmv: isNum(a.rmvLPerMin) ? adoptableRmv(a.rmvLPerMin) : undefined,
    };
  },
};

const segment = (depthM: number, durationMin: number) => ({ startTimeMin: 0, depthM, durationMin });

const gasNeeded: ToolDef<"gas-needed"> = {
  mixes: () => [],
  run: (call, { inputs: i, shared }) =>
    call("consumption_calculate", { segments: [segment(i.depthM, i.durationMin)], tank: tank(shared), config: consumptionConfig(shared) }),
  readout(answer, { shared }) {
    const a = answer;
    const fill = shared.fillPressureBar;
    const short = isNum(a.deficitL);
    const figures = [fig("Pressure used", ceilWholeText(a.pressureConsumedBar), "bar")];
    if (short) figures.push(fig("Short by", ceilWholeText(a.deficitL), "L", "error", { note: `${ceilWholeText(a.deficitBar)} bar` }));
    else
      figures.push(
        fig("Left", floorWhole(a.remainingBar), "bar"),
        fig("Left", isNum(a.remainingFraction) ? floorWhole(a.remainingFraction * 100) : null, "%"),
      );
    return {
      primary: fig("Gas needed", ceilWholeText(a.volumeConsumedL), "L", short ? "error" : "ok", {
        scale: scale(a.pressureConsumedBar, fill, [fullMark(fill)]),
      }),
      figures,
      verdict: short
        ? {
            status: "error",
            text: `Not enough gas: this dive needs ${ceilWholeText(a.deficitL)} L (${ceilWholeText(a.deficitBar)} bar) more than the cylinder holds at ${plain(fill)} bar.`,
          }
        : ok(`Leaves ${floorWhole(a.remainingBar)} bar. Check that covers your ascent and reserve with Minimum gas.`),
    };
  },
};

/** The share kept in reserve: one third exactly for "thirds", else the custom percent. */
export const reserveFraction = (i: ToolInputs["turn-pressure"]) => (i.rule === "thirds" ? 1 / 3 : i.customReservePercent / 100);

const turnPressure: ToolDef<"turn-pressure"> = {
  mixes: () => [],
  run: (call, { inputs: i, shared }) =>
    call("consumption_turn_pressure", {
      outboundSegments: [segment(i.depthM, i.outboundMin)],
      tank: tank(shared),
      config: consumptionConfig(shared),
      reserveFraction: reserveFraction(i),
    }),
  readout(answer, { inputs: i, shared }) {
    const a = answer;
    const turn = ceilWholeText(a.turnPressureBar);
    const byGas = a.limitedBy === "gas";
    return {
      primary: fig("Turn at", turn, "bar", "ok", {
        scale: scale(a.turnPressureBar, shared.fillPressureBar, isNum(a.reserveBar) ? [{ at: a.reserveBar, kind: "limit", label: `${ceilWholeText(a.reserveBar)} reserve` }] : []),
      }),
      figures: [
        fig("Leg would use", ceilWholeText(a.gasToSwitchBar), "bar", byGas ? "warning" : "neutral", { note: `${plain(i.outboundMin)} min at ${plain(i.depthM)} m` }),
        fig("Allowed out", floorWhole(a.outboundAllowanceBar), "bar", "neutral", { note: "Leaves an equal return" }),
        fig("Reserve", ceilWholeText(a.reserveBar), "bar"),
      ],
      verdict: byGas
        ? {
            status: "warning",
            text: `Turn at ${turn} bar. A ${plain(i.outboundMin)}-minute leg would use ${ceilWholeText(a.gasToSwitchBar)} bar, more than the ${floorWhole(a.outboundAllowanceBar)} bar allowed out, so the gauge reaches the turn first.`,
          }
        : ok(`Turn at ${plain(i.outboundMin)} minutes. Your gauge should read about ${turn} bar; if it reads less, turn then.`),
    };
  },
};

const minimumGas: ToolDef<"minimum-gas"> = {
  mixes: () => [],
  run: (call, { inputs: i, shared }) =>
    call("tools_minimum_gas", {
      input: {
        depthM: i.depthM,
        targetDepthM: i.targetDepthM,
        rmvLPerMin: shared.rmvLPerMin,
        stressFactor: i.stressFactor,
        divers: i.divers,
        problemSolvingMin: i.problemSolvingMin,
        ascentRateMPerMin: i.ascentRateMPerMin,
        stopMin: i.stopMin,
        cylinderSizeL: shared.cylinderSizeL,
        cylinderCount: shared.cylinderCount,
        ...site(shared),
      },
    }),
  readout(answer, { inputs: i, shared }) {
    const a = answer;
    const fill = shared.fillPressureBar;
    const over = isNum(a.pressureBar) && a.pressureBar > fill;
    const keep = ceilWholeText(a.pressureBar);
    const who = i.divers === 2 ? "you and a buddy out of gas" : "the team";
    const target = i.targetDepthM === 0 ? "the surface" : `${plain(i.targetDepthM)} m`;
    return {
      primary: fig("Keep at least", keep, "bar", over ? "error" : "ok", { scale: scale(a.pressureBar, fill, [fullMark(fill)]) }),
      figures: [
        fig("Gas for the ascent", ceilWholeText(a.volumeL), "L"),
        fig("Ascent", fx(a.ascentTimeMin, 1), "min", "neutral", { note: `At ${plain(i.ascentRateMPerMin)} m/min` }),
        fig("Average ambient", fx(a.avgAscentAmbientBar, 2), "bar"),
      ],
      verdict: over
        ? { status: "error", text: `A shared ascent from ${plain(i.depthM)} m needs more than a full cylinder. Carry more gas or plan shallower.` }
        : keep === null
          ? null
          : ok(`Start the ascent by ${keep} bar, so ${who} can reach ${target}.`),
    };
  },
};


/** The ppO₂ of the oxygen tools: typed, or that of the mix (no helium) at the depth. */
async function exposure(call: Caller, i: ToolInputs["oxygen"] | ToolInputs["oxygen-time"], shared: SharedInputs, durationMin: number) {
  let ppo2Bar = i.ppo2Bar;
  if (i.source === "mix") {
    const mix = await call("analyze_gas", { input: { mix: gas(i.o2, 0), depthM: i.depthM, maxPpo2: 1.6, ...site(shared) } });
    ppo2Bar = mix.ppo2;
  }
  const answer = await call("tools_oxygen_exposure", { input: { ppo2Bar, durationMin } });
  return { ...answer, ppo2Bar };
}

const worse = (a: string, b: string) => (a === "error" || b === "error" ? "error" : a === "warning" || b === "warning" ? "warning" : "ok");

const oxygen: ToolDef<"oxygen"> = {
  mixes: () => [],
  run: (call, { inputs: i, shared }) => exposure(call, i, shared, i.durationMin),
  readout(answer, { inputs: i }) {
    const a = answer;
    const status = worse(a.cnsStatus, a.otuStatus);
    const ppo2 = fx(a.ppo2Bar, 2);
    let verdict: Verdict;
    if (status === "error") verdict = { status, text: "Over the oxygen limit. Shorten the exposure or lower the ppO₂." };
    else if (status === "warning") verdict = { status, text: "Past the advisory. Allow a long surface interval before the next dive." };
    else if (a.singleExposureLimitMin === null) verdict = ok("Below 0.5 bar ppO₂, oxygen exposure does not accumulate.");
    else verdict = ok(`${plain(i.durationMin)} minutes at ${ppo2} bar is within both the CNS and OTU limits.`);
    return {
      primary: fig("CNS", fx(a.cnsPercent), "%", st(a.cnsStatus), {
        scale: scale(a.cnsPercent, a.cnsLimitPercent * 1.2, [
          { at: a.cnsAdvisoryPercent, kind: "advisory", label: `${plain(a.cnsAdvisoryPercent)} %` },
          { at: a.cnsLimitPercent, kind: "limit", label: `${plain(a.cnsLimitPercent)} %` },
        ]),
      }),
      figures: [
        fig("OTU", fx(a.otu), undefined, st(a.otuStatus), {
          note: `Daily limit ${plain(a.otuLimit)}`,
          scale: scale(a.otu, a.otuLimit * 1.2, [
            { at: a.otuAdvisory, kind: "advisory", label: plain(a.otuAdvisory) },
            { at: a.otuLimit, kind: "limit", label: plain(a.otuLimit) },
          ]),
        }),
        fig("NOAA limit", a.singleExposureLimitMin === null ? "None" : oxygenLimitMinutes(a.singleExposureLimitMin), a.singleExposureLimitMin === null ? undefined : "min", "neutral", {
          note: "Single exposure at this ppO₂",
        }),
        fig("ppO₂", ppo2, "bar"),
      ],
      verdict,
    };
  },
};

const oxygenTime: ToolDef<"oxygen-time"> = {
  mixes: () => [],
  run: (call, { inputs: i, shared }) => exposure(call, i, shared, 0),
  readout(answer) {
    const a = answer;
    const limit = a.singleExposureLimitMin;
    return {
      primary: fig("Single-exposure limit", limit === null ? "No limit" : oxygenLimitMinutes(limit), limit === null ? undefined : "min", "neutral"),
      figures: [
        fig(`${plain(a.otuLimit)} OTU in`, a.otuLimitMin === null ? "Never" : floorWhole(a.otuLimitMin), a.otuLimitMin === null ? undefined : "min", "neutral", {
          note: "The single-day limit",
        }),
        fig("ppO₂", fx(a.ppo2Bar, 2), "bar"),
      ],
      verdict: {
        status: "neutral",
        text:
          limit === null
            ? "Below 0.5 bar ppO₂ there is no oxygen time limit."
            : `At ${fx(a.ppo2Bar, 2)} bar, one exposure reaches 100 % CNS after ${oxygenLimitMinutes(limit)} minutes.`,
      },
    };
  },
};

const diluent: ToolDef<"diluent"> = {
  mixes: (i) => [{ o2: i.o2, he: i.he }],
  run: (call, { inputs: i, shared }) =>
    call("tools_diluent_check", { input: { gas: gas(i.o2, i.he), depthM: i.depthM, setpointBar: i.setpointBar, ...site(shared) } }),
  readout(answer, { inputs: i }) {
    const a = answer;
    const flush = st(a.flushStatus);
    let verdict: Verdict;
    if (a.hypoxicAtSurface)
      verdict = {
        status: "error",
        text: `${mixText(i.o2, i.he)} is hypoxic on the surface: never breathe it open circuit shallower than ${fx(a.minBreathableDepthM, 1)} m.`,
      };
    else {
      const warned = warningsVerdict(a.warnings);
      verdict = warned
        ? { ...warned, status: flush === "error" ? "error" : warned.status }
        : { status: flush, text: `A flush at ${plain(i.depthM)} m gives ${fx(a.flushPpo2Bar, 2)} bar ppO₂.` };
    }
    return {
      primary: fig("Diluent flush ppO₂", fx(a.flushPpo2Bar, 2), "bar", flush, {
        scale: scale(a.flushPpo2Bar, 2, [
          { at: i.setpointBar, kind: "advisory", label: `${plain(i.setpointBar)} setpoint` },
          { at: a.flushLimitBar, kind: "limit", label: `${plain(a.flushLimitBar)} limit` },
        ]),
      }),
      figures: [
        fig("On the surface", fx(a.surfacePpo2Bar, 2), "bar", a.hypoxicAtSurface ? "error" : "neutral", a.hypoxicAtSurface ? { note: "Hypoxic" } : {}),
        fig("Breathable from", fx(a.minBreathableDepthM, 1), "m"),
        fig(`Flush reaches ${plain(a.flushLimitBar)} at`, a.flushLimitDepthM === null ? "Never" : floorWhole(a.flushLimitDepthM), a.flushLimitDepthM === null ? undefined : "m"),
        fig("END", fx(a.endM), "m", "neutral", { note: "O₂ counted as narcotic" }),
        fig("Density", fx(a.densityGl, 2), "g/L"),
      ],
      verdict,
    };
  },
};

export const TOOL_DEFS: { [K in ToolId]: ToolDef<K> } = {
  mix: mixAtDepth,
  "mix-limits": mixLimits,
  "best-mix": bestMix,
  "gas-switch": gasSwitch,
  ndl,
  "surface-interval": surfaceInterval,
  blend,
  "fill-cost": fillCost,
  rmv,
  "gas-needed": gasNeeded,
  "turn-pressure": turnPressure,
  "minimum-gas": minimumGas,
  oxygen,
  "oxygen-time": oxygenTime,
  diluent,
};

/** How each tool works it out, shown under its readout. */
export const METHODS: Record<ToolId, string> = {
  mix: "EAD counts nitrogen as the only narcotic gas; END also counts oxygen, the more conservative convention. Every limit shown comes from the same checks the planner applies to a plan.",
  "mix-limits":
    "Each depth is where the mix reaches your limit, rounded down (the MOD to the whole metre, as everywhere in the app); the shallowest breathable depth rounds up. END counts oxygen as narcotic.",
  "best-mix":
    "Oxygen is set by your ppO₂ limit at the target depth. Helium is added until both the EAD and the density targets are met, whichever needs more.",
  "gas-switch":
    "Checks follow the planner's isobaric counterdiffusion rules: nitrogen may rise and helium may fall only so far at one switch, and the EAD should not jump.",
  ndl: "Worked out by the planner itself: the longest whole-minute bottom time after which a direct ascent at the planner's rates needs no mandatory stop. A safety stop is not counted as decompression.",
  "surface-interval":
    "The planner carries the last dive's tissue loading through the interval, then works out the next dive's no-deco limit. CNS washes out with a 90-minute half-time; OTU is counted for the whole day.",
  blend: "Ideal-gas partial pressures, filled in the usual order: oxygen, then helium, then top-up with air. Mixes above 40 % oxygen need oxygen-clean equipment.",
  "fill-cost":
    "Gas volumes come from the partial-pressure fill for this cylinder; cost is each volume at your price per 1,000 L. Shops that price per fill or per bar need their price converted.",
  rmv: "RMV is the gas you breathe per minute, brought back to surface pressure, so it holds at any depth. Measure a steady stretch of a dive (not the descent or a busy ascent) for a figure you can plan with.",
  "gas-needed":
    "Gas breathed at one constant depth for the whole time. The descent, ascent, stops and reserve are not included; plan a full dive in the planner.",
  "turn-pressure":
    "The turn keeps gas for an equal return plus the reserve: the outbound leg may use at most half of what is left after the reserve. With thirds that is a third of the start pressure. The turn figure rounds up.",
  "minimum-gas":
    "Rock bottom: time to sort the problem at depth, the ascent and the stop, breathed by every diver on this gas at a stressed rate. Figures round up.",
  oxygen:
    "CNS follows the NOAA single-exposure table; OTU uses the UPTD formula. Both are for one exposure at a constant ppO₂; the planner tracks a whole dive and the surface interval.",
  "oxygen-time":
    "Limits are the NOAA single-exposure times at a constant ppO₂. Earlier exposure the same day shortens them; the planner accounts for it.",
  diluent:
    "A flush fills the loop with diluent, so its ppO₂ is the diluent's own at that depth. The checks use the same limits the planner applies to a diluent.",
};
