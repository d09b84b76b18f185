// The dive profile chart: depth over time, the line coloured by the gas
// breathed, the ceiling, phase labels, switch tags, warning markers, the bail
// point and the span where a scenario assumes the loop. The dive page, the
// reviews and the team view draw profiles with it too. Every colour is read
// from the theme (see useThemeColours).

import { useCallback, useEffect, useId, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { prefersReducedMotion } from "../ui/layout";
import { gasNameOfLabel, type DisplayStep } from "./display-steps";
import { fixed } from "../ui/figures";
import {
  ceilingRuns,
  chartLabels,
  drawSeconds,
  gasRuns,
  nearestStep,
  pixelsPerMinute,
  comparisonReadings,
  profileAltText,
  readStep,
  tickStep,
  ZOOM_PRESETS,
  type ChartWarning,
  type ZoomPreset,
} from "./profile-model";
import type { ScenarioLine } from "./scenario-list";
import { useThemeColours } from "./theme-colours";
import "./results.css";

export interface ProfileChartProps {
  steps: readonly DisplayStep[];
  /** Warnings the read-out lists at their time. */
  warnings?: readonly ChartWarning[];
  /** Warnings drawn as markers on the line (counter-diffusion at switches). */
  markers?: readonly ChartWarning[];
  bailPoint?: { timeMin: number; depthM: number } | null;
  /** The stretch a scenario assumes the loop still works, in minutes. */
  loopAssumed?: { from: number; to: number } | null;
  /** Scenario lines drawn dashed over the profile, with their bail-out tags. */
  overlays?: readonly ScenarioLine[];
  /** A sample profile: marked "Demo". */
  demo?: boolean;
  height?: number;
  /** Zoom buttons; off for small reuses of the chart. */
  zoomControls?: boolean;
  /**
   * A recorded profile drawn over the plan ("Plan" and "Actual" in a legend);
   * the read-out then gives both depths and their difference.
   */
  actual?: readonly { t: number; d: number }[];
  /** The plan's gases: tags, read-out and text alternative call each gas by the name the diver gave it. */
  gases?: readonly { o2: number; he: number; name?: string | null }[];
}

const PAD = { top: 18, right: 16, bottom: 26, left: 44 };
const LABEL_CHAR_PX = 6.2;

function useWidth(ref: React.RefObject<HTMLElement | null>, fallback: number): number {
  const [width, setWidth] = useState(fallback);
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([entry]) => {
      const w = Math.floor(entry!.contentRect.width);
      if (w > 0) setWidth(w);
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}

/** Whether the first draw may start: once a fifth of the chart is on screen. */
function useFirstSight(ref: React.RefObject<HTMLElement | null>): boolean {
  const [seen, setSeen] = useState(false);
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof IntersectionObserver === "undefined") {
      setSeen(true);
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting && e.intersectionRatio >= 0.2)) {
          setSeen(true);
          observer.disconnect();
        }
      },
      { threshold: [0.2] },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return seen;
}

