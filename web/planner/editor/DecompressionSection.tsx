// "Decompression": the algorithm card and the stop settings.

import type { PlannerAlgorithm, PlannerSettings } from "@quorvane/contract";
import { useEffect, useRef, useState } from "react";
import { airBreakOnLoop, DECO_MODELS, decoModelOf, plannerAlgorithms } from "@quorvane/contract";
import { BUILT_IN_SETTINGS, computedSettings } from "@quorvane/contract";
import { usePlanStore } from "../../kit/plans/plan-store";
import { Card, OnOff, ReadOnlyList, Segmented, SelectField, type Option } from "../../kit/form/controls";
import { GF_PRESETS, gfPairMessages } from "./editor-model";
import { useHeldInputs, type HeldInput } from "../../kit/form/held-inputs";
import { NumberField } from "../../kit/form/NumberField";
import { planActions, type SectionProps } from "./section-props";

const update = (patch: Partial<PlannerSettings>) => planActions().updateConfig(patch);

const ALGORITHMS: Option<PlannerAlgorithm>[] = plannerAlgorithms
  .filter((a) => DECO_MODELS[a].selectable)
  .map((a) => ({ value: a, label: DECO_MODELS[a].labels.editor }));

export const PARAMETER_SETS: Option<string>[] = [
  { value: "VVal79", label: "VVal-79 (Air/N₂-O₂)" },
  { value: "XValHe9023", label: "XVal-He-9_023 (2.3% DCS)" },
  { value: "XValHe9040", label: "XVal-He-9_040 (4.0% DCS)" },
  { value: "XValHe9050", label: "XVal-He-9_050 (5.0% DCS)" },
  { value: "XValHe8023", label: "XVal-He-8_023 (2.3% DCS, 3-comp)" },
  { value: "XValHe8040", label: "XVal-He-8_040 (4.0% DCS, 3-comp)" },
  { value: "XValHe8050", label: "XVal-He-8_050 (5.0% DCS, 3-comp)" },
];

const MIN_STOP_TIMES: Option<number>[] = [
  { value: 10, label: "10 seconds" },
  { value: 30, label: "30 seconds" },
  { value: 60, label: "1 minute" },
];
const STOP_INCREMENTS: Option<number>[] = [1, 2, 3, 4, 5, 6].map((m) => ({ value: m, label: `${m} m` }));
const LAST_STOP_DEPTHS: Option<number>[] = Array.from({ length: 13 }, (_, i) => 3 + i * 0.5).map((m) => ({
  value: m,
  label: `${m.toFixed(1)} m`,
}));

const GF_PAIR = "GF Low/High";

/**
 * GF Low and GF High: a pair with low above high stays in the fields,
 * unstored, until it is mended; the plan keeps its pair, and the review
 * says that the typed one was not applied (the fields show it again when
 * the section is opened again).
 */
function GradientFactors({ low, high }: { low: number; high: number }) {
  const held = useHeldInputs(GF_PAIR);
  const [pair, setPair] = useState(() => heldPair(held.sink?.held(held.key)) ?? { low, high });
  // A pair applied from elsewhere (a preset, another device) replaces what the fields hold.
  const applied = useRef({ low, high });
  useEffect(() => {
    if (applied.current.low === low && applied.current.high === high) return;
    applied.current = { low, high };
    setPair({ low, high });
  }, [low, high]);
  const messages = gfPairMessages(pair.low, pair.high);
  useEffect(() => {
    held.sink?.report(
      held.key,
      messages ? { label: held.label, typed: `${pair.low}/${pair.high}`, text: `${pair.low}/${pair.high}`, message: messages.low, applied: `${low}/${high}` } : null,
    );
  }, [messages?.low, pair.low, pair.high, low, high, held.sink, held.key, held.label]);
  const commit = (next: { low: number; high: number }) => {
    setPair(next);
    if (!gfPairMessages(next.low, next.high)) update({ gfLow: next.low, gfHigh: next.high });
  };
  const preset = GF_PRESETS.find((p) => p.low === low && p.high === high);
  return (
    <>
      <div className="form-field">
        <span className="form-label">Presets</span>
        <div className="segmented" role="group" aria-label="Gradient factor presets">
          {GF_PRESETS.map((p) => (
            <button key={p.label} type="button" aria-pressed={p === preset} onClick={() => commit({ low: p.low, high: p.high })}>
              {p.label} · {p.low}/{p.high}
            </button>
          ))}
        </div>
        {!preset ? <span className="chip">Custom {low}/{high}</span> : null}
      </div>
      <div className="form-field-row">
        <NumberField
          label="GF Low"
          unit="%"
          value={pair.low}
          onCommit={(v) => v !== null && commit({ ...pair, low: v })}
          integer
          min={1}
          max={100}
          rangeText="Enter 1–100 %"
          error={messages?.low}
        />
        <NumberField
          label="GF High"
          unit="%"
          value={pair.high}
          onCommit={(v) => v !== null && commit({ ...pair, high: v })}
          integer
          min={1}
          max={100}
          rangeText="Enter 1–100 %"
          error={messages?.high}
        />
      </div>
    </>
  );
}

