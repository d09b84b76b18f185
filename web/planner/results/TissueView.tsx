// The Tissue Saturation view: the header with the algorithm and its limit,
// then the heat map of the focused plan's compartments, or the message that
// says why there is none.

import { useId, useState, type KeyboardEvent } from "react";
import { fixed } from "../../kit/ui/figures";
import { useThemeColours } from "../../kit/results/theme-colours";
import { cellPaint, leadingScale, rowHeight, timeTicks, tissueTextAlternative, type TissueStep } from "./tissue-model";

const LABEL_W = 64;
const STRIP_H = 40;
const AXIS_H = 22;
const WIDTH = 720;
const RIGHT_PAD = 12;

export interface HeatMapProps {
  steps: readonly TissueStep[];
  thalmann: boolean;
}

/** The heat map with its leading strip, time ticks and a read-out of one column. */
export function TissueHeatMap({ steps, thalmann }: HeatMapProps) {
  const colours = useThemeColours();
  const hatchId = useId();
  const [column, setColumn] = useState<number | null>(null);
  const rows = Math.max(...steps.map((s) => s.compartments.length));
  const rowH = rowHeight(rows);
  const total = Math.max(steps[steps.length - 1]?.timeMin ?? 0, 1e-6);
  const plotW = WIDTH - LABEL_W - RIGHT_PAD;
  const x = (t: number) => LABEL_W + (t / total) * plotW;
  const mapTop = STRIP_H + 4;
  const height = mapTop + rows * rowH + AXIS_H;
  const scale = leadingScale(steps);
  const theme = { low: colours["tissue-seq-0"] ?? "#183159", mid: colours["tissue-seq-1"] ?? "#2c7aa6", high: colours["tissue-seq-2"] ?? "#77b9dd" };
  const first = steps[0]?.compartments ?? [];
  // A column reaches halfway to its neighbours, so the columns tile the time axis.
  const edge = (i: number) => (i <= 0 ? x(steps[0]!.timeMin) : i >= steps.length ? x(total) : x((steps[i - 1]!.timeMin + steps[i]!.timeMin) / 2));

  const move = (e: KeyboardEvent) => {
    const by = e.shiftKey ? 10 : 1;
    const last = steps.length - 1;
    const at = column ?? -1;
    const keys: Record<string, () => number | null> = {
      ArrowRight: () => Math.min(last, at + by),
      ArrowLeft: () => Math.max(0, at < 0 ? 0 : at - by),
      Home: () => 0,
      End: () => last,
      Escape: () => null,
    };
    const next = keys[e.key];
    if (!next) return;
    e.preventDefault();
    setColumn(next());
  };

  const read = column === null ? null : steps[column];
  const leadingOf = (s: TissueStep) => s.compartments.find((c) => c.isLeading) ?? s.compartments[0];
  const controllingOf = (s: TissueStep) => s.compartments.find((c) => c.isControlling);

  return (
    <div className="tissue-map">
      <svg
        role="img"
        tabIndex={0}
        aria-label={tissueTextAlternative(steps, thalmann)}
        viewBox={`0 0 ${WIDTH} ${height}`}
        width="100%"
        onKeyDown={move}
        onMouseLeave={() => setColumn(null)}
        onMouseMove={(e) => {
          const box = e.currentTarget.getBoundingClientRect();
          const t = (((e.clientX - box.left) / box.width) * WIDTH - LABEL_W) / plotW * total;
          let best = 0;
          steps.forEach((s, i) => {
            if (Math.abs(s.timeMin - t) < Math.abs(steps[best]!.timeMin - t)) best = i;
          });
          setColumn(best);
        }}
      >
        <defs>
          <pattern id={hatchId} width="6" height="6" patternUnits="userSpaceOnUse" patternTransform="rotate(45)">
            <line x1="0" y1="0" x2="0" y2="6" style={{ stroke: "var(--tissue-over-hatch)" }} strokeWidth="3" />
          </pattern>
        </defs>
        <text x={0} y={12} className="tissue-strip-label">
          {thalmann ? "Leading compartment, % of MPTT window" : "Leading compartment, % of GF window"}
        </text>
        <polyline
          className="tissue-leading"
          fill="none"
          points={steps.map((s) => `${x(s.timeMin)},${STRIP_H - (Math.max(0, s.leading) / scale) * (STRIP_H - 16)}`).join(" ")}
        />
        {steps.map((s, i) =>
          s.compartments.map((c, r) => {
            const paint = cellPaint(c.saturationPercent, theme);
            const props = { x: edge(i), y: mapTop + r * rowH, width: Math.max(0.5, edge(i + 1) - edge(i)), height: rowH };
            return (
              <g key={`${i}-${r}`} data-saturation={c.saturationPercent}>
                <rect {...props} style={{ fill: paint.fill }} />
                {paint.hatched ? <rect {...props} fill={`url(#${hatchId})`} className="tissue-hatch" /> : null}
              </g>
            );
          }),
        )}
        {first.map((c, r) => (
          <text key={c.compartment} x={0} y={mapTop + r * rowH + rowH / 2 + 4} className="tissue-row-label">
            {`C${c.compartment} ${fixed(c.halfTimeMin, c.halfTimeMin < 10 ? 1 : 0)}′`}
          </text>
        ))}
        <polyline
          className="tissue-leading-line"
          fill="none"
          points={steps
            .map((s) => {
              const r = s.compartments.indexOf(leadingOf(s)!);
              return `${x(s.timeMin)},${mapTop + r * rowH + rowH / 2}`;
            })
            .join(" ")}
        />
        {timeTicks(total).map((t) => (
          <text key={t} x={x(t)} y={height - 6} textAnchor="middle" className="tissue-tick">
            {t}
          </text>
        ))}
        {read ? <line x1={x(read.timeMin)} x2={x(read.timeMin)} y1={0} y2={height - AXIS_H} className="tissue-cursor" /> : null}
      </svg>
      {read ? <TissueReadout step={read} leading={leadingOf(read)} controlling={controllingOf(read)} thalmann={thalmann} /> : null}
    </div>
  );
}

