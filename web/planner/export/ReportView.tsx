// The in-app plan report ("View report"): the report model as HTML in a
// full-screen dialog, printable in the light theme. Every text is rendered as
// text (plan names, notes and member names never become markup).

import { useEffect, useRef, type ReactNode } from "react";
import { metres, wholeMinutes } from "../../kit/ui/figures";
import { Modal } from "../../kit/ui/modal";
import { SettingsGroups } from "../results/SettingsView";
import type { Cell, Figure, PlanPage, PlanSection, ReportModel, ReportProfile, ReportWarning, Table, TissueBar } from "./report-types";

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
          <dd>
            {f.value}
            {f.unit && f.value !== "-" ? ` ${f.unit}` : ""}
          </dd>
        </div>
      ))}
    </dl>
  );
}

const TAGS: Record<string, string> = { Error: "Error", Warning: "Warning", Info: "Note" };

function WarningList({ list }: { list: readonly ReportWarning[] }) {
  return (
    <ul className="report-warnings">
      {list.map((w, i) => (
        <li key={i} className={`report-warning--${w.severity.toLowerCase()}`}>
          <strong>{TAGS[w.severity]}</strong> {w.message}
          {w.timeMin !== undefined ? <span className="report-muted"> · @ {wholeMinutes(w.timeMin)} min</span> : null}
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

function PlanPageView({ page }: { page: PlanPage }) {
  return (
    <article className="report-plan">
      <p className="report-eyebrow">{page.eyebrow}</p>
      <h4>{page.title}</h4>
      <p>{page.context}</p>
      {page.unresolved ? <p className="report-muted">The engine could not resolve this overrun into a schedule.</p> : null}
      <Figures figures={page.figures} />
      {page.warnings.length > 0 ? <WarningList list={page.warnings} /> : null}
      {page.gas.rows.length > 0 ? <ReportTable table={page.gas} /> : null}
      {page.slate ? <ReportTable table={page.slate} /> : null}
    </article>
  );
}

function PlanSectionView({ section, intro }: { section: PlanSection; intro: string }) {
  return (
    <>
      <p>{intro}</p>
      {section.groups.map((g) => (
        <section key={g.id} className="report-group">
          <p className="report-eyebrow">{g.eyebrow}</p>
          <h3>{g.title}</h3>
          <p>{g.summary}</p>
          {g.findings.length > 0 ? <WarningList list={g.findings} /> : null}
          {g.pages.map((p) => (
            <PlanPageView key={p.id} page={p} />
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
  if (model.profile) {
    add(
      "Dive Profile",
      <>
        <Profile profile={model.profile} colours={model.gasColors} />
        {model.levels ? <ReportTable table={model.levels} /> : null}
      </>,
    );
  }
  if (model.schedule) add("Decompression Schedule", <ReportTable table={model.schedule} />);
  if (model.bailout) {
    add(
      "Bailout Scenarios",
      <PlanSectionView section={model.bailout} intro="Open-circuit escapes from the loop: each scenario bails at its stated point onto the named cylinder subset, and carries its own decompression and gas requirement." />,
    );
  }
  if (model.lossOfDeco) {
    add("Loss of Deco Gas", <PlanSectionView section={model.lossOfDeco} intro="Each scenario re-plans the whole dive with the named cylinders unavailable for all of it: the conservative reading of a lost gas." />);
  }
  if (model.overruns) add("Contingency Plans", <PlanSectionView section={model.overruns} intro={model.overruns.intro} />);
  if (model.contingencies) add("Oxygen Failure", <ReportTable table={model.contingencies} />);
  if (model.gasPlan || model.ledger.length > 0 || model.consumption || model.ccrGasPlan) {
    add(
      "Gas Plan",
      <>
        {model.gasPlan ? <ReportTable table={model.gasPlan} /> : null}
        {model.consumption ? <ReportTable table={model.consumption} /> : null}
        {model.ledger.map((t, i) => (
          <ReportTable key={i} table={t} />
        ))}
        {model.ccrGasPlan ? (
          <>
            <ReportTable table={model.ccrGasPlan.table} />
            <p className="report-muted">{model.ccrGasPlan.note}</p>
          </>
        ) : null}
      </>,
    );
  }
  if (model.settingsGroups.length > 0) {
    add(
      "Parameters & Settings",
      <SettingsGroups groups={model.settingsGroups} />,
    );
  }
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
  const figure = (label: string) => model.figures?.find((f) => f.label === label);
  const coverFigures: Figure[] = model.figures
    ? [
        { ...figure("Max Depth")!, label: "Max Depth" },
        { ...figure("Runtime")!, label: "Total Runtime" },
        figure("TTS")!,
        figure("First Stop")!,
        figure("CNS")!,
        figure("OTU")!,
        { label: "Algorithm", value: model.algorithmLabel },
      ]
    : [{ label: "Algorithm", value: model.algorithmLabel }];
  return (
    <div className="report-body">
      <header className="report-cover">
        <p className="report-eyebrow">Dive Plan</p>
        <h1>{model.planName}</h1>
        <p>{model.metaLine}</p>
        <Figures figures={coverFigures} />
        {model.notes ? <p className="report-notes">{model.notes}</p> : null}
        {model.team ? (
          <>
            <h3>Team</h3>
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
