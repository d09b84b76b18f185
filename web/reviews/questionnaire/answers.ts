// The diver's answers and the answers the dive data gives, as the review keeps
// them and as the account service stores them.

import type { z } from "zod";
import type { reviewAnswerSchema } from "@quorvane/contract";
import type { AdherenceReport } from "../adherence";

/** One question's answer, as saved. */
export type ReviewAnswer = z.infer<typeof reviewAnswerSchema>;
export type AnswerValue = ReviewAnswer["value"];

/** Answers by question id; null marks a key the diver cleared (saved as null). */
export type Answers = Readonly<Record<string, ReviewAnswer | null>>;

/** An answer the dive data gives, before the diver's own answers are laid over it. */
export interface DerivedAnswer {
  value: number | boolean;
  confidence: number;
  basis: string;
}

/** Derived answers by question id (only those confident enough to use). */
export type DerivedAnswers = Readonly<Record<string, DerivedAnswer>>;

/** The adherence report with the fields only the native command gives. */
export interface ReviewAdherenceReport extends AdherenceReport {
  ascentRateOrdinal?: number;
  stopShortfallOrdinal?: number;
  stopPlannedMin?: number;
  stopHeldMin?: number;
  stopShapeOrdinal?: number;
  plannedDeepStopPercent?: number;
  actualDeepStopPercent?: number;
  sawtoothProfile?: boolean;
  sawtoothOscillations?: number;
  sawtoothReversalM?: number;
  setpointStabilityOrdinal?: number;
  meanSetpointDeviationBar?: number;
  ppo2Exceeded?: boolean;
  ppo2LimitBar?: number;
  peakPpo2Bar?: number;
  plannedPeakPpo2Bar?: number;
}

/** The value of an answer that counts: present and not null. */
export function answerValue(answers: Answers, id: string): AnswerValue | undefined {
  const a = answers[id];
  return a && a.value !== null ? a.value : undefined;
}
