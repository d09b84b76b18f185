// The operation timeline: every diver on one clock, as a depth graph, as
// lanes of phases, or as the run sheet with the crew. Diver colours come
// from `--diver-1` … `--diver-8`; every other colour from the theme.

import type { Team } from "@quorvane/contract";
import { type MouseEvent, useMemo, useState } from "react";
import {
  activityAt,
  clockSpan,
  depthAxis,
  diverStyles,
  latestEnd,
  type Operation,
  pairOf,
  PURPOSE_LABELS,
  runSheet,
  type TimelineDiver,
  timelineDivers,
} from "./operation-model";

type View = "Graph" | "Lanes" | "Table";
type Zoom = "Whole operation" | "1 h" | "15 min";
const ZOOM_MIN: Record<Zoom, number | null> = { "Whole operation": null, "1 h": 60, "15 min": 15 };

const W = 760;
const H = 300;
const PAD = { top: 16, right: 16, bottom: 28, left: 44 };
const colourVar = (n: number) => `var(--diver-${n})`;
const clock = (min: number) => `${Math.round(min)} min`;

export function OperationTimeline({ operation, team }: { operation: Operation; team: Team }) {
  const divers = useMemo(() => timelineDivers(operation, team), [operation, team]);
  const styles = useMemo(() => diverStyles(divers), [divers]);
  const [view, setView] = useState<View>("Graph");
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const shown = divers.filter((d) => !hidden.has(d.userId));
  const span = clockSpan(latestEnd(operation, divers, team.operation?.operationEndMin ?? null));

  const toggle = (userId: string) => {
    const next = new Set(hidden);
    // Hiding one of a pair hides the pair; showing one shows both.
    const partner = pairOf(divers, userId);
    const hide = !next.has(userId);
    for (const id of partner ? [userId, partner] : [userId]) {
      if (hide) next.add(id);
      else next.delete(id);
    }
    setHidden(next);
  };

  return (
    <section className="operation-timeline" aria-label="Operation timeline">
      <div className="operation-views" role="tablist" aria-label="Timeline view">
        {(["Graph", "Lanes", "Table"] as const).map((v) => (
          <button key={v} type="button" role="tab" aria-selected={view === v} onClick={() => setView(v)}>
            {v}
          </button>
        ))}
      </div>
      <ul className="operation-legend">
        {divers.map((d) => {
          const s = styles.get(d.userId)!;
          return (
            <li key={d.userId}>
              <label>
                <input type="checkbox" checked={!hidden.has(d.userId)} onChange={() => toggle(d.userId)} />
                <span className={`operation-swatch${s.dashed ? " is-dashed" : ""}`} style={{ borderColor: colourVar(s.colour) }} />
                {d.name}
                <span className="results-muted">{` · ${d.roleLabel}${d.statusNote ? ` · ${d.statusNote}` : ""}`}</span>
              </label>
            </li>
          );
        })}
        {hidden.size > 0 ? (
          <li>
            <button type="button" onClick={() => setHidden(new Set())}>
              Show everyone
            </button>
          </li>
        ) : null}
      </ul>
      {view === "Graph" ? <Graph operation={operation} divers={shown} styles={styles} spanMin={span.spanMin} stepMin={span.stepMin} /> : null}
      {view === "Lanes" ? <Lanes divers={shown} styles={styles} spanMin={span.spanMin} stepMin={span.stepMin} /> : null}
      {view === "Table" ? <RunSheet operation={operation} divers={shown} /> : null}
    </section>
  );
}

interface ChartProps {
  divers: TimelineDiver[];
  styles: Map<string, { colour: number; dashed: boolean }>;
  spanMin: number;
  stepMin: number;
}

