// The model analysis views: Hybrid Analysis (the frontier of the hybrid
// planners and where the two models disagree), GF Calibration (gradient
// factors fitted to the Thalmann model) and the repetitive-series card.

import { useState } from "react";
import { NumberField } from "../../kit/form/NumberField";
import {
  ascentStartMin,
  disagreementTone,
  duration,
  fallbackLine,
  fliesFrontier,
  frontierButtons,
  hasSchedules,
  riskBars,
  selectedLine,
  stopsHeading,
  seriesIntro,
  seriesVerdict,
  solverLine,
  stopCeilings,
  stopComparison,
  ttsDelta,
  type CeilingPoint,
  type GfSolverDetail,
  type HybridOutput,
  type Series,
  type StopStep,
} from "./analysis-model";
import { depth, fixed, isNum, num, percent } from "../../kit/ui/figures";
import { thalmannSetName } from "./settings-groups";

const W = 720;
const H = 240;
const PAD = { left: 40, right: 16, top: 20, bottom: 34 };

/** Tick values from 0 to `max` with the first step of `steps` that gives at most `most` of them. */
function ticks(max: number, most: number, steps: readonly number[]): number[] {
  const step = steps.find((s) => max / s <= most) ?? steps[steps.length - 1]!;
  const out: number[] = [];
  for (let v = 0; v <= max + 1e-9; v += step) out.push(Math.round(v * 1000) / 1000);
  return out;
}

/** Depth profile with the two models' ceilings and the band between them; hover reads a point. */
export function CeilingChart({ timeline, labels, title }: { timeline: readonly CeilingPoint[]; labels: [string, string]; title: string }) {
  const [at, setAt] = useState<number | null>(null);
  if (timeline.length === 0) return null;
  const tMax = Math.max(...timeline.map((p) => p.timeMin), 1e-6);
  const dMax = Math.max(...timeline.map((p) => p.depthM), 1) * 1.1;
  const x = (t: number) => PAD.left + (t / tMax) * (W - PAD.left - PAD.right);
  const y = (d: number) => PAD.top + (Math.max(0, d) / dMax) * (H - PAD.top - PAD.bottom);
  const line = (get: (p: CeilingPoint) => number | null | undefined) =>
    timeline.map((p) => `${x(p.timeMin)},${y(isNum(get(p)) ? (get(p) as number) : 0)}`).join(" ");
  const band = [
    ...timeline.map((p) => `${x(p.timeMin)},${y(Math.max(p.bhlCeilingM ?? 0, p.thalCeilingM ?? 0))}`),
    ...[...timeline].reverse().map((p) => `${x(p.timeMin)},${y(Math.min(p.bhlCeilingM ?? 0, p.thalCeilingM ?? 0))}`),
  ].join(" ");
  const point = at === null ? null : timeline[at]!;
  const controlling = (p: CeilingPoint) => ((p.bhlCeilingM ?? 0) >= (p.thalCeilingM ?? 0) ? "Bühlmann" : "Thalmann");
  const bottom = H - PAD.bottom;
  return (
    <figure className="ceiling-chart">
      <svg
        role="img"
        aria-label={title}
        viewBox={`0 0 ${W} ${H}`}
        width="100%"
        onMouseLeave={() => setAt(null)}
        onMouseMove={(e) => {
          const box = e.currentTarget.getBoundingClientRect();
          const t = ((((e.clientX - box.left) / box.width) * W - PAD.left) / (W - PAD.left - PAD.right)) * tMax;
          let best = 0;
          timeline.forEach((p, i) => {
            if (Math.abs(p.timeMin - t) < Math.abs(timeline[best]!.timeMin - t)) best = i;
          });
          setAt(best);
        }}
      >
        <g className="ceiling-axis" aria-hidden="true">
          <line x1={PAD.left} x2={W - PAD.right} y1={bottom} y2={bottom} />
          <line x1={PAD.left} x2={PAD.left} y1={PAD.top} y2={bottom} />
          {ticks(tMax, 8, [1, 2, 5, 10, 15, 20, 30, 60, 120, 240]).map((t) => (
            <g key={`t${t}`}>
              <line x1={x(t)} x2={x(t)} y1={bottom} y2={bottom + 4} />
              <text x={x(t)} y={bottom + 15} textAnchor="middle">
                {t}
              </text>
            </g>
          ))}
          {ticks(dMax, 6, [1, 2, 3, 5, 10, 20, 25, 50, 100]).map((d) => (
            <g key={`d${d}`}>
              <line x1={PAD.left - 4} x2={PAD.left} y1={y(d)} y2={y(d)} />
              <text x={PAD.left - 6} y={y(d) + 4} textAnchor="end">
                {d}
              </text>
            </g>
          ))}
          <text x={W - PAD.right} y={H - 4} textAnchor="end">
            Time (min)
          </text>
          <text x={4} y={12}>
            Depth (m)
          </text>
        </g>
        <polygon points={band} className="ceiling-band" />
        <polyline points={line((p) => p.depthM)} fill="none" className="ceiling-depth" />
        <polyline points={line((p) => p.bhlCeilingM)} fill="none" className="ceiling-bhl" />
        <polyline points={line((p) => p.thalCeilingM)} fill="none" className="ceiling-thal" strokeDasharray="6 3" />
        {point ? <line x1={x(point.timeMin)} x2={x(point.timeMin)} y1={PAD.top} y2={bottom} className="ceiling-cursor" /> : null}
      </svg>
      <figcaption className="ceiling-legend">
        <span className="ceiling-key ceiling-key--bhl">{labels[0]}</span> <span className="ceiling-key ceiling-key--thal">{labels[1]}</span>
      </figcaption>
      {point ? (
        <dl className="ceiling-readout" aria-live="polite">
          <div>
            <dt>Time</dt>
            <dd>{`${fixed(point.timeMin, 1)} min`}</dd>
          </div>
          <div>
            <dt>Depth</dt>
            <dd>{depth(point.depthM, 1)}</dd>
          </div>
          <div>
            <dt>BHL ceiling</dt>
            <dd>{depth(point.bhlCeilingM, 1)}</dd>
          </div>
          <div>
            <dt>Thal ceiling</dt>
            <dd>{depth(point.thalCeilingM, 1)}</dd>
          </div>
          {point.divergenceM !== undefined ? (
            <div>
              <dt>Divergence</dt>
              <dd>{depth(point.divergenceM, 1)}</dd>
            </div>
          ) : (
            <div>
              <dt>Controlling</dt>
              <dd>{controlling(point)}</dd>
            </div>
          )}
        </dl>
      ) : null}
    </figure>
  );
}

