// How the recorded dive compares with the plan: both profiles on the shared
// profile chart, the adherence figures and the differences worth noticing.

import { useMemo } from "react";
import type { DisplayStep } from "../kit/results/display-steps";
import { fixed } from "../kit/ui/figures";
import { signed } from "../kit/results/profile-model";
import { ProfileChart } from "../kit/results/ProfileChart";
import type { ActualSample } from "./adherence";
import type { ReviewAdherenceReport } from "./questionnaire";
import type { ReportSource } from "./review-store";

export const NO_SAMPLES =
  "No recorded profile is linked to this dive yet. Import a dive log from your computer, and the plan-vs-actual comparison will appear here.";
export const NO_SCHEDULE =
  "This plan has no computed schedule to compare against. Open it in the planner and run it, then come back. The recorded dive is already here.";

export interface Figure {
  label: string;
  value: string;
  warn: boolean;
}

/** The adherence figures with their warning thresholds. */
export function adherenceFigures(r: ReviewAdherenceReport): Figure[] {
  return [
    { label: "Adherence", value: `${Math.round(r.adherenceScore)}%`, warn: r.adherenceScore < 70 },
    { label: "Max depth Δ", value: `${signed(r.maxDepthDeltaM, 1)} m`, warn: r.maxDepthDeltaM >= 2 },
    { label: "To depth", value: `${signed(r.descentDelayMin, 1)} min`, warn: r.descentDelayMin >= 1.5 },
    { label: "Peak ascent", value: `${fixed(r.peakAscentRateMpm, 1)} m/min`, warn: r.peakAscentRateMpm > 10 },
    { label: "On plan", value: `${Math.round(r.withinPlanFraction * 100)}%`, warn: r.withinPlanFraction < 0.8 },
    { label: "Runtime Δ", value: `${signed(r.runtimeDeltaMin, 0)} min`, warn: r.runtimeDeltaMin <= -2 },
  ];
}

export interface ComparisonProps {
  planned: readonly DisplayStep[];
  actual: readonly ActualSample[];
  report: ReviewAdherenceReport | null;
  source: ReportSource | null;
  /** The recorded profile is the built-in sample dive, not the diver's. */
  preview?: boolean;
}

/** The line over a preview's comparison. */
function PreviewLine() {
  return (
    <p className="dives-notice review-preview-line" role="note">
      Preview using a <strong>sample dive</strong>. Import a dive log to review your own dive.
    </p>
  );
}

export function Comparison({ planned, actual, report, source, preview = false }: ComparisonProps) {
  const points = useMemo(() => actual.map((a) => ({ t: a.timeMin, d: a.depthM })), [actual]);
  const line = preview ? <PreviewLine /> : null;
  if (actual.length === 0) return <p className="dives-notice review-empty">{NO_SAMPLES}</p>;
  if (planned.length === 0) {
    return (
      <>
        {line}
        <p className="dives-notice review-empty">{NO_SCHEDULE}</p>
      </>
    );
  }
  return (
    <div className={`review-comparison${preview ? " is-preview" : ""}`} data-report-source={source ?? undefined}>
      {line}
      <section className="review-chart" aria-label="Planned versus actual dive profile">
        <ProfileChart steps={planned} actual={points} zoomControls={false} />
      </section>
      {report ? (
        <>
          <dl className="review-figures">
            {adherenceFigures(report).map((f) => (
              <div key={f.label} className={`review-figure${f.warn ? " is-warning" : ""}`} data-warning={f.warn ? "true" : undefined}>
                <dt>{f.label}</dt>
                <dd>{f.value}</dd>
              </div>
            ))}
          </dl>
          <section className="review-differences" aria-label="What changed vs your plan">
            <h3>What changed vs your plan</h3>
            <p className="dives-muted">Differences worth noticing: the material for a smarter next dive.</p>
            <ul>
              {report.differences.map((d) => (
                <li key={d.id} className={`review-difference review-difference--${d.severity}`} data-id={d.id}>
                  <strong>{d.title}</strong>
                  <span>{d.detail}</span>
                </li>
              ))}
            </ul>
          </section>
        </>
      ) : null}
    </div>
  );
}
