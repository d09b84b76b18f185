// The review's steps: the comparison and what the data answered, the
// questions left to the diver, and the reading, with the emergency guidance
// on top whenever a symptom is reported. Everything here is health data:
// session replay never sees it.

import { useEffect, useId, useState, type ReactNode } from "react";
import { plural } from "../../kit/ui/figures";
import { Modal } from "../../kit/ui/modal";
import { answerValue, type Answers, type DerivedAnswer, type DerivedAnswers, type ReviewAdherenceReport, type ReviewAnswer } from "./answers";
import { lessRiskyThanRecorded, overrideAnswer } from "./derive";
import { emergencyHotline, telHref } from "./emergency";
import { numericError, questionById, QUESTIONNAIRE, QUESTIONS, type NumericQuestion, type Question } from "./questionnaire";
import { readReview, type ConductBand, type Reading } from "./reading";
import { openingStep, stepSections, STEPS, visibleSteps, type StepContext, type StepDef, type StepKey } from "./steps";
import { MONITOR_ADVICE, MONITOR_MESSAGE, onsetText, READING_HEADINGS, triageReview, URGENT_MESSAGE, type Triage } from "./triage";
import "./questionnaire.css";

/**
 * Mount one per review (key it by plan and dive): the step it opens on is
 * chosen from the answers it is mounted with.
 */
export interface ReviewStepsProps {
  /** The review's answers by question id (null: cleared by the diver). */
  answers: Answers;
  /** The answers the dive data gives (`deriveAnswers(...).derived`); their questions are not asked again. */
  derived: DerivedAnswers;
  /** Called with the whole new answer set after every edit. */
  onAnswersChange: (next: Answers) => void;
  /** The adherence report, for the reading's data floors. */
  report?: ReviewAdherenceReport | null;
  /** A rebreather plan: its rebreather-only questions are asked and scored. */
  ccr?: boolean;
  /** Water-temperature hints (`deriveAnswers(...).hints`). */
  hints?: readonly string[];
  /** The host's plan-versus-actual display, shown on the "Review" step. */
  comparison?: ReactNode;
}

const REPLAY_BLOCK = "qv-replay-block";

const SINGULAR_UNITS: Partial<Record<NumericQuestion["unit"], string>> = { dives: "dive", days: "day" };

/** A count's unit as it reads beside the count: "1 dive", "2 dives". */
export function unitOf(unit: NumericQuestion["unit"], value: number): string {
  return plural(value, SINGULAR_UNITS[unit] ?? unit, unit);
}

/** How an answer reads back to the diver. */
export function answerLabel(q: Question, value: ReviewAnswer["value"]): string {
  if (value === null) return "";
  switch (q.type) {
    case "ordinal5":
      return typeof value === "number" ? (q.scale[Math.min(4, Math.max(0, Math.round(value)))] ?? String(value)) : String(value);
    case "numeric":
      return q.unit === "%" ? `${value}%` : `${value} ${typeof value === "number" ? unitOf(q.unit, value) : q.unit}`;
    default:
      return value === true ? "Yes" : value === false ? "No" : String(value);
  }
}

// ---------------------------------------------------------------- controls

interface ControlProps {
  q: Question;
  answer: ReviewAnswer | null | undefined;
  onPick: (value: ReviewAnswer["value"], extra?: Partial<ReviewAnswer>) => void;
  /** Take a typed number only when the field is left or Enter is pressed (not on every keystroke). */
  commitOnBlur?: boolean;
}

function Choices<T extends number | boolean | string>(props: { name: string; options: readonly { label: string; value: T }[]; value: unknown; onPick: (v: T) => void }) {
  return (
    <div className="qv-choices" role="radiogroup" aria-label={props.name}>
      {props.options.map((o) => (
        <button key={String(o.value)} type="button" role="radio" aria-checked={props.value === o.value} onClick={() => props.onPick(o.value)}>
          {o.label}
        </button>
      ))}
    </div>
  );
}

const YES_NO = [
  { label: "Yes", value: true },
  { label: "No", value: false },
];

