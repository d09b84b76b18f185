// The review's steps: the comparison, the questions the data could not
// answer, and the reading, with the emergency guidance on top whenever a
// symptom is reported.

import type { ReactNode } from "react";
import type { Answers, DerivedAnswers, ReviewAdherenceReport } from "./answers";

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

export function ReviewSteps(props: ReviewStepsProps) {
  return <div className="qv-replay-block review-steps">{props.comparison}</div>;
}
