// Form parts the settings dialogs share.

import { type ReactNode, useId, useState } from "react";

export function TextField(props: {
  label: string;
  value: string;
  onChange(value: string): void;
  error?: string | null;
  type?: string;
  autoComplete?: string;
  inputMode?: "numeric" | "email" | "text";
  maxLength?: number;
  autoFocus?: boolean;
  /** Keeps what is typed out of session recordings (codes, secrets). */
  private?: boolean;
  after?: ReactNode;
}) {
  const id = useId();
  const errorId = `${id}-error`;
  return (
    <div className="form-field">
      <label htmlFor={id}>{props.label}</label>
      <div className="form-field-row">
        <input
          id={id}
          className={props.private ? "qv-replay-block" : undefined}
          type={props.type ?? "text"}
          value={props.value}
          autoComplete={props.autoComplete}
          inputMode={props.inputMode}
          maxLength={props.maxLength}
          autoFocus={props.autoFocus}
          aria-invalid={props.error ? true : undefined}
          aria-describedby={props.error ? errorId : undefined}
          onChange={(e) => props.onChange(e.target.value)}
        />
        {props.after}
      </div>
      {props.error ? (
        <p id={errorId} className="form-field-error">
          {props.error}
        </p>
      ) : null}
    </div>
  );
}

export function PasswordField(props: { label: string; value: string; onChange(v: string): void; error?: string | null; autoComplete: string; autoFocus?: boolean }) {
  const [shown, setShown] = useState(false);
  return (
    <TextField
      {...props}
      type={shown ? "text" : "password"}
      after={
        <button type="button" className="field-toggle" onClick={() => setShown((s) => !s)}>
          {shown ? "Hide password" : "Show password"}
        </button>
      }
    />
  );
}

export function CodeField(props: { label: string; value: string; onChange(v: string): void; error?: string | null }) {
  return (
    <TextField
      label={props.label}
      value={props.value}
      onChange={props.onChange}
      error={props.error}
      inputMode="numeric"
      autoComplete="one-time-code"
      maxLength={6}
      autoFocus
      private
    />
  );
}

export function FormMessage({ text, tone = "error" }: { text: string | null; tone?: "error" | "warning" | "note" }) {
  if (!text) return null;
  return (
    <p className={`form-message form-message--${tone}`} role={tone === "note" ? "status" : "alert"}>
      {text}
    </p>
  );
}

/** A form whose submit runs the action (Enter in a field included). */
export function ActionForm({ onSubmit, children, className }: { onSubmit(): void; children: ReactNode; className?: string }) {
  return (
    <form
      className={className}
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        onSubmit();
      }}
    >
      {children}
    </form>
  );
}