export function ProfileChart(props: ProfileChartProps) {
  const { steps, warnings = [], markers = [], overlays = [], bailPoint, loopAssumed, demo, height = 280, zoomControls = true, actual, gases } = props;
  const gasName = useCallback((label: string) => gasNameOfLabel(gases ?? [], label), [gases]);
  const colours = useThemeColours();
  const figureRef = useRef<HTMLElement>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const viewWidth = useWidth(scrollRef, 640);
  const seen = useFirstSight(figureRef);
  const [reduced] = useState(prefersReducedMotion);
  const [zoom, setZoom] = useState<ZoomPreset>("full");
  const [cursor, setCursor] = useState<number | null>(null);
  // The focus zoom: a click on the plot shows a few minutes around that time.
  const [focusTime, setFocusTime] = useState<number | null>(null);
  const clipId = useId().replace(/:/g, "");
  const readoutId = useId();

  // The time and depth axes also hold the scenario lines.
  const lines = actual ? [...overlays.map((o) => o.points), actual] : overlays.map((o) => o.points);
  const total = Math.max(steps.length ? steps[steps.length - 1]!.time : 0, ...lines.map((points) => points[points.length - 1]?.t ?? 0));
  const plotWidth = Math.max(80, viewWidth - PAD.right);
  const ppm = pixelsPerMinute(zoom, plotWidth, total);
  const contentWidth = Math.max(plotWidth, total * ppm) + PAD.right;
  const maxDepth = Math.max(
    steps.reduce((m, s) => Math.max(m, s.depth, s.ceiling ?? 0), 0),
    ...lines.flatMap((points) => points.map((p) => p.d)),
  );
  const depthStep = tickStep(Math.max(maxDepth, 5), 5);
  const depthMax = Math.max(depthStep, Math.ceil((maxDepth * 1.08) / depthStep) * depthStep);
  const plotH = height - PAD.top - PAD.bottom;
  const x = (t: number) => t * ppm;
  const y = (d: number) => PAD.top + (d / depthMax) * plotH;

  const runs = useMemo(() => gasRuns(steps), [steps]);
  const ceilings = useMemo(() => ceilingRuns(steps), [steps]);
  const labels = useMemo(() => chartLabels(steps, gasName), [steps, gasName]);
  const alt = profileAltText(steps, true, gasName);

  const timeStep = tickStep(total || 10, Math.max(2, Math.floor(contentWidth / 70)));
  const timeTicks: number[] = [];
  for (let t = 0; t <= total + 1e-9; t += timeStep) timeTicks.push(t);
  const depthTicks: number[] = [];
  for (let d = 0; d <= depthMax + 1e-9; d += depthStep) depthTicks.push(d);

  // Labels placed left to right; one that would overlap the last is left out.
  const placed: { x: number; y: number; text: string; kind: string }[] = [];
  const lastEnd: Record<string, number> = {};
  for (const l of [...labels].sort((a, b) => a.t - b.t)) {
    const row = l.kind === "switch" || l.kind === "setpoint" ? "tag" : "phase";
    const w = l.text.length * LABEL_CHAR_PX;
    const lx = Math.min(Math.max(x(l.t) - w / 2, 2), contentWidth - PAD.right - w);
    if (lx < (lastEnd[row] ?? -Infinity) + 6) continue;
    lastEnd[row] = lx + w;
    const ly = row === "tag" ? y(l.d) - 8 : l.kind === "max" ? y(l.d) + 16 : y(l.d) + 14;
    placed.push({ x: lx, y: ly, text: l.text, kind: l.kind });
  }

  const animate = seen && !reduced && !demo;
  const drawn = seen || reduced;
  const readings = cursor === null ? [] : actual ? comparisonReadings(steps[cursor]!, actual) : readStep(steps, cursor, warnings, gasName);

  const onKeyDown = (e: KeyboardEvent) => {
    if (steps.length === 0) return;
    let next: number | null | undefined;
    if (e.key === "ArrowRight") next = cursor === null ? 0 : Math.min(steps.length - 1, cursor + 1);
    else if (e.key === "ArrowLeft") next = cursor === null ? steps.length - 1 : Math.max(0, cursor - 1);
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = steps.length - 1;
    else if (e.key === "Escape" && cursor !== null) next = null;
    if (next === undefined) return;
    e.preventDefault();
    setCursor(next);
    const el = scrollRef.current;
    if (next !== null && el) {
      const cx = x(steps[next]!.time);
      if (cx < el.scrollLeft || cx > el.scrollLeft + el.clientWidth) el.scrollLeft = cx - el.clientWidth / 2;
    }
  };
  useEffect(() => {
    const el = scrollRef.current;
    if (zoom === "focus" && focusTime !== null && el) el.scrollLeft = Math.max(0, x(focusTime) - el.clientWidth / 2);
    // Only a new focus moves the view; scrolling by hand stays where it is.
  }, [zoom, focusTime]);
  const onClick = (e: MouseEvent<SVGSVGElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    setFocusTime((e.clientX - box.left) / ppm);
    setZoom("focus");
  };
  const onMouseMove = (e: MouseEvent<SVGSVGElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    const i = nearestStep(steps, (e.clientX - box.left) / ppm);
    setCursor(i >= 0 ? i : null);
  };

  const stroke = (name: string) => colours[name] || undefined;
  const loopSpan = loopAssumed && loopAssumed.to > loopAssumed.from ? loopAssumed : null;

  return (
    <figure className="profile-chart" ref={figureRef} data-demo={demo ? "true" : undefined}>
      {zoomControls ? (
        <div className="chart-toolbar" role="group" aria-label="Zoom">
          {ZOOM_PRESETS.map((z) => (
            <button key={z.id} type="button" aria-pressed={zoom === z.id} onClick={() => setZoom(z.id)}>
              {z.label}
            </button>
          ))}
          {demo ? <span className="chart-demo">Demo</span> : null}
        </div>
      ) : demo ? (
        <span className="chart-demo">Demo</span>
      ) : null}
      {actual ? (
        <ul className="chart-legend">
          <li>
            <span className="legend-line" style={{ borderTopColor: stroke("gas-blue") }} /> Plan
          </li>
          <li>
            <span className="legend-line" style={{ borderTopColor: stroke("chart-amber") }} /> Actual
          </li>
        </ul>
      ) : null}
      <div className="chart-body" style={{ height }}>
        <svg className="chart-axis" width={PAD.left} height={height} aria-hidden="true">
          {depthTicks.map((d) => (
            <text key={d} x={PAD.left - 6} y={y(d) + 4} textAnchor="end" fill={stroke("chart-ink")} fontSize="11">
              {d}
            </text>
          ))}
          <text x={4} y={PAD.top - 6} fill={stroke("chart-ink")} fontSize="10">
            m
          </text>
        </svg>
        <div className="chart-scroll" ref={scrollRef} data-scroll-keep="">
          <svg
            className="chart-plot"
            width={contentWidth}
            height={height}
            role="img"
            aria-label={alt}
            aria-describedby={readoutId}
            tabIndex={0}
            onKeyDown={onKeyDown}
            onMouseMove={onMouseMove}
            onClick={zoomControls ? onClick : undefined}
            onMouseLeave={() => setCursor(null)}
            onBlur={() => setCursor(null)}
          >
            <defs>
              <clipPath id={clipId}>
                <rect
                  x={0}
                  y={0}
                  width={contentWidth}
                  height={height}
                  style={{
                    transform: drawn ? "scaleX(1)" : "scaleX(0)",
                    transformOrigin: "0 0",
                    transition: animate ? `transform ${drawSeconds(steps)}s linear` : undefined,
                  }}
                />
              </clipPath>
            </defs>
            <rect x={0} y={0} width={contentWidth} height={height} fill={stroke("chart-surface")} />
            {depthTicks.map((d) => (
              <line key={d} x1={0} x2={contentWidth} y1={y(d)} y2={y(d)} stroke={stroke("line-subtle")} />
            ))}
            {timeTicks.map((t) => (
              <g key={t}>
                <line x1={x(t)} x2={x(t)} y1={PAD.top} y2={height - PAD.bottom} stroke={stroke("line-subtle")} />
                <text x={x(t) + 3} y={height - 8} fill={stroke("chart-ink")} fontSize="11">
                  {fixed(t)}
                </text>
              </g>
            ))}
            <line x1={0} x2={contentWidth} y1={y(0)} y2={y(0)} stroke={stroke("line-strong")} />
            {loopSpan ? (
              <g className="chart-loop-assumed">
                <rect x={x(loopSpan.from)} y={PAD.top} width={x(loopSpan.to) - x(loopSpan.from)} height={plotH} fill={stroke("accent-08")} />
                <text x={x(loopSpan.from) + 4} y={PAD.top + 12} fill={stroke("chart-ink")} fontSize="11">
                  Loop assumed
                </text>
              </g>
            ) : null}
            <g clipPath={`url(#${clipId})`}>
              {ceilings.map((run, i) => {
                const pts = run.map((p) => `${x(p.t)},${y(p.d)}`).join(" ");
                const area = `${x(run[0]!.t)},${y(0)} ${pts} ${x(run[run.length - 1]!.t)},${y(0)}`;
                return (
                  <g key={i} className="chart-ceiling">
                    <polygon points={area} fill={stroke("chart-deco-fill")} />
                    <polyline points={pts} fill="none" stroke={stroke("chart-deco-line")} strokeWidth={1.2} strokeDasharray="4 3" />
                  </g>
                );
              })}
              {runs.map((run, i) => (
                <polyline
                  key={i}
                  className="chart-depth"
                  data-gas={run.key}
                  points={run.points.map((p) => `${x(p.t)},${y(p.d)}`).join(" ")}
                  fill="none"
                  stroke={stroke(run.colour)}
                  strokeWidth={run.mode === "CC" ? 3 : 2.2}
                  strokeLinejoin="round"
                  strokeLinecap="round"
                />
              ))}
              {overlays.map((o) => (
                <g key={o.id} className="chart-scenario" data-scenario={o.id}>
                  <polyline
                    points={o.points.map((p) => `${x(p.t)},${y(p.d)}`).join(" ")}
                    fill="none"
                    stroke={stroke("chart-overlay-ink")}
                    strokeWidth={1.4}
                    strokeDasharray={o.dash}
                    opacity={0.75}
                  />
                  {o.bail ? (
                    <text x={x(o.bail.t) + 4} y={y(o.bail.d) + 14} fontSize="10" fill={stroke("danger")}>
                      B/O
                    </text>
                  ) : null}
                  {o.ocSwitch ? (
                    <text x={x(o.ocSwitch.t) + 4} y={y(o.ocSwitch.d) - 4} fontSize="10" fill={stroke("chart-amber")}>
                      {`→ ${gasName(o.ocSwitch.gas)} OC`}
                    </text>
                  ) : null}
                </g>
              ))}
              {actual ? (
                <polyline
                  className="chart-actual"
                  points={actual.map((p) => `${x(p.t)},${y(p.d)}`).join(" ")}
                  fill="none"
                  stroke={stroke("chart-amber")}
                  strokeWidth={2}
                  strokeLinejoin="round"
                  strokeLinecap="round"
                />
              ) : null}
              {placed.map((l, i) => (
                <text
                  key={i}
                  className={`chart-label chart-label-${l.kind}`}
                  x={l.x}
                  y={l.y}
                  fontSize="11"
                  fill={stroke(l.kind === "switch" ? "chart-amber" : l.kind === "setpoint" ? "chart-setpoint" : l.kind === "max" ? "chart-overlay-ink" : "chart-stop")}
                >
                  {l.text}
                </text>
              ))}
              {markers.map((m, i) => {
                const s = steps[nearestStep(steps, m.timeMin)];
                if (!s) return null;
                return (
                  <g key={i} className="chart-marker">
                    <circle cx={x(m.timeMin)} cy={y(s.depth)} r={6} fill={stroke(m.level === "error" ? "danger-graphic" : "chart-amber")} />
                    <circle cx={x(m.timeMin)} cy={y(s.depth)} r={2.2} fill={stroke("chart-marker-core")} />
                    <title>{m.message}</title>
                  </g>
                );
              })}
              {bailPoint ? (
                <g className="chart-bail">
                  <circle cx={x(bailPoint.timeMin)} cy={y(bailPoint.depthM)} r={5} fill={stroke("chart-marker-core")} stroke={stroke("danger")} strokeWidth={2} />
                </g>
              ) : null}
            </g>
            {cursor !== null && steps[cursor] ? (
              <g className="chart-cursor">
                <line x1={x(steps[cursor]!.time)} x2={x(steps[cursor]!.time)} y1={PAD.top} y2={height - PAD.bottom} stroke={stroke("line-strong")} />
                <circle cx={x(steps[cursor]!.time)} cy={y(steps[cursor]!.depth)} r={4.5} fill={stroke("accent-bright")} stroke={stroke("chart-marker-core")} />
              </g>
            ) : null}
          </svg>
        </div>
      </div>
      <div className="chart-readout" id={readoutId} aria-live="polite">
        {readings.map((r, i) => (
          <div key={i} className="chart-reading">
            <span className="chart-reading-label">{r.label}</span> <span>{r.value}</span>
          </div>
        ))}
      </div>
    </figure>
  );
}
