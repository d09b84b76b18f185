// "CCR": the rebreather's setpoints, loop volume and loop events, the gas
// the buoyancy devices take, the diluent reserve and the scrubber. Only
// rebreather plans show it; every member may edit it.

import type { PlannerSettings } from "@quorvane/contract";
import { BUILT_IN_SETTINGS } from "@quorvane/contract";
import { Card, Segmented } from "../../kit/form/controls";
import { NumberField } from "../../kit/form/NumberField";
import { planActions, type SectionProps } from "./section-props";

type CustomSetpoint = NonNullable<PlannerSettings["ccrCustomSetpoints"]>[number];

/** The row "Add custom setpoint" appends. */
export const NEW_CUSTOM_SETPOINT: CustomSetpoint = { depthM: 20, ppo2Bar: 1.3 };

const SETPOINT = { min: 0.2, max: 1.6, step: 0.05 } as const;

const FED_FROM = [
  { value: true, label: "Diluent" },
  { value: false, label: "Separate" },
];

const update = (patch: Partial<PlannerSettings>) => planActions().updateConfig(patch);

export function CcrSection({ plan }: SectionProps) {
  const c = plan.config;
  const b = BUILT_IN_SETTINGS;
  const custom = c.ccrCustomSetpoints ?? [];
  const setCustom = (rows: CustomSetpoint[]) => update({ ccrCustomSetpoints: rows });
  const setRow = (index: number, patch: Partial<CustomSetpoint>) =>
    setCustom(custom.map((r, i) => (i === index ? { ...r, ...patch } : r)));
  const drysuit = c.ccrDrysuit ?? b.ccrDrysuit;
  // A field that may not be emptied keeps its value when it is.
  const set =
    <K extends keyof PlannerSettings>(key: K) =>
    (v: number | null) => {
      if (v !== null) update({ [key]: v } as Partial<PlannerSettings>);
    };

  return (
    <>
      <Card title="Setpoint Settings">
        <div className="form-field-row">
          <NumberField label="Descent Setpoint (bar)" value={c.ccrDescentSetpoint ?? b.ccrDescentSetpoint} onCommit={set("ccrDescentSetpoint")} {...SETPOINT} />
          <NumberField label="Working Setpoint (bar)" value={c.ccrWorkingSetpoint ?? b.ccrWorkingSetpoint} onCommit={set("ccrWorkingSetpoint")} {...SETPOINT} />
          <NumberField label="Decompression Setpoint (bar)" value={c.ccrDecoSetpoint ?? b.ccrDecoSetpoint} onCommit={set("ccrDecoSetpoint")} {...SETPOINT} />
        </div>
        <h4>Custom Depth Setpoints</h4>
        <div className="custom-setpoints">
          {custom.map((row, i) => (
            <div className="form-field-row custom-setpoint" key={i}>
              <NumberField label="Depth (m)" value={row.depthM} onCommit={(v) => v !== null && setRow(i, { depthM: v })} min={1} max={350} />
              <NumberField label="Setpoint (bar)" value={row.ppo2Bar} onCommit={(v) => v !== null && setRow(i, { ppo2Bar: v })} {...SETPOINT} />
              <button type="button" aria-label={`Remove custom setpoint ${i + 1}`} onClick={() => setCustom(custom.filter((_, j) => j !== i))}>
                Remove
              </button>
            </div>
          ))}
        </div>
        <button type="button" onClick={() => setCustom([...custom, { ...NEW_CUSTOM_SETPOINT }])}>
          Add custom setpoint
        </button>
      </Card>
      <Card title="Loop Volume">
        <NumberField
          label="Loop volume (L)"
          value={c.ccrLoopVolumeL ?? b.ccrLoopVolumeL}
          onCommit={set("ccrLoopVolumeL")}
          min={2}
          max={12}
          step={0.5}
          rangeText="Loop volume must be between 2 and 12 L"
        />
      </Card>
      <Card title="Loop Events">
        <div className="form-field-row">
          <NumberField label="Mask clears" value={c.ccrMaskClearCount ?? b.ccrMaskClearCount} onCommit={set("ccrMaskClearCount")} integer min={0} max={10} />
          <NumberField label="Diluent flushes" value={c.ccrDiluentFlushCount ?? b.ccrDiluentFlushCount} onCommit={set("ccrDiluentFlushCount")} integer min={0} max={10} />
        </div>
        <details className="fine-detail">
          <summary>Fine detail</summary>
          <div className="form-field-row">
            <NumberField label="Mask volume" unit="L" value={c.ccrMaskClearVolumeL ?? b.ccrMaskClearVolumeL} onCommit={set("ccrMaskClearVolumeL")} min={0.2} max={2} step={0.1} />
            <NumberField label="Loop volumes per flush" value={c.ccrFlushLoopVolumes ?? b.ccrFlushLoopVolumes} onCommit={set("ccrFlushLoopVolumes")} min={1} max={4} step={0.5} />
          </div>
        </details>
      </Card>
      <Card title="Buoyancy Gas">
        <div className="form-field-row">
          <NumberField label="Wing lift used" unit="L" value={c.ccrWingLiftL ?? b.ccrWingLiftL} onCommit={set("ccrWingLiftL")} min={0} max={20} step={0.5} />
          <Segmented label="Wing fed from" value={c.ccrWingFromDiluent ?? b.ccrWingFromDiluent} options={FED_FROM} onChange={(v) => update({ ccrWingFromDiluent: v })} />
        </div>
        <div className="form-field-row">
          <Segmented
            label="Drysuit"
            value={drysuit}
            options={[
              { value: true, label: "Yes" },
              { value: false, label: "No" },
            ]}
            onChange={(v) => update({ ccrDrysuit: v })}
          />
          {drysuit ? (
            <>
              <NumberField label="Drysuit gas used" unit="L" value={c.ccrSuitLiftL ?? b.ccrSuitLiftL} onCommit={set("ccrSuitLiftL")} min={0} max={15} step={0.5} />
              <Segmented label="Drysuit fed from" value={c.ccrSuitFromDiluent ?? b.ccrSuitFromDiluent} options={FED_FROM} onChange={(v) => update({ ccrSuitFromDiluent: v })} />
            </>
          ) : null}
        </div>
      </Card>
      <Card title="Diluent Reserve">
        <div className="form-field-row">
          <NumberField label="Extra buffer" unit="L" value={c.ccrDiluentBufferL ?? b.ccrDiluentBufferL} onCommit={set("ccrDiluentBufferL")} min={0} max={500} step={10} />
          <NumberField label="Reserve multiple" value={c.ccrGasReserveMultiple ?? b.ccrGasReserveMultiple} onCommit={set("ccrGasReserveMultiple")} min={1} max={5} step={0.5} />
        </div>
      </Card>
      <Card title="Scrubber">
        <NumberField
          label="Scrubber Duration"
          unit="min"
          value={c.scrubberDurationMin ?? null}
          onCommit={(v) => update({ scrubberDurationMin: v })}
          min={1}
          clearable
          hint="Leave empty to switch scrubber tracking off."
        />
      </Card>
    </>
  );
}