function Graph({ operation, divers, styles, spanMin, stepMin }: ChartProps & { operation: Operation }) {
  const [zoom, setZoom] = useState<Zoom>("Whole operation");
  const [readAt, setReadAt] = useState<number | null>(null);
  const windowMin = ZOOM_MIN[zoom] ?? spanMin;
  const grid = ZOOM_MIN[zoom] === null ? stepMin : windowMin === 60 ? 10 : 5;
  const width = Math.max(W, ((W - PAD.left - PAD.right) * spanMin) / windowMin + PAD.left + PAD.right);
  const plotW = width - PAD.left - PAD.right;
  const plotH = H - PAD.top - PAD.bottom;
  const deepest = Math.max(0, ...divers.flatMap((d) => d.steps.map((s) => s.depthM)));
  const depth = depthAxis(deepest);
  const x = (t: number) => PAD.left + (t / spanMin) * plotW;
  const y = (m: number) => PAD.top + (m / depth.maxM) * plotH;
  const timeTicks = Array.from({ length: Math.floor(spanMin / grid) + 1 }, (_, i) => i * grid);
  const depthTicks = Array.from({ length: Math.floor(depth.maxM / depth.stepM) + 1 }, (_, i) => i * depth.stepM);
  const handoffs = Object.entries(operation.assignments).flatMap(([from, a]) =>
    (a.handoffs ?? []).filter((h) => divers.some((d) => d.userId === from) && divers.some((d) => d.userId === h.withUserId)),
  );

  const onMove = (e: MouseEvent<SVGSVGElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    const px = ((e.clientX - box.left) / box.width) * width;
    setReadAt(Math.min(spanMin, Math.max(0, ((px - PAD.left) / plotW) * spanMin)));
  };

  return (
    <div className="operation-graph">
      <div className="operation-zoom" role="group" aria-label="Zoom">
        {(Object.keys(ZOOM_MIN) as Zoom[]).map((z) => (
          <button key={z} type="button" aria-pressed={zoom === z} onClick={() => setZoom(z)}>
            {z}
          </button>
        ))}
      </div>
      <div className="operation-graph-scroll">
        <svg
          width={width}
          height={H}
          viewBox={`0 0 ${width} ${H}`}
          // The whole operation fits the box; a zoom scrolls.
          style={ZOOM_MIN[zoom] === null ? { width: "100%", height: "auto" } : undefined}
          role="img"
          aria-label="Divers' depth against the operation clock"
          onMouseMove={onMove}
          onMouseLeave={() => setReadAt(null)}
        >
          {timeTicks.map((t) => (
            <g key={`t${t}`}>
              <line x1={x(t)} x2={x(t)} y1={PAD.top} y2={H - PAD.bottom} stroke="var(--line-subtle)" />
              <text x={x(t)} y={H - 8} textAnchor="middle" fill="var(--ink-mid)" fontSize="11">
                {t}
              </text>
            </g>
          ))}
          {depthTicks.map((m) => (
            <g key={`d${m}`}>
              <line x1={PAD.left} x2={width - PAD.right} y1={y(m)} y2={y(m)} stroke="var(--line-subtle)" />
              <text x={PAD.left - 6} y={y(m) + 4} textAnchor="end" fill="var(--ink-mid)" fontSize="11">
                {m}
              </text>
            </g>
          ))}
          {operation.objectives.map((o) => (
            <rect key={o.id} x={x(o.fromMin)} width={Math.max(0, x(o.toMin) - x(o.fromMin))} y={PAD.top} height={plotH} fill="var(--accent-08)">
              <title>{o.title}</title>
            </rect>
          ))}
          {divers.map((d) => {
            const s = styles.get(d.userId)!;
            if (d.steps.length === 0) return null;
            const points = d.steps.map((st) => `${x(st.timeMin)},${y(st.depthM)}`).join(" ");
            return (
              <polyline
                key={d.userId}
                points={points}
                fill="none"
                stroke={colourVar(s.colour)}
                strokeWidth={2}
                strokeDasharray={s.dashed ? "6 4" : undefined}
              />
            );
          })}
          {handoffs.map((h, i) => (
            <circle key={i} cx={x(h.atMin)} cy={y(h.depthM)} r={5} fill="var(--chart-marker-core)" stroke="var(--chart-ink)">
              <title>{h.note || "Hand-off"}</title>
            </circle>
          ))}
          {readAt !== null ? <line x1={x(readAt)} x2={x(readAt)} y1={PAD.top} y2={H - PAD.bottom} stroke="var(--chart-ink)" /> : null}
        </svg>
      </div>
      {readAt !== null ? (
        <ul className="operation-reading" aria-live="polite">
          <li>{clock(readAt)}</li>
          {divers.map((d) => {
            const r = activityAt(d, readAt);
            return <li key={d.userId}>{`${d.name}: ${r.depthM === null ? "" : `${Math.round(r.depthM)} m · `}${r.activity}`}</li>;
          })}
        </ul>
      ) : null}
    </div>
  );
}

