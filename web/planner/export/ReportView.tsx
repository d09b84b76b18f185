// The in-app plan report ("View report"): the report model as HTML in a
// full-screen dialog, printable in the light theme. Every text is rendered as
// text (plan names, notes and member names never become markup).

import { useEffect, useRef, type ReactNode } from "react";
import { metres, wholeMinutes } from "../../kit/ui/figures";
import { Modal } from "../../kit/ui/modal";
import { GasConsumptionView } from "../results/GasConsumptionView";
import { SettingsGroups } from "../results/SettingsView";
import type { Cell, Figure, ReportModel, ReportProfile, ReportViews, ReportWarning, ScenarioGroup, Table, TissueBar } from "./report-types";

const IN_APP_LABELS: Record<string, string> = { "OC ppO2": "OC ppO₂ Limit", "CCR ppO2": "CCR ppO₂ Limit", ppO2: "ppO₂", O2: "O₂" };

function CellView({ cell }: { cell: Cell }) {
  return (
    <>
      {cell.swatch ? <span className="report-swatch" style={{ background: cell.swatch }} aria-hidden="true" /> : null}
      {cell.pageRef !== undefined ? cell.text || "" : cell.text}
    </>
  );
}

export function ReportTable({ table, inApp = true }: { table: Table; inApp?: boolean }) {
  return (
    <div className="report-table-wrap">
      {table.title ? <h4>{table.title}</h4> : null}
      <table className="report-table">
        <thead>
          <tr>
            {table.columns.map((c, i) => (
              <th key={i} className={c.align === "right" ? "num" : undefined}>
                {inApp ? (IN_APP_LABELS[c.label] ?? c.label) : c.label}
                {c.unit ? <span className="report-unit"> ({c.unit})</span> : null}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {table.rows.map((r, i) => (
            <tr key={i} className={r.kind && r.kind !== "default" ? `report-row--${r.kind}` : undefined}>
              {r.cells.map((c, k) => (
                <td key={k} className={[table.columns[k]?.align === "right" ? "num" : "", c.tone ? `report-tone--${c.tone}` : ""].join(" ").trim() || undefined}>
                  <CellView cell={c} />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function Figures({ figures }: { figures: readonly Figure[] }) {
  return (
    <dl className="report-figures">
      {figures.map((f) => (
        <div key={f.label}>
          <dt>{f.label}</dt>
          <dd>{f.value}</dd>
        </div>
      ))}
    </dl>
  );
}

const TAGS: Record<ReportWarning["level"], string> = { critical: "Critical", advisory: "Advisory", note: "Note" };

function WarningList({ list }: { list: readonly ReportWarning[] }) {
  return (
    <ul className="report-warnings">
      {list.map((w, i) => (
        <li key={i} className={`report-warning--${w.level}`}>
          <strong>{TAGS[w.level]}</strong> {w.message}
        </li>
      ))}
    </ul>
  );
}

function Profile({ profile, colours }: { profile: ReportProfile; colours: Record<string, string> }) {
  const w = 600;
  const h = 220;
  const maxT = Math.max(1, profile.runtimeMin);
  const maxD = Math.max(1, profile.maxDepthM * 1.05);
  const X = (t: number) => (t / maxT) * w;
  const Y = (d: number) => (d / maxD) * h;
  const pts = profile.points;
  return (
    <svg className="report-profile" viewBox={`0 0 ${w} ${h}`} role="img" aria-label={`Dive profile, max depth ${metres(profile.maxDepthM)} m, runtime ${wholeMinutes(profile.runtimeMin)} min`}>
      {pts.slice(1).map((b, i) => {
        const a = pts[i]!;
        return <line key={i} x1={X(a.timeMin)} y1={Y(a.depthM)} x2={X(b.timeMin)} y2={Y(b.depthM)} stroke={colours[b.gas] ?? "#226f9b"} strokeWidth={2} />;
      })}
      <polyline points={profile.ceiling.map((c) => `${X(c.timeMin)},${Y(c.depthM)}`).join(" ")} fill="none" stroke="#b03b3b" strokeDasharray="4 3" />
    </svg>
  );
}

function Tissues({ bars, limit }: { bars: readonly TissueBar[]; limit: string }) {
  return (
    <div className="report-tissues">
      {bars.map((b) => (
        <div key={b.compartment} className="report-tissue">
          <span>
            C{b.compartment} · {Math.round(b.halfTimeMin * 10) / 10} min
          </span>
          <span className="report-tissue-bar" style={{ width: `${Math.min(100, b.saturationPercent / 1.2)}%` }} data-level={b.saturationPercent >= 100 ? "danger" : b.saturationPercent >= 70 ? "warn" : "ok"} />
          <span>{Math.round(b.saturationPercent)}%</span>
        </div>
      ))}
      <p className="report-muted">% of {limit}</p>
    </div>
  );
}

/** Reasons under a title: why this is no plan. */
function Reasons({ title, reasons }: { title: string; reasons: readonly string[] }) {
  return (
    <section className="report-reasons" role="note">
      <h3>{title}</h3>
      <ul>
        {reasons.map((r, i) => (
          <li key={i}>{r}</li>
        ))}
      </ul>
    </section>
  );
}

/** One plan's views as the review shows them: verdict, no-schedule card, figures, warnings, gas, slate. */
function Views({ views, withFigures = true }: { views: ReportViews; withFigures?: boolean }) {
  return (
    <>
      {views.verdict ? <p className={views.verdictDanger ? "report-tone--danger" : undefined}>{views.verdict}</p> : null}
      {views.verdictNote ? <p className="report-muted">{views.verdictNote}</p> : null}
      {views.noSchedule ? (
        <section>
          <h4>No schedule</h4>
          <p>{views.noSchedule.detail}</p>
          {views.noSchedule.heldAt ? <p className="report-muted">{views.noSchedule.heldAt}</p> : null}
        </section>
      ) : null}
      {withFigures ? <Figures figures={views.figures} /> : null}
      <h4>Warnings</h4>
      {views.warnings.length > 0 ? <WarningList list={views.warnings} /> : <p className="report-muted">No warnings. Dive plan looks good!</p>}
      <h4>Gas Consumption</h4>
      <GasConsumptionView view={views.gas.view} rates={[views.gas.rates]} />
      {views.slate ? (
        <>
          <h4>Dive Schedule</h4>
          <ReportTable table={views.slate} />
        </>
      ) : null}
    </>
  );
}

function Scenarios({ groups }: { groups: readonly ScenarioGroup[] }) {
  return (
    <>
      {groups.map((g) => (
        <section key={g.id} className="report-group">
          {g.heading ? <h3>{g.heading}</h3> : null}
          {g.pages.map((p) => (
            <article key={p.id} className="report-plan">
              <p className="report-eyebrow">
                {p.label} · {p.tts}
              </p>
              <h4>{p.views.choice}</h4>
              <p className="report-muted">
                {p.views.name}
                {p.views.tag ? ` ${p.views.tag}` : ""}
              </p>
              <Views views={p.views} />
            </article>
          ))}
        </section>
      ))}
    </>
  );
}

/** The report's body: cover, numbered sections and the footer. */
export function ReportBody({ model }: { model: ReportModel }) {
  const sections: { title: string; body: ReactNode }[] = [];
  const add = (title: string, body: ReactNode) => sections.push({ title, body });
  const v = model.views;
  if (model.profile) add("Dive Profile", <Profile profile={model.profile} colours={model.gasColors} />);
  if (model.schedule || v.noSchedule) {
    add(
      "Decompression Schedule",
      <>
        {v.noSchedule ? (
          <>
            <h4>No schedule</h4>
            <p>{v.noSchedule.detail}</p>
          </>
        ) : null}
        {model.schedule ? <ReportTable table={model.schedule} /> : null}
        {v.slate ? (
          <>
            <h4>Dive Slate</h4>
            <ReportTable table={v.slate} />
          </>
        ) : null}
      </>,
    );
  }
  if (model.profile || v.gas.view.sections.length > 0) add("Gas Consumption", <GasConsumptionView view={v.gas.view} rates={[v.gas.rates]} />);
  if (model.scenarios) add("Scenarios", <Scenarios groups={model.scenarios} />);
  add(
    "Parameters & Settings",
    <>
      {model.levels ? <ReportTable table={{ ...model.levels, title: "Dive Levels" }} /> : null}
      {model.gasMixes ? <ReportTable table={{ ...model.gasMixes, title: "Gas Mixes" }} /> : null}
      <SettingsGroups groups={model.settingsGroups} />
    </>,
  );
  if (model.hybrid || model.gfSolver) {
    add(
      "Models",
      <>
        {model.hybrid ? <Figures figures={model.hybrid} /> : null}
        {model.gfSolver ? <Figures figures={model.gfSolver} /> : null}
      </>,
    );
  }
  if (model.tissues && model.tissues.length > 0) {
    add(
      "Physiology",
      <>
        <h4>Tissue Saturation</h4>
        <Tissues bars={model.tissues} limit={model.tissueLimitLabel} />
      </>,
    );
  }
  if (model.warnings.length > 0) {
    add(
      "Warnings",
      <>
        {model.warnings.map((g) => (
          <section key={g.level}>
            <h4>
              {g.title} · {g.entries.length}
            </h4>
            <WarningList list={g.entries} />
          </section>
        ))}
      </>,
    );
  }
  return (
    <div className="report-body">
      <header className="report-cover">
        <p className="report-eyebrow">{model.designation}</p>
        <h1>{model.planName}</h1>
        <p>{model.metaLine}</p>
        {model.refusals.length > 0 ? <Reasons title={`${model.designation}: this plan cannot be finalized`} reasons={model.refusals} /> : null}
        <Figures figures={[...v.figures, { label: "Algorithm", value: model.algorithmLabel }]} />
        {v.verdict ? <p className={v.verdictDanger ? "report-tone--danger" : undefined}>{v.verdict}</p> : null}
        {model.notes ? <p className="report-notes">{model.notes}</p> : null}
        {model.team ? (
          <>
            <h3>{model.teamTitle}</h3>
            <ReportTable table={model.team} />
          </>
        ) : null}
      </header>
      {sections.map((s, i) => (
        <section key={s.title} className="report-section">
          <p className="report-eyebrow">Section {String(i + 1).padStart(2, "0")}</p>
          <h2>{s.title}</h2>
          {s.body}
        </section>
      ))}
      <footer className="report-footer">
        <p>Generated by Quorvane</p>
        <p>
          Generated {model.generatedAt} · Plan date {model.planDate}
        </p>
      </footer>
    </div>
  );
}

/**
 * Prints the page in the light theme: the theme switches before printing,
 * the print starts after two animation frames (so the light styles are
 * painted) and the theme returns afterwards.
 */
export function printInLightTheme(): void {
  const root = document.documentElement;
  const previous = root.getAttribute("data-theme");
  root.setAttribute("data-theme", "light");
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      try {
        window.print();
      } finally {
        if (previous === null) root.removeAttribute("data-theme");
        else root.setAttribute("data-theme", previous);
      }
    }),
  );
}

export function ReportDialog({ model, onClose }: { model: ReportModel; onClose: () => void }) {
  const printRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    document.body.classList.add("report-printing");
    return () => document.body.classList.remove("report-printing");
  }, []);
  return (
    <Modal
      open
      onClose={onClose}
      title="Dive plan report"
      className="report-dialog"
      initialFocus={printRef}
      footer={
        <>
          <button type="button" ref={printRef} onClick={printInLightTheme}>
            Print
          </button>
          <button type="button" onClick={onClose}>
            Close
          </button>
        </>
      }
    >
      <ReportBody model={model} />
    </Modal>
  );
}
