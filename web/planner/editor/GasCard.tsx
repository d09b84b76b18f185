// A gas card of the "Gases" section, and the circuit blocks it shares with
// the gas editor's preview.

import type { PlannerGasMix } from "@quorvane/contract";
import { cylinderSetOf } from "@quorvane/contract";
import { isNum, num } from "../../kit/ui/figures";
import { DEPTH_LABELS, mergeBlockFindings, type BlockAnalysis, type CircuitBlockSpec, type MergedFindings } from "./gas-analysis";
import { cylinderSummary, isPrimaryGas } from "./gas-model";
import type { GasAnalysisState } from "./use-gas-analyses";

/** A depth with at most one decimal: "21 m", "56.6 m". */
export function metres(x: unknown): string {
  return isNum(x) ? `${Math.round(x * 10) / 10} m` : "-";
}

interface Figure {
  label: string;
  value: string;
  warn: boolean;
}

const notOk = (status: string | undefined) => status !== undefined && status !== "ok";

export function blockFigures(block: Pick<BlockAnalysis, "spec" | "depthM" | "analysis">): Figure[] {
  const a = block.analysis;
  return [
    { label: DEPTH_LABELS[block.spec.depth.kind], value: a ? metres(block.depthM) : "-", warn: notOk(a?.modStatus) },
    { label: "ppO₂", value: a ? num(a.ppo2, 2) : "-", warn: notOk(a?.ppo2Status) },
    { label: "Density", value: a && isNum(a.densityGl) ? `${num(a.densityGl, 2)} g/L` : "-", warn: notOk(a?.densityStatus) },
    { label: "EAD", value: a ? metres(a.eadM) : "-", warn: notOk(a?.narcosisStatus) },
  ];
}

/** The rule line's parts after the limit: the MOD (unless the figures are at the MOD) and the minimum depth. */
export function ruleParts(block: Pick<BlockAnalysis, "spec" | "analysis" | "modAnalysis">): string[] {
  const a = block.analysis;
  const parts = [`ppO₂ ≤ ${block.spec.limitBar.toFixed(2)} bar`];
  if (!a) return parts;
  if (block.spec.depth.kind !== "mod") {
    const mod = a.modAboveSurface ? "None" : isNum(a.modM) ? metres(a.modM) : "∞";
    parts.push(`MOD ${mod}`);
  }
  if (isNum(a.minDepthM) && a.minDepthM > 0) parts.push(`Min depth ${metres(a.minDepthM)}`);
  return parts;
}

export function CircuitBlock({ block }: { block: Pick<BlockAnalysis, "spec" | "depthM" | "analysis" | "modAnalysis"> }) {
  return (
    <div className="circuit-block">
      <h5>{block.spec.title}</h5>
      <p className="circuit-rule">
        {ruleParts(block).map((p) => (
          <span key={p}>{p}</span>
        ))}
      </p>
      <dl className="circuit-figures">
        {blockFigures(block).map((f) => (
          <div key={f.label} className={f.warn ? "is-warn" : undefined}>
            <dt>{f.label}</dt>
            <dd>{f.value}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}

/**
 * The blocks to show for the gas as it stands: each with the latest answer
 * for its circuit (until a newer one arrives), or dashes without one.
 */
export function shownBlocks(specs: readonly CircuitBlockSpec[], answers: readonly BlockAnalysis[] | null): BlockAnalysis[] {
  return specs.map((spec) => {
    const last = answers?.find((b) => b.spec.circuit === spec.circuit);
    return last ? { ...last, spec } : { spec, depthM: null, analysis: null, modAnalysis: null };
  });
}

export function Findings({ merged }: { merged: MergedFindings }) {
  if (merged.warnings.length === 0 && merged.notes.length === 0) return null;
  return (
    <ul className="gas-findings">
      {merged.warnings.map((w) => (
        <li key={w.message} className="gas-finding gas-finding--warn">
          {w.message}
        </li>
      ))}
      {merged.notes.map((w) => (
        <li key={w.message} className="gas-finding">
          {w.message}
        </li>
      ))}
    </ul>
  );
}

export interface GasCardProps {
  gas: PlannerGasMix;
  /** What the planner's last run of the plan says about this gas (that it never breathes it). */
  planNotes?: readonly string[];
  specs: readonly CircuitBlockSpec[];
  state: GasAnalysisState | undefined;
  onEdit: () => void;
  onRemove: () => void;
  /** Opens the blending calculator for the gas, where the tools offer one. */
  onBlend?: () => void;
}

export function GasCard({ gas, planNotes = [], specs, state, onEdit, onRemove, onBlend }: GasCardProps) {
  // A failed analysis leaves the figures at "-".
  const blocks = shownBlocks(specs, state?.failed ? null : (state?.blocks ?? null));
  const analysed = mergeBlockFindings(blocks);
  // The planner's word on the gas goes first: it speaks of the plan as computed.
  const merged: MergedFindings = {
    ...analysed,
    warnings: [...planNotes.map((message) => ({ severity: "Info" as const, code: "decoGasNeverBreathed", message })), ...analysed.warnings],
  };
  const cylinders = cylinderSetOf(gas);
  return (
    <article className="gas-card" style={{ ["--gas-color" as string]: gas.color }} aria-label={gas.name}>
      <header className="gas-card-head">
        <span className="gas-swatch" aria-hidden="true" />
        <h4>{gas.name}</h4>
        {isPrimaryGas(gas) ? <span className="chip">Primary</span> : null}
        {merged.warnings.length > 0 ? <span className="chip chip--warn">Check limits</span> : null}
      </header>
      <p className="gas-card-line">{[gas.useType, cylinderSummary(cylinders)].filter(Boolean).join(" · ")}</p>
      <p className="gas-card-line">
        O₂ {gas.o2}% · He {gas.he}% · N₂ {100 - gas.o2 - gas.he}%
      </p>
      {blocks.map((b) => (
        <CircuitBlock key={b.spec.circuit} block={b} />
      ))}
      <Findings merged={merged} />
      <footer className="gas-card-actions">
        <button type="button" onClick={onEdit} aria-label={`Edit ${gas.name}`}>
          Edit
        </button>
        {onBlend ? (
          <button type="button" onClick={onBlend} aria-label={`Blend ${gas.name}`}>
            Blend
          </button>
        ) : null}
        <button type="button" onClick={onRemove} aria-label={`Remove ${gas.name}`}>
          Remove
        </button>
      </footer>
    </article>
  );
}