function NumericControl({ q, answer, onPick, commitOnBlur }: ControlProps & { q: NumericQuestion }) {
  const stored = answer?.value;
  const [text, setText] = useState(typeof stored === "number" ? String(stored) : "");
  const [error, setError] = useState<string | null>(null);
  const id = useId();
  // Follow answers that change from outside (saved answers arriving, a cleared answer).
  useEffect(() => {
    setText((t) => {
      if (typeof stored === "number") return t.trim() !== "" && Number(t) === stored ? t : String(stored);
      // No answer: an entry that is out of range stays on screen with its message.
      return t.trim() !== "" && numericError(q, Number(t)) ? t : "";
    });
  }, [stored, q]);
  const commit = (raw: string) => {
    if (raw.trim() === "") {
      setError(null);
      if (stored !== undefined && stored !== null) onPick(null);
      return;
    }
    const value = Number(raw);
    const message = numericError(q, value);
    setError(message);
    if (!message && value !== stored) onPick(value);
  };
  return (
    <div className="qv-numeric">
      <input
        id={id}
        type="number"
        inputMode="decimal"
        aria-label={q.text}
        aria-invalid={error ? true : undefined}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          if (!commitOnBlur) commit(e.target.value);
        }}
        onBlur={commitOnBlur ? (e) => commit(e.target.value) : undefined}
        onKeyDown={commitOnBlur ? (e) => e.key === "Enter" && commit(e.currentTarget.value) : undefined}
      />
      <span className="qv-unit">{unitOf(q.unit, Number(text))}</span>
      {error ? (
        <p className="qv-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}

function QuestionControl({ q, answer, onPick, commitOnBlur }: ControlProps) {
  const value = answer?.value;
  switch (q.type) {
    case "ordinal5":
      return <Choices name={q.text} options={q.scale.map((label, k) => ({ label, value: k }))} value={value} onPick={onPick} />;
    case "boolean":
      return <Choices name={q.text} options={YES_NO} value={value} onPick={onPick} />;
    case "numeric":
      return <NumericControl q={q} answer={answer} onPick={onPick} commitOnBlur={commitOnBlur} />;
    case "symptom":
      return (
        <>
          <Choices name={q.text} options={YES_NO} value={value} onPick={onPick} />
          {value === true && q.severityAsked ? (
            <div className="qv-severity">
              <span>How bad is it?</span>
              <Choices
                name={`Severity: ${q.text}`}
                options={QUESTIONNAIRE.severityScale.map((label) => ({ label, value: label }))}
                value={answer?.severity}
                onPick={(severity) => onPick(true, { severity })}
              />
            </div>
          ) : null}
        </>
      );
  }
}

function QuestionBlock({ q, answers, setAnswer }: { q: Question; answers: Answers; setAnswer: (id: string, a: ReviewAnswer | null) => void }) {
  const answer = answers[q.id];
  const onPick = (value: ReviewAnswer["value"], extra: Partial<ReviewAnswer> = {}) => {
    if (value === null) return setAnswer(q.id, null);
    // A symptom's severity only stands while the symptom does.
    const keep = q.type === "symptom" && value === true && answer?.severity ? { severity: answer.severity } : {};
    setAnswer(q.id, { value, source: "diver", ...keep, ...extra });
  };
  return (
    <li className="qv-question" data-question={q.id}>
      <p className="qv-question-text">{q.text}</p>
      {q.help ? <p className="qv-help">{q.help}</p> : null}
      <QuestionControl q={q} answer={answer} onPick={onPick} />
      {answerValue(answers, q.id) !== undefined ? (
        <button type="button" className="qv-clear" onClick={() => setAnswer(q.id, null)}>
          Clear answer
        </button>
      ) : null}
    </li>
  );
}

// ---------------------------------------------------------------- answers from the data

interface PendingOverride {
  id: string;
  value: ReviewAnswer["value"];
}

function DerivedList({ answers, derived, setAnswer }: { answers: Answers; derived: DerivedAnswers; setAnswer: (id: string, a: ReviewAnswer | null) => void }) {
  const [editing, setEditing] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingOverride | null>(null);
  const [reason, setReason] = useState("");
  const reasonId = useId();
  const entries = Object.entries(derived).filter(([id]) => questionById(id));
  if (entries.length === 0) return null;

  const take = (id: string, d: DerivedAnswer, value: ReviewAnswer["value"], note?: string) => {
    setAnswer(id, overrideAnswer(d, value, note));
    setEditing(null);
  };
  const pick = (id: string, d: DerivedAnswer, value: ReviewAnswer["value"]) => {
    if (lessRiskyThanRecorded(id, d, value)) {
      setReason("");
      setPending({ id, value });
    } else {
      take(id, d, value);
    }
  };
  const pendingDerived = pending ? derived[pending.id] : undefined;

  return (
    <section className="qv-derived" aria-label="Answered from your dive data">
      <h3>Answered from your dive data</h3>
      <ul>
        {entries.map(([id, d]) => {
          const q = questionById(id)!;
          const answer = answers[id];
          const overridden = answer?.source === "diver" && answer.corrected;
          const shown = answer && answer.value !== null ? answer.value : d.value;
          return (
            <li key={id} className="qv-derived-item" data-question={id}>
              <p className="qv-question-text">{q.text}</p>
              <p className="qv-derived-value">{answerLabel(q, shown)}</p>
              <p className="qv-basis">{overridden ? `Diver override. The dive computer recorded: ${d.basis}` : `Answered from your dive data · ${d.basis}`}</p>
              {editing === id ? (
                // A corrected number is confirmed once typed, not digit by digit.
                <QuestionControl q={q} answer={answer} onPick={(value) => pick(id, d, value)} commitOnBlur />
              ) : (
                <button type="button" className="qv-change" onClick={() => setEditing(id)}>
                  Change
                </button>
              )}
            </li>
          );
        })}
      </ul>
      <Modal
        open={pending !== null}
        onClose={() => setPending(null)}
        title="Confirm your change"
        className={`confirm-dialog qv-confirm ${REPLAY_BLOCK}`}
        footer={
          <>
            <button type="button" onClick={() => setPending(null)}>
              Keep the recording
            </button>
            <button
              type="button"
              className="primary-button"
              disabled={reason.trim() === ""}
              onClick={() => {
                if (pending && pendingDerived) take(pending.id, pendingDerived, pending.value, reason.trim());
                setPending(null);
              }}
            >
              Use my answer
            </button>
          </>
        }
      >
        {pendingDerived ? <p>The dive computer recorded: {pendingDerived.basis}</p> : null}
        <label htmlFor={reasonId}>Why the recording is wrong (required)</label>
        <textarea id={reasonId} value={reason} maxLength={2000} onChange={(e) => setReason(e.target.value)} />
      </Modal>
    </section>
  );
}

// ---------------------------------------------------------------- triage

export function EmergencyGuidance({ triage }: { triage: Triage }) {
  if (!triage.level) return null;
  const hotline = emergencyHotline();
  const details = (
    <>
      <ul className="qv-symptoms">
        {triage.symptoms.map((s) => (
          <li key={s.id}>
            {s.riskFactor}
            {s.severity ? ` · ${s.severity}` : ""}
          </li>
        ))}
      </ul>
      {triage.onsetMin !== null ? <p>{onsetText(triage.onsetMin)}</p> : null}
    </>
  );
  if (triage.level === "Monitor") {
    return (
      <section className={`qv-triage qv-triage-monitor ${REPLAY_BLOCK}`} role="status" data-level="Monitor">
        <h3>{MONITOR_MESSAGE}</h3>
        <p>{MONITOR_ADVICE}</p>
        {details}
      </section>
    );
  }
  return (
    <section className={`qv-triage qv-triage-urgent ${REPLAY_BLOCK}`} role="alert" data-level="Urgent">
      <h3>{URGENT_MESSAGE}</h3>
      <ol>
        <li>
          <strong>Call your local emergency number now</strong> and say you are a diver with possible decompression illness.
        </li>
        <li>Breathe 100% oxygen if you have it, lie still, and do not dive again.</li>
        {hotline ? (
          <li>
            Then call Divers Alert Network (24 h): <a href={telHref(hotline)}>{hotline}</a>. Do not dismiss it, even if it seems mild or is fading.
          </li>
        ) : null}
      </ol>
      {/* Without a hotline the warning not to dismiss the symptom still stands. */}
      {hotline ? null : <p>Do not dismiss it, even if it seems mild or is fading.</p>}
      {details}
    </section>
  );
}

// ---------------------------------------------------------------- reading

const METER: readonly [ConductBand, number][] = [
  ["Conservative", 25],
  ["Moderate", 30],
  ["Provocative", 45],
];

function ReadingView({ reading, triage }: { reading: Reading; triage: Triage }) {
  const heading = triage.level ? READING_HEADINGS[triage.level] : null;
  return (
    <div className="qv-reading">
      {heading ? (
        <div className="qv-reading-symptom">
          <h3>{heading.heading}</h3>
          <p>{heading.text}</p>
        </div>
      ) : null}
      {reading.band === null ? null : (
        <>
          <p className="qv-score">
            <span className="qv-score-number">{reading.score}</span>
            <span className={`qv-band qv-band-${reading.band.toLowerCase()}`}>{reading.band}</span>
          </p>
          <div className="qv-meter" role="img" aria-label={`Stress index ${reading.score} of 100`}>
            {METER.map(([band, width]) => (
              <span key={band} className={`qv-meter-${band.toLowerCase()}`} style={{ width: `${width}%` }} />
            ))}
            <span className="qv-meter-marker" style={{ left: `${reading.score}%` }} />
          </div>
          <p className="qv-summary">{reading.summary}</p>
        </>
      )}
      {reading.moreAnswersNote ? <p className="results-muted">{reading.moreAnswersNote}</p> : null}
      {reading.contradiction ? (
        <div className="qv-contradiction">
          <h4>{reading.contradiction.heading}</h4>
          {reading.contradiction.lines.map((line) => (
            <p key={line}>{line}</p>
          ))}
        </div>
      ) : null}
      {reading.contributors.length > 0 ? (
        <>
          <ul className="qv-contributors">
            {reading.contributors.map((c) => (
              <li key={c.id}>
                <span className="qv-contributor-name">{c.riskFactor}</span>
                <span className="results-muted">{c.evidence}</span>
                <span className="results-muted">{c.weightLine}</span>
              </li>
            ))}
          </ul>
          <h4>For your next dive</h4>
          <ul className="qv-tips">
            {reading.contributors
              .filter((c) => c.tip)
              .map((c) => (
                <li key={c.id}>{c.tip}</li>
              ))}
          </ul>
        </>
      ) : null}
    </div>
  );
}

// ---------------------------------------------------------------- steps

function StepQuestions({ step, answers, ctx, hints, setAnswer, onNoSymptoms }: {
  step: StepDef;
  answers: Answers;
  ctx: StepContext;
  hints: readonly string[];
  setAnswer: (id: string, a: ReviewAnswer | null) => void;
  onNoSymptoms: () => void;
}) {
  return (
    <>
      {step.key === "feel" ? (
        <button type="button" className="qv-none-apply" onClick={onNoSymptoms}>
          I've read these: none apply, I feel fine
        </button>
      ) : null}
      {stepSections(step, answers, ctx).map((section) => (
        <fieldset key={section.title} className="qv-section">
          <legend>{section.title}</legend>
          {section.title === "Thermal & Exertion" && hints.length > 0 ? <p className="qv-hints">From your dive log: {hints.join(" · ")}</p> : null}
          <ol>
            {section.questions.map((q) => (
              <QuestionBlock key={q.id} q={q} answers={answers} setAnswer={setAnswer} />
            ))}
          </ol>
        </fieldset>
      ))}
    </>
  );
}

export function ReviewSteps(props: ReviewStepsProps) {
  const { answers, derived, onAnswersChange, report = null, ccr = false, hints = [] } = props;
  const ctx: StepContext = { derived, ccr };
  const [current, setCurrent] = useState<StepKey>(() => openingStep(answers, ctx));
  const steps = visibleSteps(answers, ctx);
  // A step can vanish when the data answers its last question: show the next one that stands.
  const found = steps.findIndex((s) => s.key === current);
  const index = found !== -1 ? found : stepAfter(steps, current);
  const step = steps[index]!;
  const next = steps[index + 1];
  const triage = triageReview(answers);

  const setAnswer = (id: string, answer: ReviewAnswer | null) => onAnswersChange({ ...answers, [id]: answer });
  const noSymptoms = () => {
    const next: Record<string, ReviewAnswer | null> = { ...answers };
    for (const q of QUESTIONS) {
      if (q.type === "symptom" && answerValue(answers, q.id) === undefined) next[q.id] = { value: false, source: "diver" };
    }
    onAnswersChange(next);
  };

  return (
    <div className={`qv-review-steps ${REPLAY_BLOCK}`}>
      <EmergencyGuidance triage={triage} />
      <nav className="qv-step-list" aria-label="Review steps">
        {steps.map((s) => (
          <button key={s.key} type="button" aria-current={s.key === step.key ? "step" : undefined} onClick={() => setCurrent(s.key)}>
            {s.name}
          </button>
        ))}
      </nav>
      <section className="qv-step" aria-labelledby={`qv-step-${step.key}`}>
        <h2 id={`qv-step-${step.key}`}>{step.title}</h2>
        {step.key === "review" ? (
          <>
            {props.comparison}
            <DerivedList answers={answers} derived={derived} setAnswer={setAnswer} />
          </>
        ) : step.key === "reading" ? (
          <ReadingView reading={readReview(answers, { ccr, report })} triage={triage} />
        ) : (
          <StepQuestions step={step} answers={answers} ctx={ctx} hints={hints} setAnswer={setAnswer} onNoSymptoms={noSymptoms} />
        )}
      </section>
      <div className="qv-step-buttons">
        {index > 0 ? (
          <button type="button" onClick={() => setCurrent(steps[index - 1]!.key)}>
            Back
          </button>
        ) : null}
        {next ? (
          <button type="button" className="primary-button" onClick={() => setCurrent(next.key)}>
            {next.key === "reading" ? "See your reading" : `Continue to ${next.name}`}
          </button>
        ) : null}
      </div>
      <p className="qv-disclaimer">
        This review is for education and dive-planning reflection only. It is <strong>not a medical device</strong> and does not diagnose, treat, or rule out
        decompression sickness. If you feel unwell after diving, seek advice from a physician trained in dive medicine.
      </p>
    </div>
  );
}

/** The position of the first visible step that comes after `key` in the full order. */
function stepAfter(steps: readonly StepDef[], key: StepKey): number {
  const rank = (k: StepKey) => STEPS.findIndex((s) => s.key === k);
  const at = steps.findIndex((s) => rank(s.key) > rank(key));
  return at === -1 ? steps.length - 1 : at;
}
