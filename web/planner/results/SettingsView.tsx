import type { PlanView } from "./plan-shape";
import { GAS_MIX_COLUMNS, gasMixRows, LEVEL_COLUMNS, levelRows, settingsGroups, type SettingsGroup } from "./settings-groups";
import type { GfSolverOutput } from "../../kit/results/types";

/** The settings groups as lists; Finalize and the report show the same groups. */
export function SettingsGroups({ groups }: { groups: readonly SettingsGroup[] }) {
  return (
    <div className="settings-groups">
      {groups.map((g) => (
        <section key={g.title} className="settings-group">
          <h4>{g.title}</h4>
          <dl>
            {g.rows.map((r) => (
              <div key={r.label}>
                <dt>{r.label}</dt>
                <dd>{r.value}</dd>
              </div>
            ))}
          </dl>
        </section>
      ))}
    </div>
  );
}

export function SettingsView({ plan, gfSolverOutput }: { plan: PlanView; gfSolverOutput?: GfSolverOutput | null }) {
  return (
    <div className="settings-view">
      <section className="results-card">
        <h3>Dive Levels</h3>
        {plan.levels.length === 0 ? <p className="results-empty">No levels defined yet</p> : <RowsTable columns={LEVEL_COLUMNS} rows={levelRows(plan.levels)} />}
      </section>
      <section className="results-card">
        <h3>Gas Mixes</h3>
        <RowsTable columns={GAS_MIX_COLUMNS} rows={gasMixRows(plan.gasMixes)} />
      </section>
      <section className="results-card">
        <h3>All Parameters</h3>
        <SettingsGroups groups={settingsGroups(plan.config, plan.gasMixes, gfSolverOutput)} />
      </section>
    </div>
  );
}

function RowsTable({ columns, rows }: { columns: readonly string[]; rows: readonly string[][] }) {
  return (
    <table className="results-table">
      <thead>
        <tr>
          {columns.map((h) => (
            <th key={h} scope="col">
              {h}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((r, i) => (
          <tr key={i}>
            {r.map((t, k) => (
              <td key={k}>{t}</td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}
