// The blending calculator a planner gas card opens: the conditions (what is
// in the cylinder, the gas to fill, an optional decant supply), then the fill
// one step at a time, then the final mix and what the sources hold after it.

import { useState } from "react";
import { Modal } from "../kit/ui/modal";
import { OnOff } from "../kit/form/controls";
import { NumberField } from "../kit/form/NumberField";
import { fixed } from "../kit/ui/figures";
import {
  addedGas,
  blendArgs,
  blendMixName,
  initialConditions,
  MAX_SOURCES,
  readiness,
  supplyName,
  SUPPLY_GASES,
  type BlendConditions,
  type BlendPlan,
  type BlendStep,
  type SupplyGas,
} from "./blend-calculator";
import { engineCaller, useDebouncedRun } from "./run-tool";

export const BLEND_DELAY_MS = 280;

const whole = (x: number) => fixed(x, 0);

export interface BlendingCalculatorProps {
  gas: { name: string; o2: number; he: number; workingPressureBar?: number | null };
  onClose: () => void;
}

type Outcome = { plan: BlendPlan | null; error: string | null };

function Conditions({ c, set, gasName }: { c: BlendConditions; set: (patch: Partial<BlendConditions>) => void; gasName: string }) {
  const setSource = (gas: SupplyGas, index: number, patch: Partial<{ sizeL: number; pressureBar: number }>) =>
    set({ sources: { ...c.sources, [gas]: c.sources[gas].map((s, i) => (i === index ? { ...s, ...patch } : s)) } });
  return (
    <>
      <fieldset className="tool-group">
        <legend>Current Gas in Tank</legend>
        <div className="tool-group-fields">
          <NumberField label="O₂ %" value={c.currentO2} min={0} max={100} integer onCommit={(v) => v !== null && set({ currentO2: v })} />
          <NumberField label="He %" value={c.currentHe} min={0} max={100} integer onCommit={(v) => v !== null && set({ currentHe: v })} />
          <div className="form-field">
            <span className="form-label">N₂ % (auto)</span>
            <output>{100 - c.currentO2 - c.currentHe}</output>
          </div>
          <NumberField label="Current Pressure (bar)" value={c.currentBar} min={0} integer onCommit={(v) => v !== null && set({ currentBar: v })} />
        </div>
      </fieldset>
      <fieldset className="tool-group">
        <legend>Target Gas Mix: {gasName}</legend>
        <div className="tool-group-fields">
          <p className="blend-target">
            O₂ {c.targetO2}% · He {c.targetHe}% · N₂ {100 - c.targetO2 - c.targetHe}%
          </p>
          <NumberField label="Target Pressure" unit="bar" value={c.targetBar} min={1} integer onCommit={(v) => v !== null && set({ targetBar: v })} />
        </div>
      </fieldset>
      <fieldset className="tool-group">
        <legend>Decant Supply</legend>
        <OnOff label="Decant Supply" value={c.decant} onChange={(decant) => set({ decant })} />
        {c.decant ? (
          <>
            <NumberField label="Target Cylinder Size (L)" value={c.targetSizeL} min={0.1} onCommit={(v) => v !== null && set({ targetSizeL: v })} />
            {SUPPLY_GASES.map(({ key, label }) => (
              <div key={key} className="blend-supply" aria-label={label} role="group">
                <h4>{label}</h4>
                {c.sources[key].length === 0 ? <p className="tool-group-hint">Unlimited bank (no sources configured)</p> : null}
                {c.sources[key].map((s, i) => (
                  <div key={i} className="tool-group-fields">
                    <NumberField label="Size (L)" value={s.sizeL} min={0} onCommit={(v) => v !== null && setSource(key, i, { sizeL: v })} />
                    <NumberField label="Pressure (bar)" value={s.pressureBar} min={0} onCommit={(v) => v !== null && setSource(key, i, { pressureBar: v })} />
                    <button type="button" onClick={() => set({ sources: { ...c.sources, [key]: c.sources[key].filter((_, j) => j !== i) } })}>
                      Remove
                    </button>
                  </div>
                ))}
                {c.sources[key].length < MAX_SOURCES ? (
                  <button type="button" onClick={() => set({ sources: { ...c.sources, [key]: [...c.sources[key], { sizeL: 50, pressureBar: 200 }] } })}>
                    + Add Cylinder
                  </button>
                ) : null}
              </div>
            ))}
          </>
        ) : null}
      </fieldset>
    </>
  );
}