export function HybridAnalysisView({ algorithm, output, steps }: { algorithm: string; output: HybridOutput | null; steps: readonly StopStep[] }) {
  const frontier = fliesFrontier(algorithm);
  const title = frontier ? "Quorvane Frontier · Pareto Analysis" : "Hybrid OC · Model Divergence Analysis";
  const [highlight, setHighlight] = useState<string | null>(null);
  if (!output) {
    return (
      <section className="results-card analysis-view">
        <h3>{title}</h3>
        <p className="results-empty">
          {frontier
            ? "Run a plan with Quorvane Frontier to see the Pareto schedules and divergence analysis."
            : "Run a plan with the Hybrid OC algorithm to see the divergence analysis."}
        </p>
      </section>
    );
  }
  const buttons = frontierButtons(output, ascentStartMin(steps));
  const chosen = highlight ?? output.selectedLabel ?? null;
  const selected = output.frontier?.find((f) => f.label === chosen);
  // Without a schedule the figures below are placeholders, not measurements.
  const measured = hasSchedules(output);
  const noFrontier = !measured;
  const tone = measured ? disagreementTone(output.maxModelDisagreementM) : null;
  const figure = (x: unknown, text: (v: number) => string) => (measured && isNum(x) ? text(x) : "-");
  return (
    <section className="results-card analysis-view">
      <h3>{title}</h3>
      {output.fallbackUsed ? <p className="analysis-fallback" role="status">{fallbackLine(output)}</p> : null}
      <h4>Decompression Frontier</h4>
      {buttons.length === 0 ? (
        <p className="results-empty">No frontier schedules available.</p>
      ) : (
        <div className="frontier-buttons">
          {buttons.map((b) => (
            <button
              key={b.label}
              type="button"
              title={b.tooltip}
              aria-pressed={b.label === chosen}
              className={`frontier-button${b.selected ? " frontier-button--selected" : ""}`}
              onClick={() => setHighlight(b.label)}
            >
              <span className="frontier-badge">{b.label}</span>
              <span>{b.total}</span>
              <span>{b.deco}</span>
              <span>{b.risk}</span>
              <span className="frontier-stops">
                {b.stops.length === 0
                  ? "No stops"
                  : b.stops.map((s, i) => (
                      <span key={i} className="frontier-stop">
                        {s.text} <span className="results-muted">{s.model}</span>
                      </span>
                    ))}
              </span>
            </button>
          ))}
        </div>
      )}
      {measured && output.selectedLabel ? <p>{selectedLine(output.selectedLabel, frontier)}</p> : null}
      <h4>Model Risk (final tissue stress)</h4>
      <div className="risk-bars">
        {riskBars(output).map((r) => (
          <div key={r.label} className="risk-bar">
            <span>{r.label}</span>
            <span className="risk-bar-track" aria-hidden="true">
              <span style={{ width: `${r.share * 100}%` }} />
            </span>
            <span>{r.value}</span>
          </div>
        ))}
      </div>
      <h4>Model Disagreement</h4>
      <dl className="results-figures">
        <div className={`results-figure${tone ? ` results-figure--${tone}` : ""}`}>
          <dd>{figure(output.maxModelDisagreementM, (v) => `${num(v, 1)} m`)}</dd>
          <dt>max disagree</dt>
        </div>
        <div className="results-figure">
          <dd>{figure(output.meanModelDisagreementM, (v) => `${num(v, 1)} m`)}</dd>
          <dt>mean disagree</dt>
        </div>
        <div className="results-figure">
          <dd>{figure(output.fractionBuhlmannControlled, (v) => percent(v * 100))}</dd>
          <dt>Bühlmann ctrl</dt>
        </div>
        <div className="results-figure">
          <dd>{figure(output.fractionThalmannControlled, (v) => percent(v * 100))}</dd>
          <dt>Thalmann ctrl</dt>
        </div>
      </dl>
      <p className="results-muted analysis-solver">
        {solverLine(output).map((part, i) => (
          <span key={i}>
            {i > 0 ? " · " : ""}
            <span className={part === "TIMEOUT" ? "analysis-timeout" : undefined}>{part}</span>
          </span>
        ))}
      </p>
      {noFrontier ? (
        <p className="results-empty">Hybrid solver fell back to Bühlmann. No frontier data available.</p>
      ) : (
        <>
          <CeilingChart timeline={output.timeline ?? []} labels={["Bühlmann ceiling", "Thalmann ceiling"]} title="Bühlmann ceiling and Thalmann ceiling over the dive" />
          <h4>{stopsHeading(selected?.label ?? null, frontier)}</h4>
          {(selected?.stops?.length ?? 0) === 0 ? (
            <p className="results-empty">No decompression stops in this schedule.</p>
          ) : (
            <table className="results-table">
              <thead>
                <tr>
                  {["Depth", "Duration", "Gas", "Bühlmann ceiling", "Thalmann ceiling", "Controlling"].map((h) => (
                    <th key={h}>{h}</th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {selected!.stops!.map((s, i) => (
                  <tr key={i}>
                    <td>{depth(s.depthM)}</td>
                    <td>{isNum(s.durationS) ? `${fixed(s.durationS / 60)} min` : "-"}</td>
                    <td>{s.gasLabel ?? "-"}</td>
                    <td>{depth(stopCeilings(s).bhl, 1)}</td>
                    <td>{depth(stopCeilings(s).thal, 1)}</td>
                    <td>{s.controllingModel ?? "-"}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </>
      )}
    </section>
  );
}

export interface GfCalibrationProps {
  output: GfSolverDetail | null;
  manual: boolean;
  gfLow: number | null | undefined;
  gfHigh: number | null | undefined;
  planSteps: readonly StopStep[];
  onGf(patch: { gfLow?: number; gfHigh?: number }): void;
  onReset(): void;
}

export function GfCalibrationView(props: GfCalibrationProps) {
  const { output, manual } = props;
  const title = manual ? "Thalmann GF Calibration · Manual GF vs Thalmann" : "Thalmann GF Calibration · Fitted Gradient Factors";
  const fields = (
    <div className="gf-fields">
      <NumberField label="GF Low" unit="%" value={props.gfLow} integer min={0} max={100} onCommit={(v) => v !== null && props.onGf({ gfLow: v })} />
      <NumberField label="GF High" unit="%" value={props.gfHigh} integer min={0} max={100} onCommit={(v) => v !== null && props.onGf({ gfHigh: v })} />
      {manual ? (
        <p>
          Manual comparison active{" "}
          <button type="button" onClick={props.onReset}>
            Reset to auto-solve
          </button>
        </p>
      ) : (
        <p className="results-muted">Auto-solved. Edit GF Low / High above to compare a specific pair</p>
      )}
    </div>
  );
  if (!output) {
    return (
      <section className="results-card analysis-view">
        <h3>{title}</h3>
        {fields}
        <p className="results-empty">
          Run a plan with the Thalmann GF Calibration algorithm to see gradient factor analysis and divergence from the Thalmann reference.
        </p>
      </section>
    );
  }
  const pct = (x: unknown) => (isNum(x) ? percent(x * 100) : "-");
  const rows = stopComparison(props.planSteps, output.thalmannSteps ?? []);
  return (
    <section className="results-card analysis-view">
      <h3>{title}</h3>
      {fields}
      <dl className="results-figures">
        <div className="results-figure">
          <dt>GF Low</dt>
          <dd>{pct(output.fittedGfLow)}</dd>
        </div>
        <div className="results-figure">
          <dt>GF High</dt>
          <dd>{pct(output.fittedGfHigh)}</dd>
        </div>
        <div className="results-figure">
          <dt>TTS Delta</dt>
          <dd>{ttsDelta(output.ttsDifferenceMin)}</dd>
        </div>
        <div className="results-figure">
          <dt>Max divergence</dt>
          <dd>{depth(output.maxDivergenceM, 1)}</dd>
        </div>
      </dl>
      <CeilingChart
        timeline={output.timeline ?? []}
        labels={["Bühlmann ceiling (fitted GFs)", "Thalmann ceiling (reference)"]}
        title="Bühlmann ceiling (fitted GFs) and Thalmann ceiling (reference) over the dive"
      />
      <p className="results-muted">
        {`Reference: Thalmann ${thalmannSetName(output.thalmannVariant)}`} · {`Ceiling RMSE: ${num(output.searchFitness, 3)} m`}
      </p>
      {isNum(output.samplesUsed) && output.samplesUsed > 0 ? (
        <p className="results-muted">
          Raw (unclamped): {`${pct(output.rawGfLow)} / ${pct(output.rawGfHigh)}`} · RMSE-GF: {num(output.rmseGfError, 4)} · Samples: {fixed(output.samplesUsed)}
          {isNum(output.samplesDiscarded) && output.samplesDiscarded > 0 ? ` (${fixed(output.samplesDiscarded)} discarded)` : ""}
        </p>
      ) : null}
      <h4>Decompression stops</h4>
      {rows.length === 0 ? (
        <p className="results-empty">No decompression stops in either schedule.</p>
      ) : (
        <table className="results-table">
          <thead>
            <tr>
              <th>Depth</th>
              <th>BHL (fitted)</th>
              <th>Thalmann</th>
              <th>Difference</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => (
              <tr key={r.depth}>
                <td>{r.depth}</td>
                <td>{r.fitted}</td>
                <td>{r.thalmann}</td>
                <td>{r.difference}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

export function SeriesCard({ series }: { series: Series | null | undefined }) {
  const legs = series?.legs ?? [];
  if (legs.length === 0) return null;
  const last = legs[legs.length - 1]!;
  return (
    <section className="results-card series-card">
      <h3>Repetitive Dive Series</h3>
      <p>{seriesIntro(legs.length - 1)}</p>
      <ol className="series-legs">
        {legs.map((leg) => (
          <li key={leg.index}>
            {leg.index > 0 ? <p className="results-muted">Surface interval {duration(leg.surfaceIntervalMin)}</p> : null}
            <strong>{`Dive ${leg.index + 1}`}</strong>
            {leg.isPlannedDive ? <span className="series-this"> This dive</span> : null}{" "}
            <span className="results-muted">{`T+${duration(leg.startOffsetMin)}`}</span> · {depth(leg.maxDepthM, 1)} · {duration(leg.runtimeMin)}
          </li>
        ))}
      </ol>
      <h4>{seriesVerdict(last)}</h4>
      <dl className="results-figures">
        <div className="results-figure">
          <dt>Entry tension</dt>
          <dd>{isNum(last.entryMaxInertBar) ? `${fixed(last.entryMaxInertBar, 2)} bar` : "-"}</dd>
        </div>
        <div className="results-figure">
          <dt>Fully desaturated</dt>
          <dd>{isNum(last.surfaceEquilibriumInertBar) ? `${fixed(last.surfaceEquilibriumInertBar, 2)} bar` : "-"}</dd>
        </div>
        <div className="results-figure">
          <dt>Series OTU (whole series, does not wash out)</dt>
          <dd>{num(series?.seriesOtu)}</dd>
        </div>
        <div className="results-figure">
          <dt>Inherited CNS</dt>
          <dd>{percent(last.entryCnsPercent)}</dd>
        </div>
        {isNum(series?.longestSurfaceIntervalMin) ? (
          <div className="results-figure">
            <dt>Longest surface interval</dt>
            <dd>{duration(series!.longestSurfaceIntervalMin)}</dd>
          </div>
        ) : null}
      </dl>
    </section>
  );
}