/** The pair a held entry recorded ("95/80"), or null. */
function heldPair(entry: HeldInput | null | undefined): { low: number; high: number } | null {
  const m = /^(\d+)\/(\d+)$/.exec(entry?.text ?? "");
  return m ? { low: Number(m[1]), high: Number(m[2]) } : null;
}

function AlgorithmCard({ config }: { config: PlannerSettings }) {
  const algorithm = config.algorithm ?? BUILT_IN_SETTINGS.algorithm;
  const model = decoModelOf(algorithm);
  const legacy = model && !model.selectable ? model.labels.editor : undefined;
  const thalmann = model?.editsParameterSet === true;
  const solver = usePlanStore((s) => s.gfSolverOutput);
  const fitted = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? `${Math.round(v * 100)} %` : "-");
  return (
    <Card title="Algorithm">
      {legacy ? (
        <div className="legacy-algorithm">
          <h4>
            Legacy Algorithm <span className="chip">{legacy}</span>
          </h4>
          <p className="form-caption">
            This model is no longer selectable for new plans. The plan still computes with it. Choosing a model below switches permanently.
          </p>
          <SelectField label="Switch Algorithm" value={null} placeholder="Switch to…" options={ALGORITHMS} onChange={(a) => update({ algorithm: a })} />
        </div>
      ) : (
        <SelectField label="Algorithm" value={algorithm} options={ALGORITHMS} onChange={(a) => update({ algorithm: a })} />
      )}
      {thalmann ? (
        <SelectField
          label="Parameter Set"
          value={config.thalmannVariant ?? BUILT_IN_SETTINGS.thalmannVariant}
          options={PARAMETER_SETS}
          onChange={(v) => update({ thalmannVariant: v })}
        />
      ) : (
        <GradientFactors low={config.gfLow ?? BUILT_IN_SETTINGS.gfLow} high={config.gfHigh ?? BUILT_IN_SETTINGS.gfHigh} />
      )}
      <Segmented
        label="First Stop"
        value={config.firstStopPolicy ?? BUILT_IN_SETTINGS.firstStopPolicy}
        onChange={(v) => update({ firstStopPolicy: v })}
        options={[
          { value: "committed", label: "Committed" },
          { value: "continuous", label: "Continuous" },
        ]}
      />
      {model?.planner === "GfSolver" && solver ? (
        <dl className="fitted-gf">
          <div>
            <dt>Fitted GF Low</dt>
            <dd>{fitted(solver.fittedGfLow)}</dd>
          </div>
          <div>
            <dt>Fitted GF High</dt>
            <dd>{fitted(solver.fittedGfHigh)}</dd>
          </div>
        </dl>
      ) : null}
    </Card>
  );
}

function StopSettings({ config, owner, readOnlyNote }: { config: PlannerSettings; owner: boolean; readOnlyNote: string }) {
  // The values the plan is computed with, also where the record lacks a key.
  const computed = computedSettings(config);
  const minStop = computed.minStopTimeSec;
  const increment = computed.stopIncrementM;
  const lastStop = computed.lastStopDepthM;
  const label = <T extends number>(options: Option<T>[], v: T) => options.find((o) => o.value === v)?.label ?? String(v);
  if (!owner) {
    return (
      <Card title="Stop Settings">
        <ReadOnlyList
          note={readOnlyNote}
          rows={[
            ["Min Stop Time", label(MIN_STOP_TIMES, minStop)],
            ["Stop Increment", label(STOP_INCREMENTS, increment)],
            ["Last Stop Depth", label(LAST_STOP_DEPTHS, lastStop)],
          ]}
        />
      </Card>
    );
  }
  return (
    <Card title="Stop Settings">
      <div className="form-field-row">
        <SelectField label="Min Stop Time" value={minStop} options={MIN_STOP_TIMES} onChange={(v) => update({ minStopTimeSec: v })} />
        <SelectField label="Stop Increment" value={increment} options={STOP_INCREMENTS} onChange={(v) => update({ stopIncrementM: v })} />
        <SelectField label="Last Stop Depth" value={lastStop} options={LAST_STOP_DEPTHS} onChange={(v) => update({ lastStopDepthM: v })} />
      </div>
    </Card>
  );
}

