// "Contingency": the overrun rows the planner also plans (more time, more depth).

import type { PlannerSettings } from "@quorvane/contract";
import { defaultOverrunConfig } from "@quorvane/contract";
import { Card, OnOff } from "../../kit/form/controls";
import { MAX_OVERRUN_ROWS, NEW_OVERRUN_ROW, OVERRUN_LIMIT_NOTE } from "./editor-model";
import { NumberField } from "../../kit/form/NumberField";
import { planActions, type SectionProps } from "./section-props";

type Overrun = NonNullable<PlannerSettings["overrunConfig"]>;

export function ContingencySection({ plan }: SectionProps) {
  const overrun: Overrun = plan.config.overrunConfig ?? defaultOverrunConfig();
  const set = (next: Overrun) => planActions().updateConfig({ overrunConfig: next });
  const setRow = (index: number, patch: Partial<Overrun["rows"][number]>) =>
    set({ ...overrun, rows: overrun.rows.map((r, i) => (i === index ? { ...r, ...patch } : r)) });
  const full = overrun.rows.length >= MAX_OVERRUN_ROWS;
  return (
    <Card title="Contingency">
      <OnOff label="Contingency" value={overrun.enabled} onChange={(enabled) => set({ ...overrun, enabled })} />
      {overrun.enabled ? (
        <>
          <div className="overrun-rows">
            {overrun.rows.map((row, i) => (
              <div className="form-field-row overrun-row" key={i}>
                <NumberField
                  label="+ min over"
                  value={row.extraTimeMin}
                  onCommit={(v) => v !== null && setRow(i, { extraTimeMin: v })}
                  min={0}
                  step={1}
                />
                <NumberField
                  label="+ m over"
                  value={row.extraDepthM}
                  onCommit={(v) => v !== null && setRow(i, { extraDepthM: v })}
                  min={0}
                  step={1}
                />
                <button
                  type="button"
                  aria-label={`Remove overrun ${i + 1}`}
                  onClick={() => set({ ...overrun, rows: overrun.rows.filter((_, j) => j !== i) })}
                >
                  Remove
                </button>
              </div>
            ))}
          </div>
          <button
            type="button"
            disabled={full}
            title={full ? OVERRUN_LIMIT_NOTE : undefined}
            onClick={() => set({ ...overrun, rows: [...overrun.rows, { ...NEW_OVERRUN_ROW }] })}
          >
            Add overrun
          </button>
          {full ? <p className="form-caption">{OVERRUN_LIMIT_NOTE}</p> : null}
        </>
      ) : null}
    </Card>
  );
}
