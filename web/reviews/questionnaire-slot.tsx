// SLOT: the questionnaire (its questions, the answers derived from the dive,
// the reading, triage and the steps component) is built on its own branch.
// Until its module (./questionnaire) is merged, the review screens use these
// stand-ins: nothing is derived, no reading is given, a saved review is never
// complete, and the steps area says the questionnaire is not here yet. Each
// stand-in is replaced by the module's own export when it lands.

import type { ReviewItem } from "./review-list";
import type { Answers } from "./autosave";
import type { ReviewReport } from "./review-store";

export const QUESTIONNAIRE_VERSION = "1.0.0";

/** The reading a saved review carries with its answers. */
export interface ReadingSummary {
  conductScore: number | null;
  conductBand: "Conservative" | "Moderate" | "Provocative" | null;
  triageLevel: "Urgent" | "Monitor" | null;
}

export function readingSummary(_answers: Answers, _ccr: boolean): ReadingSummary {
  return { conductScore: null, conductBand: null, triageLevel: null };
}

export function reviewComplete(_answers: Answers, _item: ReviewItem): boolean {
  return false;
}

/** Answers taken from the recorded dive and the report. */
export function derivedAnswers(_item: ReviewItem, _report: ReviewReport | null): Answers {
  return {};
}

export interface ReviewStepsProps {
  item: ReviewItem;
  answers: Answers;
  onChange(answers: Answers): void;
  comparison: React.ReactNode;
}

/** The steps of the review; until the questionnaire lands, only the comparison. */
export function ReviewSteps({ comparison }: ReviewStepsProps) {
  return <>{comparison}</>;
}
