import { useState } from "react";
import type { FocusedPlan } from "../../kit/results/focus";
import { FullscreenSheet, NoScheduleCard } from "./parts";
import {
  readSchedulePreset,
  SCHEDULE_PRESETS,
  scheduleTable,
  writeSchedulePreset,
  type ScheduleTable as Table,
  type SchedulePreset,
} from "../../kit/results/schedule";

export function ScheduleTable({ table, preset }: { table: Table; preset: SchedulePreset }) {
  return (
    <div className={`schedule-scroll schedule-scroll--${preset}`} data-scroll-keep="">
      <table className={`schedule-table schedule-table--${preset}`}>
        <thead>
          <tr>
            {table.columns.map((c) => (
              <th key={c.key} scope="col">
                {c.label}
                {c.unit ? <span className="schedule-unit"> ({c.unit})</span> : null}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {table.rows.map((row, i) => (
            <tr key={i} className={`schedule-row schedule-row--${row.phase.switchKind ? "switch" : row.phase.type}`}>
              {table.columns.map((c) => {
                const flag = row.flags[c.key];
                const value = row.cells[c.key] ?? "-";
                return (
                  <td key={c.key} className={flag ? `flag flag--${flag.level}` : undefined} title={flag?.message}>
                    {flag ? <span aria-hidden="true">{flag.level === "error" ? "▲" : "△"} </span> : null}
                    {value}
                    {flag ? <span className="visually-hidden"> ({flag.message})</span> : null}
                    {c.key === "waypoint" && row.turn ? (
                      <span className="turn-tag" title="Below turn pressure">
                        TURN
                      </span>
                    ) : null}
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function ScheduleView({ focused, gases }: { focused: FocusedPlan; gases: readonly { o2: number; he: number; name?: string | null }[] }) {
  const [preset, setPreset] = useState<SchedulePreset>(readSchedulePreset);
  const [fullscreen, setFullscreen] = useState(false);
  const choose = (p: SchedulePreset) => {
    setPreset(p);
    writeSchedulePreset(p);
  };
  const { steps, summary, warnings, scenario } = focused;
  const table = scheduleTable(preset, { steps, summary, warnings, gases });

  let body;
  if (summary?.unresolvable) body = <NoScheduleCard unresolvable={summary.unresolvable} />;
  else if (scenario && steps.length === 0) body = <p className="results-empty">{scenario.label} has no step-by-step schedule to draw.</p>;
  else if (steps.length === 0) body = <p className="results-empty">Run the dive plan to see the schedule.</p>;
  else body = <ScheduleTable table={table} preset={preset} />;

  return (
    <div className="schedule-view">
      <div className="segmented" role="radiogroup" aria-label="Schedule view">
        {SCHEDULE_PRESETS.map((p) => (
          <button key={p.id} type="button" role="radio" aria-checked={preset === p.id} onClick={() => choose(p.id)}>
            {p.label}
          </button>
        ))}
      </div>
      <section className="results-card">
        <header className="results-card-head">
          <h3>Dive Schedule</h3>
          <button type="button" onClick={() => setFullscreen(true)}>
            Fullscreen
          </button>
        </header>
        {body}
      </section>
      {fullscreen ? (
        <FullscreenSheet title="Dive Schedule" onClose={() => setFullscreen(false)}>
          {body}
        </FullscreenSheet>
      ) : null}
    </div>
  );
}
