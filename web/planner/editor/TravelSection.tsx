// "Travel": the descent table and the three ascent rates.

import type { PlannerSettings } from "@quorvane/contract";
import { BUILT_IN_SETTINGS } from "@quorvane/contract";
import { Card, ReadOnlyList } from "../../kit/form/controls";
import { deepestDepth, withSegmentAdded, withSegmentRemoved } from "./editor-model";
import { NumberField } from "../../kit/form/NumberField";
import { planActions, type SectionProps } from "./section-props";

type Segments = NonNullable<PlannerSettings["descentSegments"]>;
type Ascent = NonNullable<PlannerSettings["ascentRates"]>;

const ASCENT_ROWS: { key: keyof Ascent; label: string }[] = [
  { key: "maxDepthToFirstStop", label: "Max Depth to First Stop" },
  { key: "betweenStops", label: "First Stop to Last Stop" },
  { key: "lastStopToSurface", label: "Last Stop to Surface" },
];

const from = (segments: Segments, i: number) => (i === 0 ? "Surface" : `${segments[i - 1]!.toDepthM ?? "?"} m`);
const to = (segments: Segments, i: number) => (i === segments.length - 1 ? "Max depth" : `${segments[i]!.toDepthM} m`);

export function TravelSection({ plan, owner, readOnlyNote }: SectionProps) {
  const segments: Segments = plan.config.descentSegments ?? BUILT_IN_SETTINGS.descentSegments;
  const ascent: Ascent = plan.config.ascentRates ?? BUILT_IN_SETTINGS.ascentRates;
  const setSegments = (next: Segments) => planActions().updateConfig({ descentSegments: next });
  const setSegment = (i: number, patch: Partial<Segments[number]>) => setSegments(segments.map((s, j) => (j === i ? { ...s, ...patch } : s)));

  if (!owner) {
    return (
      <Card title="Descent & Ascent">
        <ReadOnlyList
          note={readOnlyNote}
          rows={[
            ...segments.map((s, i): [string, string] => [`${from(segments, i)} → ${to(segments, i)}`, `${s.rateMPerMin} m/min`]),
            ...ASCENT_ROWS.map(({ key, label }): [string, string] => [label, `${ascent[key]} m/min`]),
          ]}
        />
      </Card>
    );
  }

  return (
    <Card title="Descent & Ascent">
      <table className="descent-table">
        <thead>
          <tr>
            <th>From</th>
            <th>To</th>
            <th>Rate (m/min)</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {segments.map((s, i) => (
            <tr key={i}>
              <td>{from(segments, i)}</td>
              <td>
                {i === segments.length - 1 ? (
                  "Max depth"
                ) : (
                  <NumberField
                    label={`Segment ${i + 1} end depth`}
                    unit="m"
                    value={s.toDepthM}
                    onCommit={(v) => v !== null && setSegment(i, { toDepthM: v })}
                    min={1}
                  />
                )}
              </td>
              <td>
                <NumberField
                  label={`Segment ${i + 1} rate`}
                  value={s.rateMPerMin}
                  onCommit={(v) => v !== null && setSegment(i, { rateMPerMin: v })}
                  min={0.1}
                  step={0.1}
                />
              </td>
              <td>
                {segments.length > 1 ? (
                  <button type="button" aria-label={`Remove segment ${i + 1}`} onClick={() => setSegments(withSegmentRemoved(segments, i))}>
                    Remove
                  </button>
                ) : null}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <button type="button" onClick={() => setSegments(withSegmentAdded(segments, deepestDepth(plan)))}>
        Add segment
      </button>
      <div className="form-field-row">
        {ASCENT_ROWS.map(({ key, label }) => (
          <NumberField
            key={key}
            label={label}
            unit="m/min"
            value={ascent[key] as number}
            onCommit={(v) => v !== null && planActions().updateConfig({ ascentRates: { ...ascent, [key]: v } })}
            min={0.1}
            step={0.1}
          />
        ))}
      </div>
    </Card>
  );
}
