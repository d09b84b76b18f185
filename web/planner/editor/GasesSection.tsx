// "Gases": a card per gas in display order, and the gas editor.

import type { PlannerGasMix } from "@quorvane/contract";
import { useState } from "react";
import { Card } from "../../kit/form/controls";
import { circuitBlocks, type AnalysisEnvironment } from "./gas-analysis";
import { GasCard } from "./GasCard";
import { HeldInputsContext } from "../../kit/form/held-inputs";
import { GasEditor } from "./GasEditor";
import { gasDisplayOrder } from "./gas-model";
import { planActions, type SectionProps } from "./section-props";
import { neverBreathedNote } from "../results/gas-consumption";
import { usePlanStore } from "../../kit/plans/plan-store";
import { cylinderSetOf } from "@quorvane/contract";
import type { GasAnalysisState } from "./use-gas-analyses";
import { slots } from "../../kit/ui/slots";

export interface GasesSectionProps extends SectionProps {
  deepestM: number | null;
  env: AnalysisEnvironment;
  analyses: Record<number, GasAnalysisState>;
}

export function GasesSection({ plan, deepestM, env, analyses }: GasesSectionProps) {
  const [editing, setEditing] = useState<{ gas: PlannerGasMix | null } | null>(null);
  const [blending, setBlending] = useState<PlannerGasMix | null>(null);
  const planWarnings = usePlanStore((s) => s.planWarnings);
  const ctx = { ccr: plan.config.ccrMode === true, gases: plan.gasMixes, deepestM };
  const save = (gas: Omit<PlannerGasMix, "id">) => {
    if (editing?.gas) planActions().updateGasMix(editing.gas.id, gas);
    else planActions().addGasMix(gas);
    setEditing(null);
  };
  return (
    <Card title="Gas Mixes">
      <div className="gas-cards-grid">
        {gasDisplayOrder(plan.gasMixes).map((gas) => (
          <GasCard
            key={gas.id}
            gas={gas}
            planNotes={[neverBreathedNote(gas, planWarnings)].filter((n): n is string => n !== null)}
            specs={circuitBlocks(gas, deepestM)}
            state={analyses[gas.id]}
            onEdit={() => setEditing({ gas })}
            onRemove={() => planActions().removeGasMix(gas.id)}
            onBlend={() => setBlending(gas)}
          />
        ))}
      </div>
      <button type="button" onClick={() => setEditing({ gas: null })}>
        Add gas mix
      </button>
      {blending ? (
        <slots.BlendingCalculator
          gas={{ name: blending.name, o2: blending.o2, he: blending.he, workingPressureBar: cylinderSetOf(blending).workingPressureBar }}
          onClose={() => setBlending(null)}
        />
      ) : null}
      {editing ? (
        // The gas editor applies nothing until it is saved, and it cannot be
        // saved while a field holds a value it refuses: its fields hold no
        // value back from the plan.
        <HeldInputsContext.Provider value={null}>
          <GasEditor ctx={ctx} env={env} gas={editing.gas} onSave={save} onClose={() => setEditing(null)} />
        </HeldInputsContext.Provider>
      ) : null}
    </Card>
  );
}