type AirBreaks = NonNullable<PlannerSettings["airBreaks"]>;

export const NO_BREAK_SETPOINT = "Set the setpoint the loop drops to during a break.";
export const NO_BREAK_GAS = "Choose the gas to breathe during breaks.";
export const NO_BREAK_TRIGGER = "Set a CNS or runtime trigger: with neither, breaks never start.";

function AirBreaksCard({ plan }: Pick<SectionProps, "plan">) {
  const config = plan.config;
  const breaks: AirBreaks = config.airBreaks ?? BUILT_IN_SETTINGS.airBreaks;
  const set = (patch: Partial<AirBreaks>) => update({ airBreaks: { ...breaks, ...patch } });
  const ccr = config.ccrMode === true;
  const onLoop = airBreakOnLoop(config);
  const gasOptions = plan.gasMixes.map((g, i) => ({ value: i, label: g.name }));
  return (
    <Card title="Air Breaks">
      <OnOff label="Air Breaks" value={breaks.enabled} onChange={(enabled) => set({ enabled })} />
      {breaks.enabled ? (
        <>
          <div className="form-field-row">
            <NumberField
              label="CNS Trigger"
              unit="%"
              value={breaks.cnsTriggerPercent}
              onCommit={(v) => set({ cnsTriggerPercent: v })}
              min={0}
              max={100}
              clearable
            />
            <NumberField
              label="Runtime Trigger"
              unit="min"
              value={breaks.runtimeTriggerMin}
              onCommit={(v) => set({ runtimeTriggerMin: v })}
              min={0}
              clearable
            />
          </div>
          <div className="form-field-row">
            <NumberField
              label="Deco Interval"
              unit="min"
              value={breaks.decoIntervalMin}
              onCommit={(v) => v !== null && set({ decoIntervalMin: v })}
              min={1}
            />
            <NumberField
              label="Break Duration"
              unit="min"
              value={breaks.breakDurationMin}
              onCommit={(v) => v !== null && set({ breakDurationMin: v })}
              min={1}
            />
          </div>
          {ccr ? (
            <Segmented
              label="Break on"
              value={onLoop ? "loop" : "oc"}
              onChange={(breakOn) => set({ breakOn })}
              options={[
                { value: "loop" as const, label: "On rebreather" },
                { value: "oc" as const, label: "Open circuit" },
              ]}
            />
          ) : null}
          {onLoop ? (
            <NumberField
              label="Break Setpoint"
              unit="bar"
              value={breaks.breakSetpointBar}
              onCommit={(v) => set({ breakSetpointBar: v })}
              min={0.2}
              max={1.6}
              step={0.05}
              clearable
            />
          ) : (
            <SelectField
              label="Break Gas"
              value={breaks.breakGasIndex ?? null}
              options={gasOptions}
              placeholder="Select break gas…"
              onChange={(breakGasIndex) => set({ breakGasIndex })}
            />
          )}
          {onLoop && breaks.breakSetpointBar == null ? <p className="form-caption">{NO_BREAK_SETPOINT}</p> : null}
          {!onLoop && breaks.breakGasIndex == null ? <p className="form-caption">{NO_BREAK_GAS}</p> : null}
          {breaks.cnsTriggerPercent == null && breaks.runtimeTriggerMin == null ? <p className="form-caption">{NO_BREAK_TRIGGER}</p> : null}
        </>
      ) : null}
    </Card>
  );
}

export function DecompressionSection({ plan, owner, readOnlyNote }: SectionProps) {
  return (
    <>
      <AlgorithmCard config={plan.config} />
      <StopSettings config={plan.config} owner={owner} readOnlyNote={readOnlyNote} />
      <AirBreaksCard plan={plan} />
    </>
  );
}
