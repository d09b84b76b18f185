// The gas editor: a dialog of steps for a new gas or an edited one.

import type { PlannerGasMix } from "@quorvane/contract";
import { useMemo, useState } from "react";
import { callEngine } from "../../kit/platform/engine";
import { Modal } from "../../kit/ui/modal";
import { OXYGEN_LOOP_PPO2_BAR } from "@quorvane/contract";
import { SelectField, Segmented } from "../../kit/form/controls";
import { circuitBlocks, mergeBlockFindings, type AnalysisEnvironment } from "./gas-analysis";
import { CircuitBlock, Findings, shownBlocks } from "./GasCard";
import {
  circuitsOfRole,
  cylinderSummary,
  draftOfGas,
  gasEditorSteps,
  gasFromDraft,
  isAlwaysActive,
  isOxygenRole,
  mixError,
  mixName,
  mixNamePlaceholder,
  mountChoices,
  newGasDraft,
  normalisedRole,
  PPO2_LIMIT_RULE,
  roleAfterMix,
  roleChoices,
  withMix,
  withMount,
  withRole,
  type GasDraft,
  type GasPlanContext,
} from "./gas-model";
import { NumberField } from "../../kit/form/NumberField";
import { useGasAnalyses } from "./use-gas-analyses";
import { useFieldValidity } from "./validity";

const OXYGEN_FIXED = `ppO₂ ${OXYGEN_LOOP_PPO2_BAR.toFixed(2)} bar, fixed for oxygen`;
const ANALYSIS_UNREACHABLE = "Unable to reach gas analysis. Showing last known values";

export interface GasEditorProps {
  ctx: GasPlanContext;
  env: AnalysisEnvironment;
  /** The gas to edit, or null for a new one. */
  gas: PlannerGasMix | null;
  onSave: (gas: Omit<PlannerGasMix, "id">) => void;
  onClose: () => void;
}

export function GasEditor({ ctx, env, gas, onSave, onClose }: GasEditorProps) {
  const initial = useMemo(() => (gas ? draftOfGas(gas, ctx) : newGasDraft(ctx)), []);
  const [draft, setDraft] = useState<GasDraft>(initial);
  const [stepIndex, setStepIndex] = useState(0);
  const validity = useFieldValidity();
  const role = normalisedRole(ctx.ccr, draft.mount, draft.role);
  const steps = gasEditorSteps(role);
  const index = Math.min(stepIndex, steps.length - 1);
  const step = steps[index]!;
  const modeName = gas ? "Edit gas" : "New gas";
  const saveLabel = gas ? "Save" : "Add gas";
  const stepValid = validity.allValid && (step !== "Gas Mix" || mixError(draft.o2, draft.he) === null);
  const changed = JSON.stringify(draft) !== JSON.stringify(initial);
  const set = (patch: Partial<GasDraft>) => setDraft((d) => ({ ...d, ...patch }));

  const forward = () => {
    if (!stepValid) return;
    if (step === "Gas Mix") setDraft((d) => roleAfterMix(d, ctx));
    setStepIndex(index + 1);
  };
  const save = () => {
    if (!stepValid) return;
    const finished = step === "Gas Mix" ? roleAfterMix(draft, ctx) : draft;
    onSave(gasFromDraft(finished, ctx.ccr));
  };

  const first = index === 0;
  const last = index === steps.length - 1;
  const footer = (
    <>
      {first ? (
        <button type="button" onClick={onClose}>
          Cancel
        </button>
      ) : (
        <button type="button" onClick={() => setStepIndex(index - 1)}>
          ← {steps[index - 1]}
        </button>
      )}
      {!last ? (
        <button type="button" disabled={!stepValid} onClick={forward}>
          {first ? `${steps[1]} →` : "Next →"}
        </button>
      ) : null}
      {first || last ? (
        <button type="button" className="primary-button" disabled={!stepValid} onClick={save}>
          {saveLabel}
        </button>
      ) : null}
    </>
  );

  return (
    <Modal
      open
      onClose={onClose}
      title={step}
      subtitle={`${modeName} · Step ${index + 1} of ${steps.length}`}
      unsavedMessage={changed ? "Discard this gas?" : null}
      className="gas-editor"
      footer={footer}
    >
      {step === "Gas Mix" ? <MixStep draft={draft} set={set} setDraft={setDraft} env={env} track={validity.track} /> : null}
      {step === "Cylinder & Role" ? <CylinderStep draft={draft} setDraft={setDraft} ctx={ctx} track={validity.track} /> : null}
      {step === "CCR Gas Limits" ? <LimitStep circuit="loop" draft={draft} set={set} ctx={ctx} env={env} track={validity.track} /> : null}
      {step === "OC Gas Limits" ? <LimitStep circuit="oc" draft={draft} set={set} ctx={ctx} env={env} track={validity.track} /> : null}
      {step === "Name & Colour" ? <NameStep draft={draft} set={set} /> : null}
      {step === "Confirm" ? <ConfirmStep draft={draft} ccr={ctx.ccr} /> : null}
    </Modal>
  );
}