function Lanes({ divers, styles, spanMin, stepMin }: ChartProps) {
  return (
    <div className="operation-lanes">
      <div className="operation-lane-scale" aria-hidden="true">
        {Array.from({ length: Math.floor(spanMin / stepMin) + 1 }, (_, i) => (
          <span key={i} style={{ left: `${((i * stepMin) / spanMin) * 100}%` }}>
            {i * stepMin}
          </span>
        ))}
      </div>
      {divers.map((d) => {
        const s = styles.get(d.userId)!;
        return (
          <div key={d.userId} className="operation-lane">
            <span className="operation-lane-name">{d.name}</span>
            <div className="operation-lane-track">
              {d.role === "surface" ? (
                <span
                  className="operation-phase is-surface"
                  style={{ left: `${(d.entryMin / spanMin) * 100}%`, width: `${((d.endMin - d.entryMin) / spanMin) * 100}%`, borderColor: colourVar(s.colour) }}
                  title="At the surface"
                />
              ) : (
                d.phases.map((p, i) => (
                  <span
                    key={i}
                    className={`operation-phase is-${p.kind}${s.dashed ? " is-dashed" : ""}`}
                    style={{ left: `${(p.fromMin / spanMin) * 100}%`, width: `${((p.toMin - p.fromMin) / spanMin) * 100}%`, background: colourVar(s.colour) }}
                    title={`${p.kind} · ${p.gas} · ${clock(p.fromMin)}–${clock(p.toMin)}`}
                  />
                ))
              )}
            </div>
          </div>
        );
      })}
    </div>
  );
}

function RunSheet({ operation, divers }: { operation: Operation; divers: TimelineDiver[] }) {
  const events = runSheet(operation, divers);
  return (
    <div className="operation-run-sheet">
      <table className="shared-plan-table">
        <caption>Run sheet</caption>
        <thead>
          <tr>
            <th scope="col">Time</th>
            <th scope="col">Who</th>
            <th scope="col">What</th>
          </tr>
        </thead>
        <tbody>
          {events.map((e, i) => (
            <tr key={i}>
              <td>{clock(e.atMin)}</td>
              <td>{e.who ?? ""}</td>
              <td>
                {e.text}
                {e.detail ? <span className="results-muted">{` · ${e.detail}`}</span> : null}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <table className="shared-plan-table">
        <caption>Crew</caption>
        <thead>
          <tr>
            <th scope="col">Name</th>
            <th scope="col">Role</th>
            <th scope="col">Entry point</th>
            <th scope="col">Carries</th>
          </tr>
        </thead>
        <tbody>
          {divers.map((d) => (
            <tr key={d.userId}>
              <td>{d.name}</td>
              <td>{d.roleLabel}</td>
              <td>{d.siteName ?? "Not set"}</td>
              <td>{d.carries.length > 0 ? d.carries.map((c) => `${c.gas} ${c.cylinderL} L (${PURPOSE_LABELS[c.purpose]})`).join(", ") : "None"}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