function StepView({ step, index, count, start }: { step: BlendStep; index: number; count: number; start: { o2: number; he: number; bar: number } }) {
  const d = step.decant;
  return (
    <div className="blend-step">
      <p className="blend-step-count">
        Step {index + 1} of {count}
      </p>
      <progress max={count} value={index + 1} />
      <h3>
        <span className="blend-step-number">{step.number}</span> {step.action}
      </h3>
      <p className="blend-step-amount">{whole(step.amountBar)} bar</p>
      <dl className="blend-mixes">
        <div>
          <dt>Starting Mix</dt>
          <dd>
            {blendMixName(start.o2, start.he)} @ {whole(start.bar)} bar
          </dd>
        </div>
        <div>
          <dt>After Adding {addedGas(step.action)}</dt>
          <dd>
            {blendMixName(step.afterO2Percent, step.afterHePercent)} @ {whole(step.afterPressureBar)} bar
          </dd>
        </div>
      </dl>
      <p className="blend-instruction">→ {step.instruction}</p>
      {d ? (
        <ul className="blend-decant">
          {d.stages.map((s) => (
            <li key={s.sourceIndex}>
              Source {s.sourceIndex + 1} · {fixed(s.sourceSizeL, 1).replace(/\.0$/, "")} L <span>+{whole(s.transferredBar)} bar</span>{" "}
              <span>{whole(s.transferredVolumeL)} L moved</span> <span>left {whole(s.sourceAfterBar)} bar</span>
            </li>
          ))}
          {!d.achievable ? (
            <li className="blend-short">
              Short {whole(d.shortfallBar)} bar. Reaches {whole(d.achievedPressureBar)} bar by decanting
            </li>
          ) : null}
        </ul>
      ) : null}
    </div>
  );
}

function FinalView({ plan }: { plan: BlendPlan }) {
  const left = plan.supplyReport?.remaining ?? [];
  return (
    <div className="blend-final">
      <h3>Final Result</h3>
      <p className="blend-final-mix">{blendMixName(plan.finalO2Percent, plan.finalHePercent)}</p>
      <p>
        {whole(plan.finalO2Percent)}% O₂, {whole(plan.finalHePercent)}% He, {whole(plan.finalN2Percent)}% N₂ @ {whole(plan.finalPressureBar)} bar
      </p>
      {left.length > 0 ? (
        <>
          <h4>Source Cylinders After Fill</h4>
          <ul>
            {left.map((s) => (
              <li key={`${s.gas}-${s.sourceIndex}`}>
                {supplyName(s.gas)} · {fixed(s.sizeL, 1).replace(/\.0$/, "")} L — {whole(s.remainingPressureBar)} bar left, {whole(s.deliveredVolumeL)} L delivered
              </li>
            ))}
          </ul>
        </>
      ) : null}
      <p className="blend-note">Always follow proper gas blending safety procedures and verify final mix with analyzer</p>
    </div>
  );
}

export function BlendingCalculator({ gas, onClose }: BlendingCalculatorProps) {
  const [c, setC] = useState(() => initialConditions(gas));
  const [outcome, setOutcome] = useState<Outcome>({ plan: null, error: null });
  // -1: the conditions; 0..n-1: a step; n: the final result.
  const [page, setPage] = useState(-1);
  const set = (patch: Partial<BlendConditions>) => setC((prev) => ({ ...prev, ...patch }));
  const args = blendArgs(c);
  useDebouncedRun(
    JSON.stringify(args),
    BLEND_DELAY_MS,
    async (): Promise<Outcome> => {
      try {
        return { plan: await engineCaller("calculate_gas_blend", args), error: null };
      } catch (err) {
        return { plan: null, error: err instanceof Error ? err.message : String(err) };
      }
    },
    setOutcome,
  );
  const plan = outcome.plan;
  const ready = readiness(c, plan, outcome.error);
  const steps = plan?.steps ?? [];
  const report = c.decant ? plan?.supplyReport : undefined;

  let body;
  let footer;
  if (page < 0 || !plan || !ready.ready) {
    body = (
      <>
        <h3 className="blend-page-title">Current &amp; Target Conditions</h3>
        <Conditions c={c} set={set} gasName={gas.name} />
        {report ? (
          <div className={`blend-supply-report${report.achievable ? "" : " is-warn"}`}>
            <p>{report.achievable ? "Fill achievable from configured sources" : "Fill not achievable from configured sources"}</p>
            {report.warnings.map((w) => (
              <p key={w.message}>{w.message}</p>
            ))}
          </div>
        ) : null}
        <p className={`blend-readiness${ready.ready ? " is-ready" : " is-error"}`} role="status">
          {ready.text}
        </p>
      </>
    );
    footer = (
      <button type="button" className="primary-button" disabled={!ready.ready} onClick={() => setPage(0)}>
        Next →
      </button>
    );
  } else if (page < steps.length) {
    const prev = steps[page - 1];
    const start = prev ? { o2: prev.afterO2Percent, he: prev.afterHePercent, bar: prev.afterPressureBar } : { o2: c.currentO2, he: c.currentHe, bar: c.currentBar };
    body = <StepView step={steps[page]} index={page} count={steps.length} start={start} />;
    footer = (
      <>
        <button type="button" onClick={() => setPage(page - 1)}>
          {"← "}
          {page === 0 ? "Conditions" : "Previous step"}
        </button>
        <button type="button" className="primary-button" onClick={() => setPage(page + 1)}>
          Next →
        </button>
      </>
    );
  } else {
    body = <FinalView plan={plan} />;
    footer = (
      <>
        <button type="button" onClick={() => setPage(steps.length - 1)}>
          ← Previous Step
        </button>
        <button type="button" className="primary-button" onClick={onClose}>
          Finish
        </button>
      </>
    );
  }
  return (
    <Modal open onClose={onClose} title={`Gas Blending Calculator · ${gas.name}`} className="blend-calculator" footer={footer}>
      {body}
    </Modal>
  );
}
