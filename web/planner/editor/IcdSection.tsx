// "ICD Safety": the isobaric counter-diffusion checks of gas switches. They
// matter only for helium mixes, so without one the section only says so.

import type { PlannerSettings } from "@quorvane/contract";
import { BUILT_IN_SETTINGS } from "@quorvane/contract";
import { Card, OnOff, ReadOnlyList, Segmented } from "../../kit/form/controls";
import { NumberField } from "../../kit/form/NumberField";
import { planActions, type SectionProps } from "./section-props";

type Icd = NonNullable<PlannerSettings["icdConfig"]>;
type CheckKey = "checkN2FractionIncrease" | "checkHeFractionDecrease" | "checkPpn2Increase" | "checkPpheDecrease" | "checkEadConsistency";
type LimitKey = "maxN2FractionIncrease" | "maxHeFractionDecrease" | "maxPpn2Increase" | "maxPpheDecrease" | "eadToleranceM";

export const ICD_NO_HELIUM =
  "Isobaric counter-diffusion applies to helium mixes. ICD checks activate when a gas in this plan carries helium. Add a trimix or heliox mix to configure them.";
const LIMIT_OFF = "Turn the check on to set its limit";

const CHECKS: { card: string; check: CheckKey; label: string; limit: LimitKey; limitLabel: string }[] = [
  { card: "Composition", check: "checkN2FractionIncrease", label: "N₂ Fraction Increase", limit: "maxN2FractionIncrease", limitLabel: "Max N₂ Increase (% pts)" },
  { card: "Composition", check: "checkHeFractionDecrease", label: "He Fraction Decrease", limit: "maxHeFractionDecrease", limitLabel: "Max He Decrease (% pts)" },
  { card: "Partial Pressure", check: "checkPpn2Increase", label: "ppN₂ Increase", limit: "maxPpn2Increase", limitLabel: "Max ppN₂ Increase (bar)" },
  { card: "Partial Pressure", check: "checkPpheDecrease", label: "ppHe Decrease", limit: "maxPpheDecrease", limitLabel: "Max ppHe Decrease (bar)" },
  { card: "Switch Conditions", check: "checkEadConsistency", label: "EAD Consistency", limit: "eadToleranceM", limitLabel: "EAD Tolerance (m)" },
];

function CheckRow({ icd, row, set }: { icd: Icd; row: (typeof CHECKS)[number]; set: (patch: Partial<Icd>) => void }) {
  const on = icd[row.check] === true;
  return (
    <div className="form-field-row icd-check">
      <OnOff label={row.label} value={on} onChange={(v) => set({ [row.check]: v })} />
      <NumberField
        label={row.limitLabel}
        value={icd[row.limit] as number}
        onCommit={(v) => v !== null && set({ [row.limit]: v })}
        disabled={!on}
        title={on ? undefined : LIMIT_OFF}
      />
    </div>
  );
}

export function IcdSection({ plan, owner, readOnlyNote }: SectionProps) {
  const icd: Icd = plan.config.icdConfig ?? BUILT_IN_SETTINGS.icdConfig;
  if (!plan.gasMixes.some((g) => g.he > 0)) {
    return (
      <Card title="ICD Safety">
        <p className="form-caption">{ICD_NO_HELIUM}</p>
      </Card>
    );
  }
  if (!owner) {
    const rows: [string, string][] = [
      ["Minimum Dive Depth (m)", String(icd.minDepthM)],
      ...CHECKS.map((c): [string, string] => [c.label, icd[c.check] ? `On · ${icd[c.limit]}` : "Off"]),
      ["Switch at Ceiling", icd.checkCeilingSwitch ? "Block" : "Allow"],
    ];
    return (
      <Card title="ICD Safety">
        <ReadOnlyList note={readOnlyNote} rows={rows} />
      </Card>
    );
  }
  const set = (patch: Partial<Icd>) => planActions().updateConfig({ icdConfig: { ...icd, ...patch } });
  const rowsOf = (card: string) => CHECKS.filter((c) => c.card === card).map((c) => <CheckRow key={c.check} icd={icd} row={c} set={set} />);
  return (
    <>
      <Card title="When Checks Apply">
        <NumberField
          label="Minimum Dive Depth (m)"
          value={icd.minDepthM}
          onCommit={(v) => v !== null && set({ minDepthM: v })}
          min={0}
          max={200}
          step={1}
          hint="0 checks every dive"
        />
      </Card>
      <Card title="Composition">{rowsOf("Composition")}</Card>
      <Card title="Partial Pressure">{rowsOf("Partial Pressure")}</Card>
      <Card title="Switch Conditions">
        <Segmented
          label="Switch at Ceiling"
          value={icd.checkCeilingSwitch}
          onChange={(v) => set({ checkCeilingSwitch: v })}
          options={[
            { value: true, label: "Block" },
            { value: false, label: "Allow" },
          ]}
        />
        {rowsOf("Switch Conditions")}
      </Card>
    </>
  );
}