function TissueReadout({ step, leading, controlling, thalmann }: { step: TissueStep; leading: TissueStep["compartments"][number] | undefined; controlling: TissueStep["compartments"][number] | undefined; thalmann: boolean }) {
  if (!leading) return null;
  const half = (c: { compartment: number; halfTimeMin: number }) => `C${c.compartment} (${fixed(c.halfTimeMin, c.halfTimeMin < 10 ? 1 : 0)}′ ½t)`;
  return (
    <dl className="tissue-readout" aria-live="polite">
      <div>
        <dt>LEADING</dt>
        <dd>{half(leading)}</dd>
      </div>
      <div>
        <dt>LOAD</dt>
        <dd>{leading.saturationPercent < 0 ? "Below ambient" : `${fixed(leading.saturationPercent)} % of limit`}</dd>
      </div>
      <div>
        <dt>{thalmann ? "WINDOW USED" : "GF USED"}</dt>
        <dd>{`${fixed(Math.max(0, step.leading))} %`}</dd>
      </div>
      {controlling ? (
        <div>
          <dt>SETS CEILING</dt>
          <dd>{half(controlling)}</dd>
        </div>
      ) : null}
      {leading.saturationPercent > 100 ? <div className="tissue-over-flag">▲ OVER LIMIT</div> : null}
    </dl>
  );
}

export interface TissueViewProps {
  header: string;
  message: string | null;
  steps: readonly TissueStep[];
  thalmann: boolean;
}

export function TissueView({ header, message, steps, thalmann }: TissueViewProps) {
  return (
    <section className="results-card tissue-view">
      <h3 className="tissue-header">{header}</h3>
      {message !== null ? <p className="results-empty">{message}</p> : <TissueHeatMap steps={steps} thalmann={thalmann} />}
    </section>
  );
}
