// "Profile": the plan's levels.

import { useEffect, useRef, useState } from "react";
import { Card, ReadOnlyList } from "../../kit/form/controls";
import { HeldScopeContext, levelScope } from "../../kit/form/held-inputs";
import { NumberField } from "../../kit/form/NumberField";
import { planActions, type SectionProps } from "./section-props";

export const NEW_LEVEL = { depth: 20, bottomTime: 15 } as const;

export function ProfileSection({ plan, owner, readOnlyNote }: SectionProps) {
  const depthInputs = useRef(new Map<number, HTMLInputElement>());
  const [focusLevel, setFocusLevel] = useState<number | null>(null);

  // "Add level" puts the cursor in the new level's depth.
  useEffect(() => {
    if (focusLevel === null) return;
    depthInputs.current.get(focusLevel)?.focus();
    setFocusLevel(null);
  }, [focusLevel]);

  if (!owner) {
    return (
      <Card title="Depth Profile">
        <ReadOnlyList
          note={readOnlyNote}
          rows={plan.levels.map((l, i) => [`Level ${i + 1}${l.label ? ` · ${l.label}` : ""}`, `${l.depth} m · ${l.bottomTime} min`])}
        />
      </Card>
    );
  }

  return (
    <Card title="Depth Profile">
      <div className="level-cards">
        {plan.levels.map((level, i) => (
          <HeldScopeContext.Provider key={level.id} value={levelScope(level.id, i)}>
          <div className="level-card">
            <div className="level-card-head">
              <h4>Level {i + 1}</h4>
              {level.label ? <span className="level-card-label">{level.label}</span> : null}
              <button type="button" className="level-remove" aria-label={`Remove level ${i + 1}`} onClick={() => planActions().removeLevel(level.id)}>
                Remove
              </button>
            </div>
            <div className="form-field-row">
              <NumberField
                label="Depth"
                unit="m"
                value={level.depth}
                onCommit={(depth) => depth !== null && planActions().updateLevel(level.id, { depth })}
                min={1}
                step={0.1}
                requiredText="Enter a depth"
                rangeText="Depth must be at least 1 m"
                inputRef={(el) => {
                  if (el) depthInputs.current.set(level.id, el);
                  else depthInputs.current.delete(level.id);
                }}
              />
              <NumberField
                label="Bottom Time"
                unit="min"
                value={level.bottomTime}
                onCommit={(bottomTime) => bottomTime !== null && planActions().updateLevel(level.id, { bottomTime })}
                integer
                min={0}
                requiredText="Enter a bottom time"
                rangeText="Bottom time cannot be negative"
              />
            </div>
            <div className="form-field">
              <label htmlFor={`level-label-${level.id}`}>Label (optional)</label>
              <input
                id={`level-label-${level.id}`}
                type="text"
                autoComplete="off"
                maxLength={80}
                placeholder="e.g., wreck bottom"
                value={level.label}
                onChange={(e) => planActions().updateLevel(level.id, { label: e.target.value })}
              />
            </div>
          </div>
          </HeldScopeContext.Provider>
        ))}
      </div>
      <button
        type="button"
        onClick={() => {
          const id = planActions().addLevel({ ...NEW_LEVEL });
          if (id !== null) setFocusLevel(id);
        }}
      >
        Add level
      </button>
    </Card>
  );
}
