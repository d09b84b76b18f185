// "Environment": the water the dive is in and the altitude of its surface.

import type { PlannerSettings } from "@quorvane/contract";
import { BUILT_IN_SETTINGS } from "@quorvane/contract";
import { Card, ReadOnlyList, Segmented } from "../../kit/form/controls";
import { NumberField } from "../../kit/form/NumberField";
import { planActions, type SectionProps } from "./section-props";

type Water = NonNullable<PlannerSettings["waterType"]>;

const WATER: { value: Water; label: string }[] = [
  { value: "salt", label: "Salt water" },
  { value: "fresh", label: "Fresh water" },
];

export function EnvironmentSection({ plan, owner, readOnlyNote }: SectionProps) {
  const stored = plan.config.waterType ?? BUILT_IN_SETTINGS.waterType;
  const altitude = plan.config.altitude ?? BUILT_IN_SETTINGS.altitude;
  if (!owner) {
    return (
      <Card title="Environment">
        <ReadOnlyList
          note={readOnlyNote}
          rows={[
            ["Water Type", WATER.find((w) => w.value === stored)?.label ?? stored],
            ["Altitude (m)", String(altitude)],
          ]}
        />
      </Card>
    );
  }
  return (
    <Card title="Environment">
      <Segmented
        label="Water Type"
        value={stored}
        options={WATER}
        onChange={(waterType) => planActions().updateConfig({ waterType })}
      />
      <NumberField
        label="Altitude (m)"
        value={altitude}
        onCommit={(v) => v !== null && planActions().updateConfig({ altitude: v })}
        min={0}
      />
    </Card>
  );
}
