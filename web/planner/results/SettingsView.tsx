import { isNum, setting, typedDepth } from "../../kit/ui/figures";
import type { PlanView } from "./plan-shape";
import { settingsGroups, type SettingsGroup } from "./settings-groups";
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
        {plan.levels.length === 0 ? (
          <p className="results-empty">No levels defined yet</p>
        ) : (
          <table className="results-table">
            <thead>
              <tr>
                <th scope="col">Depth</th>
                <th scope="col">Bottom Time</th>
                <th scope="col">Label</th>
              </tr>
            </thead>
            <tbody>
              {plan.levels.map((l, i) => (
                <tr key={l.id ?? i}>
                  <td>{typedDepth(l.depth)}</td>
                  <td>{isNum(l.bottomTime) ? `${setting(l.bottomTime)} min` : "-"}</td>
                  <td>{l.label || "-"}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>
      <section className="results-card">
        <h3>Gas Mixes</h3>
        <table className="results-table">
          <thead>
            <tr>
              {["Name", "O₂%", "He%", "Use", "Switch Depth", "Cylinders", "Working Pressure"].map((h) => (
                <th key={h} scope="col">
                  {h}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {plan.gasMixes.map((g, i) => {
              const c = g.cylinders;
              const cylinders = c && isNum(c.sizeL) ? `${isNum(c.count) && c.count > 1 ? `${c.count}× ` : ""}${setting(c.sizeL)} L` : "-";
              return (
                <tr key={g.id ?? i}>
                  <td>{g.name || "-"}</td>
                  <td>{setting(g.o2)}</td>
                  <td>{setting(g.he)}</td>
                  <td>{g.useType || "-"}</td>
                  <td>{typedDepth(g.switchDepth)}</td>
                  <td>{cylinders}</td>
                  <td>{c && isNum(c.workingPressureBar) ? `${setting(c.workingPressureBar)} bar` : "-"}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </section>
      <section className="results-card">
        <h3>All Parameters</h3>
        <SettingsGroups groups={settingsGroups(plan.config, plan.gasMixes, gfSolverOutput)} />
      </section>
    </div>
  );
}
