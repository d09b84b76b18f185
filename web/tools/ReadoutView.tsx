// A tool's readout: the primary figure (with its rail), the secondary
// figures, the verdict and the extras of a few tools. Colours come from the
// theme's custom properties through the stylesheet.

import type { Ref } from "react";
import { STATUS_WORDS, type Figure, type Readout, type Scale, type Verdict } from "./readout";

const DASH = "-";

function Rail({ scale }: { scale: Scale }) {
  const at = (x: number) => `${Math.max(0, Math.min(100, (x / scale.max) * 100))}%`;
  return (
    <div className="tool-rail" role="presentation">
      <div className="tool-rail-track">
        <div className="tool-rail-fill" style={{ width: at(scale.value) }} />
        {scale.marks.map((m) => (
          <span key={`${m.kind}-${m.at}-${m.label}`} className={`tool-rail-mark tool-rail-mark--${m.kind}`} style={{ left: at(m.at) }}>
            <span className="tool-rail-label">{m.label}</span>
          </span>
        ))}
      </div>
    </div>
  );
}

export function FigureView({ figure, primary, stale }: { figure: Figure; primary?: boolean; stale?: boolean }) {
  const words = STATUS_WORDS[figure.status];
  return (
    <div className={`tool-figure tool-figure--${figure.status}${primary ? " tool-figure--primary" : ""}`}>
      <dt>{figure.label}</dt>
      <dd>
        <span className="tool-figure-value">{figure.value ?? DASH}</span>
        {figure.unit && figure.value !== null ? <span className="tool-figure-unit"> {figure.unit}</span> : null}
        {words ? <span className="visually-hidden"> {words}</span> : null}
        {stale ? <span className="tool-stale">Not current</span> : null}
      </dd>
      {figure.scale ? <Rail scale={figure.scale} /> : null}
      {figure.note ? <p className="tool-figure-note">{figure.note}</p> : null}
    </div>
  );
}

function MixBar({ o2, he, n2 }: { o2: number; he: number; n2: number }) {
  const parts = [
    { key: "o2", label: "O₂", value: o2 },
    { key: "he", label: "He", value: he },
    { key: "n2", label: "N₂", value: n2 },
  ].filter((p) => p.value > 0);
  return (
    <div className="tool-mix-bar" role="img" aria-label={`O₂ ${o2} %, He ${he} %, N₂ ${n2} %`}>
      {parts.map((p) => (
        <span key={p.key} className={`tool-mix-part tool-mix-part--${p.key}`} style={{ flexGrow: p.value }}>
          {p.label} {p.value}
        </span>
      ))}
    </div>
  );
}

export function VerdictView({ verdict }: { verdict: Verdict }) {
  return (
    <p className={`tool-verdict tool-verdict--${verdict.status}`} role={verdict.status === "error" ? "alert" : "status"}>
      {verdict.text}
    </p>
  );
}

export interface ReadoutViewProps {
  readout: Readout | null;
  stale: boolean;
  problem: Verdict | null;
  primaryRef?: Ref<HTMLDivElement>;
  /** "RMV from a dive": adopt the figure as the shared RMV. */
  onAdopt?: (rmv: number) => void;
  adopted?: boolean;
}

export function ReadoutView({ readout, stale, problem, primaryRef, onAdopt, adopted }: ReadoutViewProps) {
  const verdict = problem ?? readout?.verdict ?? null;
  const adopt = readout?.adoptRmv;
  return (
    <section className="tool-readout" aria-label="Answer">
      <div ref={primaryRef}>
        {readout ? <dl className="tool-primary">{<FigureView figure={readout.primary} primary stale={stale} />}</dl> : null}
      </div>
      {readout?.mixBar ? <MixBar {...readout.mixBar} /> : null}
      {readout?.steps ? (
        <div className="tool-steps">
          <h3>{readout.steps.title}</h3>
          {readout.steps.items.length === 0 ? (
            <p>{readout.steps.empty}</p>
          ) : (
            <ol>
              {readout.steps.items.map((s, i) => (
                <li key={i}>
                  <span className="tool-step-action">{s.action}</span> <span className="tool-step-amount">{s.amount}</span>
                  <p>{s.text}</p>
                </li>
              ))}
            </ol>
          )}
        </div>
      ) : null}
      {readout && readout.figures.length > 0 ? (
        <dl className="tool-figures">
          {readout.figures.map((f, i) => (
            <FigureView key={i} figure={f} stale={stale} />
          ))}
        </dl>
      ) : null}
      {verdict ? <VerdictView verdict={verdict} /> : null}
      {adopt !== undefined && onAdopt && !stale ? (
        <div className="tool-adopt">
          <button type="button" disabled={adopted} onClick={() => onAdopt(adopt)}>
            {adopted ? "In use" : `Use ${adopt} L/min`}
          </button>
          <p>{adopted ? `${adopt} L/min is set as your RMV in the other consumption tools.` : "Use this figure in Gas needed, Turn pressure and Minimum gas."}</p>
        </div>
      ) : null}
    </section>
  );
}
