// "Work Rates": breathing rates, the rebreather's bailout rates and
// metabolic oxygen, and the reserve rule of each cylinder role.

import type { PlannerSettings } from "@quorvane/contract";
import { computedSettings } from "@quorvane/contract";
import { Card, SelectField } from "../../kit/form/controls";
import { isOxygenRole } from "./gas-model";
import { NumberField } from "../../kit/form/NumberField";
import { planActions, type SectionProps } from "./section-props";

type Workload = NonNullable<PlannerSettings["ccrO2WorkingWorkload"]>;
type Reserve = NonNullable<PlannerSettings["gasReserve"]>;
type ReserveKey = "backGas" | "stageGas" | "decoGas" | "bailoutGas";
type ReserveRule = NonNullable<Reserve[ReserveKey]>;

export const WORKLOADS: { value: Workload; label: string; description: string }[] = [
  { value: "Rest", label: "Rest · 1 L/min", description: "At-rest, minimal finning." },
  { value: "Moderate", label: "Moderate · 2 L/min", description: "Normal swimming pace." },
  { value: "Effort", label: "Effort · 3 L/min", description: "Heavy swimming, current, task loading." },
  { value: "Extreme", label: "Extreme · 5 L/min", description: "Emergency exertion, worst case." },
];

const RESERVE_KINDS: { value: ReserveRule["kind"]; label: string }[] = [
  { value: "Thirds", label: "Thirds" },
  { value: "Halves", label: "Halves" },
  { value: "RockBottom", label: "Minimum gas" },
  { value: "FixedBar", label: "Fixed bar" },
  { value: "None", label: "None" },
];

const RESERVE_ROWS: { key: ReserveKey; label: string }[] = [
  { key: "backGas", label: "Back Gas" },
  { key: "stageGas", label: "Stage" },
  { key: "decoGas", label: "Deco" },
  { key: "bailoutGas", label: "Bailout" },
];

const update = (patch: Partial<PlannerSettings>) => planActions().updateConfig(patch);

function WorkloadField({ label, value, onChange }: { label: string; value: Workload; onChange: (w: Workload) => void }) {
  return (
    <div className="workload-field">
      <SelectField label={label} value={value} options={WORKLOADS} onChange={onChange} />
      <p className="form-field-hint">{WORKLOADS.find((w) => w.value === value)?.description}</p>
    </div>
  );
}

export function WorkRatesSection({ plan }: SectionProps) {
  // The values the plan is computed with, also where the record lacks a key.
  const c = computedSettings(plan.config);
  const ccr = c.ccrMode === true;
  const hasOxygen = plan.gasMixes.some((g) => isOxygenRole(g.useType));
  const bailoutRow = ccr || plan.gasMixes.some((g) => g.useType === "OC Bailout" || g.useType === "Diluent + Bailout");
  const reserve: Reserve = c.gasReserve ?? {};
  const setRule = (key: ReserveKey, rule: ReserveRule) => update({ gasReserve: { ...reserve, [key]: rule } });

  return (
    <>
      <Card title={ccr ? "Open-Circuit Breathing Rates" : "Breathing Rates"}>
        <div className="form-field-row">
          <NumberField
            label="Working SAC (L/min)"
            value={c.workingSacLPerMin}
            onCommit={(v) => v !== null && update({ workingSacLPerMin: v })}
            min={5}
            max={40}
            step={0.5}
          />
          <NumberField
            label="Deco SAC (L/min)"
            value={c.decoSacLPerMin}
            onCommit={(v) => v !== null && update({ decoSacLPerMin: v })}
            min={5}
            max={40}
            step={0.5}
          />
        </div>
      </Card>
      {ccr ? (
        <>
          <Card title="Bailout Breathing Rates">
            <div className="form-field-row">
              <NumberField
                label="Bailout Working SAC (L/min)"
                value={c.ccrBailoutWorkingSacLPerMin}
                onCommit={(v) => v !== null && update({ ccrBailoutWorkingSacLPerMin: v })}
                min={5}
                max={80}
                step={0.5}
              />
              <NumberField
                label="Bailout Deco SAC (L/min)"
                value={c.ccrBailoutDecoSacLPerMin}
                onCommit={(v) => v !== null && update({ ccrBailoutDecoSacLPerMin: v })}
                min={5}
                max={60}
                step={0.5}
              />
              <NumberField
                label="Settling Window (min)"
                value={c.ccrBailoutDecoDelayMin}
                onCommit={(v) => v !== null && update({ ccrBailoutDecoDelayMin: v })}
                min={0}
                max={30}
              />
            </div>
          </Card>
          <Card title="Metabolic Oxygen">
            <div className="form-field-row">
              <WorkloadField
                label="Bottom Workload"
                value={c.ccrO2WorkingWorkload}
                onChange={(w) => update({ ccrO2WorkingWorkload: w })}
              />
              <WorkloadField
                label="Decompression Workload"
                value={c.ccrO2DecoWorkload}
                onChange={(w) => update({ ccrO2DecoWorkload: w })}
              />
            </div>
            {!hasOxygen ? (
              <p className="form-caption">No oxygen cylinder among the gases: planning assumes 3 L at 200 bar.</p>
            ) : null}
          </Card>
        </>
      ) : null}
      <Card title="Reserve Rules">
        <div className="reserve-rows">
          {RESERVE_ROWS.filter((r) => r.key !== "bailoutGas" || bailoutRow).map(({ key, label }) => {
            const rule = reserve[key];
            const kind = rule?.kind ?? "Thirds";
            return (
              <div className="reserve-row" key={key}>
                <SelectField label={label} value={kind} options={RESERVE_KINDS} onChange={(k) => setRule(key, { kind: k })} />
                {kind === "RockBottom" ? (
                  <>
                    <NumberField
                      label="Stress SAC x"
                      value={rule?.stressSacMultiplier ?? null}
                      onCommit={(v) => setRule(key, { ...rule!, kind, stressSacMultiplier: v })}
                      min={1}
                      clearable
                      placeholder="1.5"
                    />
                    <NumberField
                      label="Team Divers"
                      value={rule?.teamDivers ?? null}
                      onCommit={(v) => setRule(key, { ...rule!, kind, teamDivers: v })}
                      integer
                      min={1}
                      clearable
                      placeholder="1"
                      hint="2 = the cylinder brings the whole buddy pair up"
                    />
                  </>
                ) : null}
                {kind === "FixedBar" ? (
                  <NumberField
                    label="Reserve (bar)"
                    value={rule?.fixedBar ?? null}
                    onCommit={(v) => setRule(key, { ...rule!, kind, fixedBar: v })}
                    min={0}
                    clearable
                  />
                ) : null}
              </div>
            );
          })}
        </div>
      </Card>
    </>
  );
}
