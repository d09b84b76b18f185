// Symptom triage: any reported symptom is taken seriously, and one that can
// mean decompression illness of the nervous system or lungs is an emergency.

import { answerValue, type Answers } from "./answers";
import { QUESTIONS, type SymptomQuestion } from "./questionnaire";

export type TriageLevel = "Urgent" | "Monitor";

export interface ReportedSymptom {
  id: string;
  riskFactor: string;
  text: string;
  serious: boolean;
  severity?: string;
}

export interface Triage {
  level: TriageLevel | null;
  symptoms: ReportedSymptom[];
  /** Minutes after surfacing, when the diver gave it. */
  onsetMin: number | null;
}

export const URGENT_MESSAGE = "You reported a symptom that can indicate decompression illness.";
export const MONITOR_MESSAGE = "You reported a possible post-dive symptom.";
export const MONITOR_ADVICE =
  "Keep monitoring how you feel. If it worsens or a neurological sign appears, call your local emergency number, breathe 100% oxygen and seek dive-medical advice.";

/** How the reading is headed while a symptom stands. */
export const READING_HEADINGS: Record<TriageLevel, { heading: string; text: string }> = {
  Urgent: {
    heading: "Serious symptom reported: act now",
    text: "Follow the emergency guidance at the top of this review first. The dive-conduct reading can wait until you are safe.",
  },
  Monitor: {
    heading: "Symptom reported: keep watching it",
    text: "A reported symptom matters more than this score. If it worsens or a new sign appears, breathe oxygen and get dive-medical advice.",
  },
};

const SYMPTOMS = QUESTIONS.filter((q): q is SymptomQuestion => q.type === "symptom");

export function triageReview(answers: Answers): Triage {
  const symptoms: ReportedSymptom[] = [];
  for (const q of SYMPTOMS) {
    if (answerValue(answers, q.id) !== true) continue;
    const severity = answers[q.id]?.severity;
    symptoms.push({ id: q.id, riskFactor: q.riskFactor, text: q.text, serious: q.serious, ...(severity ? { severity } : {}) });
  }
  const onset = answerValue(answers, "sx_onset_time");
  const level: TriageLevel | null = symptoms.some((s) => s.serious) ? "Urgent" : symptoms.length > 0 ? "Monitor" : null;
  return { level, symptoms, onsetMin: typeof onset === "number" && Number.isFinite(onset) ? onset : null };
}

export function onsetText(onsetMin: number): string {
  return `Onset about ${Math.round(onsetMin)} min after surfacing`;
}
