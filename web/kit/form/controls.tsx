// Small building blocks of the editor's sections.

import { useId, type ReactNode } from "react";

export function Card({ title, children, className }: { title: string; children?: ReactNode; className?: string }) {
  const id = useId();
  return (
    <section className={`editor-card${className ? ` ${className}` : ""}`} aria-labelledby={id}>
      <h3 id={id}>{title}</h3>
      {children}
    </section>
  );
}

export interface Option<T extends string | number> {
  value: T;
  label: string;
}

/** A choice among a few options, as a row of pressed buttons. */
export function Segmented<T extends string | number | boolean>({
  label,
  value,
  options,
  onChange,
  disabled,
}: {
  label: string;
  value: T;
  options: { value: T; label: string }[];
  onChange: (value: T) => void;
  disabled?: boolean;
}) {
  const id = useId();
  return (
    <div className="form-field">
      <span id={id} className="form-label">
        {label}
      </span>
      <div className="segmented" role="group" aria-labelledby={id}>
        {options.map((o) => (
          <button
            key={String(o.value)}
            type="button"
            aria-pressed={o.value === value}
            disabled={disabled}
            onClick={() => o.value !== value && onChange(o.value)}
          >
            {o.label}
          </button>
        ))}
      </div>
    </div>
  );
}

export function OnOff({ label, value, onChange }: { label: string; value: boolean; onChange: (on: boolean) => void }) {
  return (
    <Segmented
      label={label}
      value={value}
      onChange={onChange}
      options={[
        { value: true, label: "On" },
        { value: false, label: "Off" },
      ]}
    />
  );
}

export function SelectField<T extends string | number>({
  label,
  value,
  options,
  onChange,
  disabled,
  title,
  placeholder,
}: {
  label: string;
  value: T | null;
  options: Option<T>[];
  onChange: (value: T) => void;
  disabled?: boolean;
  title?: string;
  /** A first entry that stands for no choice. */
  placeholder?: string;
}) {
  const id = useId();
  const index = value === null ? -1 : options.findIndex((o) => o.value === value);
  return (
    <div className="form-field">
      <label htmlFor={id}>{label}</label>
      <select
        id={id}
        value={index < 0 ? "" : String(index)}
        disabled={disabled}
        title={title}
        onChange={(e) => {
          const chosen = options[Number(e.target.value)];
          if (e.target.value !== "" && chosen) onChange(chosen.value);
        }}
      >
        {placeholder !== undefined || index < 0 ? (
          <option value="" disabled={placeholder === undefined}>
            {placeholder ?? ""}
          </option>
        ) : null}
        {options.map((o, i) => (
          <option key={i} value={String(i)}>
            {o.label}
          </option>
        ))}
      </select>
    </div>
  );
}

/** Settings the plan's owner sets, shown to the other members as a list. */
export function ReadOnlyList({ note, rows }: { note: string; rows: [string, string][] }) {
  return (
    <div className="readonly-list">
      <p className="readonly-note">{note}</p>
      <dl>
        {rows.map(([k, v], i) => (
          <div key={i}>
            <dt>{k}</dt>
            <dd>{v}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}