type Track = (key: string) => (valid: boolean) => void;

function MixPreview({ o2, he }: { o2: number; he: number }) {
  return (
    <p className="mix-preview">
      <strong>{mixName(o2, he)}</strong> <span>O₂ {o2}%</span> <span>He {he}%</span> <span>N₂ {100 - o2 - he}%</span>
    </p>
  );
}

function MixStep({
  draft,
  set,
  setDraft,
  env,
  track,
}: {
  draft: GasDraft;
  set: (p: Partial<GasDraft>) => void;
  setDraft: (f: (d: GasDraft) => GasDraft) => void;
  env: AnalysisEnvironment;
  track: Track;
}) {
  const [mode, setMode] = useState<"manual" | "calculator">("manual");
  const [busy, setBusy] = useState(false);
  const oxygen = isOxygenRole(draft.role);
  const oc = circuitsOfRole(draft.role).oc;
  const limit = oxygen ? OXYGEN_LOOP_PPO2_BAR : oc ? draft.ocPpo2 : draft.loopPpo2;
  const error = mixError(draft.o2, draft.he);

  const calculate = async () => {
    setBusy(true);
    try {
      const best = await callEngine("compute_optimal_mix", {
        input: {
          targetDepthM: draft.targetDepthM,
          maxPpo2: limit,
          maxEadM: 30,
          maxDensityGl: 5.2,
          waterType: env.waterType,
          altitudeM: env.altitudeM,
        },
      });
      setDraft((d) => withMix(d, Math.round(best.o2Percent), Math.round(best.hePercent)));
    } catch (err) {
      // A failed calculation changes nothing.
      console.error("[GasMixWizard] computeOptimalMix failed:", err);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="gas-editor-step">
      <Segmented
        label="Mode"
        value={mode}
        onChange={setMode}
        options={[
          { value: "manual", label: "Manual" },
          { value: "calculator", label: "Calculator" },
        ]}
      />
      {mode === "manual" ? (
        <div className="form-field-row">
          <NumberField
            label="Oxygen"
            unit="%"
            value={draft.o2}
            onCommit={(v) => v !== null && setDraft((d) => withMix(d, v, d.he))}
            integer
            min={0}
            max={100}
            rangeText="Enter 0–100 %"
            onValidity={track("o2")}
          />
          <NumberField
            label="Helium"
            unit="%"
            value={draft.he}
            onCommit={(v) => v !== null && setDraft((d) => withMix(d, d.o2, v))}
            integer
            min={0}
            max={100}
            rangeText="Enter 0–100 %"
            onValidity={track("he")}
          />
        </div>
      ) : (
        <>
          <div className="form-field-row">
            <NumberField
              label="Target Depth"
              unit="m"
              value={draft.targetDepthM}
              onCommit={(v) => v !== null && set({ targetDepthM: v })}
              min={0}
              idleDefault={0}
              onValidity={track("target")}
            />
            <NumberField
              label="Max ppO₂"
              unit="bar"
              value={limit}
              onCommit={(v) => v !== null && set(oc ? { ocPpo2: v } : { loopPpo2: v })}
              {...PPO2_LIMIT_RULE}
              disabled={oxygen}
              title={oxygen ? OXYGEN_FIXED : undefined}
              onValidity={track("calc-limit")}
            />
          </div>
          <button type="button" disabled={busy} onClick={() => void calculate()}>
            Calculate best mix
          </button>
        </>
      )}
      {error ? (
        <p className="form-message--error" role="alert">
          {error}
        </p>
      ) : null}
      <MixPreview o2={draft.o2} he={draft.he} />
    </div>
  );
}

function CylinderStep({
  draft,
  setDraft,
  ctx,
  track,
}: {
  draft: GasDraft;
  setDraft: (f: (d: GasDraft) => GasDraft) => void;
  ctx: GasPlanContext;
  track: Track;
}) {
  const set = (patch: Partial<GasDraft>) => setDraft((d) => ({ ...d, ...patch }));
  const roles = roleChoices(ctx.ccr, draft.mount);
  const role = normalisedRole(ctx.ccr, draft.mount, draft.role);
  const cylinders = { sizeL: draft.sizeL, count: Math.max(1, Math.round(draft.quantity)), workingPressureBar: draft.workingPressureBar };
  const dropped = draft.mount === "drop" && draft.dropDepthM !== null ? ` · dropped at ${draft.dropDepthM} m` : "";
  return (
    <div className="gas-editor-step">
      <div className="form-field-row">
        <NumberField label="Tank Size" unit="L" value={draft.sizeL} onCommit={(v) => v !== null && set({ sizeL: v })} min={0} idleDefault={0} onValidity={track("size")} />
        <NumberField label="Quantity" value={draft.quantity} onCommit={(v) => v !== null && set({ quantity: v })} min={0} idleDefault={0} onValidity={track("quantity")} />
        <NumberField
          label="Working Pressure"
          unit="bar"
          value={draft.workingPressureBar}
          onCommit={(v) => v !== null && set({ workingPressureBar: v })}
          min={0}
          idleDefault={0}
          onValidity={track("pressure")}
        />
      </div>
      <SelectField
        label="Cylinder Configuration"
        value={draft.mount}
        options={mountChoices(ctx, draft)}
        onChange={(mount) => setDraft((d) => withMount(d, mount, ctx.ccr))}
      />
      {roles.length > 1 ? (
        <SelectField label="Gas Role" value={role} options={roles} onChange={(r) => setDraft((d) => withRole(d, r))} />
      ) : (
        <div className="form-field">
          <span className="form-label">Gas Role</span>
          <span className="form-static">{roles[0]!.label}</span>
        </div>
      )}
      {draft.mount === "drop" ? (
        <NumberField
          label="Drop Depth"
          unit="m"
          value={draft.dropDepthM}
          onCommit={(v) => set({ dropDepthM: v })}
          min={0}
          clearable
          placeholder="Depth at which tank is released"
          onValidity={track("drop")}
        />
      ) : null}
      <p className="saved-as">
        <span className="form-label">Saved as</span> {cylinderSummary(cylinders)} · {role}
        {dropped}
      </p>
    </div>
  );
}

function LimitStep({
  circuit,
  draft,
  set,
  ctx,
  env,
  track,
}: {
  circuit: "oc" | "loop";
  draft: GasDraft;
  set: (p: Partial<GasDraft>) => void;
  ctx: GasPlanContext;
  env: AnalysisEnvironment;
  track: Track;
}) {
  const role = normalisedRole(ctx.ccr, draft.mount, draft.role);
  const oxygen = isOxygenRole(role);
  const preview = useMemo(() => ({ ...gasFromDraft(draft, ctx.ccr), id: -1 }), [draft, ctx.ccr]);
  const specs = circuitBlocks(preview, ctx.deepestM).filter((s) => s.circuit === circuit);
  const analyses = useGasAnalyses(oxygen ? [] : [preview], ctx.deepestM, env)[-1];
  if (oxygen && circuit === "loop") {
    return (
      <div className="gas-editor-step">
        <p>
          The unit's oxygen supply feeds the loop through the solenoid. It is never breathed from the cylinder, so it has no diluent ppO₂
          to set.
        </p>
        <p className="results-muted">{OXYGEN_FIXED}</p>
      </div>
    );
  }
  const blocks = shownBlocks(specs, analyses?.blocks ?? null);
  const always = isAlwaysActive({ useType: role, mount: draft.mount });
  const limitKey = circuit === "oc" ? "ocPpo2" : "loopPpo2";
  const switchKey = circuit === "oc" ? "ocSwitchDepthM" : "loopSwitchDepthM";
  return (
    <div className="gas-editor-step">
      <NumberField
        label="ppO₂ Limit"
        unit="bar"
        value={draft[limitKey]}
        onCommit={(v) => v !== null && set({ [limitKey]: v })}
        {...PPO2_LIMIT_RULE}
        onValidity={track(`${circuit}-limit`)}
        hint={
          circuit === "oc"
            ? "Highest ppO₂ you accept for this gas on open circuit. It sets the gas's MOD."
            : "Highest diluent ppO₂ you accept for this gas on the loop."
        }
      />
      {!always ? (
        <NumberField
          label={circuit === "oc" ? "Switch Depth · Optional" : "Diluent Switch Depth · Optional"}
          unit="m"
          value={draft[switchKey]}
          onCommit={(v) => set({ [switchKey]: v })}
          min={0}
          clearable
          placeholder="Leave empty to use ppO₂ limit depth"
          onValidity={track(`${circuit}-switch`)}
        />
      ) : null}
      {blocks.map((b) => (
        <CircuitBlock key={b.spec.circuit} block={b} />
      ))}
      {analyses?.failed ? <p className="form-message--warning">{ANALYSIS_UNREACHABLE}</p> : null}
      <Findings merged={mergeBlockFindings(blocks)} />
    </div>
  );
}

function NameStep({ draft, set }: { draft: GasDraft; set: (p: Partial<GasDraft>) => void }) {
  return (
    <div className="gas-editor-step">
      <div className="form-field">
        <label htmlFor="gas-name">Mix Name</label>
        <input
          id="gas-name"
          type="text"
          autoComplete="off"
          maxLength={60}
          placeholder={mixNamePlaceholder(draft.o2, draft.he)}
          value={draft.name}
          onChange={(e) => set({ name: e.target.value })}
        />
      </div>
      <div className="form-field">
        <label htmlFor="gas-color">Graph Color</label>
        <input id="gas-color" type="color" value={draft.color} onChange={(e) => set({ color: e.target.value })} />
      </div>
    </div>
  );
}

function ConfirmStep({ draft, ccr }: { draft: GasDraft; ccr: boolean }) {
  const gas = gasFromDraft(draft, ccr);
  return (
    <div className="gas-editor-step">
      <p className="form-message--ok">Gas configuration is valid and ready to add</p>
      <dl className="gas-confirm">
        <div>
          <dt>Name</dt>
          <dd>{gas.name}</dd>
        </div>
        <div>
          <dt>Mix</dt>
          <dd>
            O₂ {gas.o2}% · He {gas.he}% · N₂ {100 - gas.o2 - gas.he}%
          </dd>
        </div>
        <div>
          <dt>Cylinder</dt>
          <dd>{cylinderSummary(gas.cylinders!)}</dd>
        </div>
        <div>
          <dt>Role</dt>
          <dd>{gas.useType}</dd>
        </div>
      </dl>
    </div>
  );
}
