// One numeric input of the planner and the tools (see number-field.ts for
// its rules). The typed text lives here; the value lives with the caller and
// changes only through `onCommit`.

import { useEffect, useId, useRef, useState } from "react";
import { useHeldInputs } from "./held-inputs";
import { fieldError, formatNumber, heldNumber, IDLE_DEFAULT_MS, onLeaving, parseNumberText, whileTyping, type NumberRule } from "./number-field";

export interface NumberFieldProps extends NumberRule {
  label: string;
  value: number | null | undefined;
  onCommit: (value: number | null) => void;
  /** Unit shown after the input ("m", "min", "bar", …). */
  unit?: string;
  step?: number;
  placeholder?: string;
  disabled?: boolean;
  /** Tooltip of the input (for instance why it is disabled). */
  title?: string;
  /** A message from outside the field (a rule across fields), shown in place of its own. */
  error?: string | null;
  /** Hint under the field. */
  hint?: string;
  inputRef?: React.Ref<HTMLInputElement>;
  className?: string;
  onEnter?: () => void;
  /** Told whether the field's text is acceptable, whenever that changes. */
  onValidity?: (valid: boolean) => void;
}

const sameNumber = (a: number | null, b: number | null | undefined) => a === (b ?? null);

export function NumberField(props: NumberFieldProps) {
  const { label, value, onCommit, unit, step, placeholder, disabled, title, error, hint, inputRef, className, onEnter, onValidity, ...rule } =
    props;
  const id = useId();
  const held = useHeldInputs(label);
  // A field shown again takes back the text it held when it was left.
  const [text, setText] = useState(() => held.sink?.held(held.key)?.text ?? formatNumber(value));
  const idleTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const ruleRef = useRef<NumberRule>(rule);
  ruleRef.current = rule;
  const commitRef = useRef(onCommit);
  commitRef.current = onCommit;
  const valueRef = useRef(value ?? null);
  valueRef.current = value ?? null;

  // A value committed from outside (a preset, another member's edit) replaces the typed text.
  const shownValue = useRef(value);
  useEffect(() => {
    if (shownValue.current === value) return;
    shownValue.current = value;
    setText((current) => {
      const parsed = parseNumberText(current);
      const shown = parsed.kind === "number" ? parsed.value : null;
      if (parsed.kind !== "invalid" && sameNumber(shown, value)) return current;
      return formatNumber(value);
    });
  }, [value]);

  useEffect(() => () => clearTimeout(idleTimer.current), []);

  const commit = (next: number | null) => {
    if (!sameNumber(next, valueRef.current)) commitRef.current(next);
  };

  const onChange = (next: string) => {
    setText(next);
    clearTimeout(idleTimer.current);
    const outcome = whileTyping(next, ruleRef.current);
    if (outcome.kind === "commit") commit(outcome.value);
    const idle = ruleRef.current.idleDefault;
    if (idle !== undefined && parseNumberText(next).kind === "empty") {
      idleTimer.current = setTimeout(() => {
        setText(formatNumber(idle));
        commit(idle);
      }, IDLE_DEFAULT_MS);
    }
  };

  const onBlur = () => {
    clearTimeout(idleTimer.current);
    const outcome = onLeaving(text, valueRef.current, ruleRef.current);
    setText(outcome.text);
    if (outcome.commit !== undefined) commit(outcome.commit);
  };

  // A number the field refuses is not applied: the form hears of it, with
  // what it keeps instead, until the text is mended or replaced.
  const withUnit = (t: string) => (unit ? `${t} ${unit}` : t);
  const heldEntry =
    !disabled && heldNumber(text, rule)
      ? { label: held.label, typed: withUnit(text.trim()), text, message: fieldError(text, rule) ?? "", applied: value == null ? "no value" : withUnit(formatNumber(value)) }
      : null;
  const heldKey = JSON.stringify(heldEntry);
  useEffect(() => {
    held.sink?.report(held.key, heldEntry);
    // The entry is compared by its text; a held value outlives the field (it is shown with the plan).
  }, [heldKey, held.sink, held.key]);

  const message = disabled ? null : fieldError(text, rule, error);
  const validityRef = useRef(onValidity);
  validityRef.current = onValidity;
  const valid = message === null;
  useEffect(() => validityRef.current?.(valid), [valid]);
  useEffect(() => () => validityRef.current?.(true), []);
  const errorId = `${id}-error`;
  const hintId = `${id}-hint`;
  const describedBy = [message ? errorId : null, hint ? hintId : null].filter(Boolean).join(" ") || undefined;
  return (
    <div className={`form-field number-field${className ? ` ${className}` : ""}`}>
      <label htmlFor={id}>{label}</label>
      <div className="number-field-input">
        <input
          id={id}
          ref={inputRef}
          type="text"
          inputMode={rule.integer ? "numeric" : "decimal"}
          autoComplete="off"
          value={text}
          placeholder={placeholder}
          disabled={disabled}
          title={title}
          data-step={step}
          aria-invalid={message ? true : undefined}
          aria-describedby={describedBy}
          onChange={(e) => onChange(e.target.value)}
          onBlur={onBlur}
          onKeyDown={(e) => {
            if (e.key === "Enter" && onEnter) {
              onBlur();
              onEnter();
            }
          }}
        />
        {unit ? <span className="number-field-unit">{unit}</span> : null}
      </div>
      {message ? (
        <p className="form-field-error" id={errorId}>
          {message}
        </p>
      ) : null}
      {hint ? (
        <p className="form-field-hint" id={hintId}>
          {hint}
        </p>
      ) : null}
    </div>
  );
}
