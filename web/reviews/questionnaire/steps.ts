// Which questions each step of a review asks, which steps there are, where a
// review opens and when it is complete. Questions the dive data answered are
// not asked again; rebreather questions only come up on a rebreather plan.

import { answerValue, type Answers, type DerivedAnswers } from "./answers";
import { QUESTIONNAIRE, type Question, type SectionTitle } from "./questionnaire";

export type StepKey = "review" | "feel" | "dive" | "you" | "next" | "reading";

export interface StepDef {
  key: StepKey;
  name: string;
  title: string;
  sections: readonly SectionTitle[];
}

export const STEPS: readonly StepDef[] = [
  { key: "review", name: "Review", title: "How the dive compares to the plan", sections: [] },
  { key: "feel", name: "Feel", title: "How you feel", sections: ["Symptoms & Outcome"] },
  { key: "dive", name: "The dive", title: "How the dive went", sections: ["Ascent & Decompression", "Oxygen Exposure", "Thermal & Exertion"] },
  { key: "you", name: "You", title: "You, that day", sections: ["Condition & Fitness", "Hydration & Loading"] },
  { key: "next", name: "Next 24h", title: "The next 24 hours", sections: ["After the Dive"] },
  { key: "reading", name: "Reading", title: "Your decompression-stress reading", sections: [] },
];

export interface StepContext {
  derived: DerivedAnswers;
  ccr: boolean;
}

const ONSET = "sx_onset_time";

function anySymptom(answers: Answers): boolean {
  return QUESTIONNAIRE.sections.some((s) => s.questions.some((q) => q.type === "symptom" && answerValue(answers, q.id) === true));
}

/** The questions a step asks, by section. The onset time is asked only once a symptom is reported. */
export function stepSections(step: StepDef, answers: Answers, ctx: StepContext): { title: SectionTitle; questions: Question[] }[] {
  const symptom = anySymptom(answers);
  return QUESTIONNAIRE.sections
    .filter((s) => step.sections.includes(s.title))
    .map((s) => ({
      title: s.title,
      questions: s.questions.filter((q) => !(q.rebreatherOnly && !ctx.ccr) && !(q.id in ctx.derived) && (q.id !== ONSET || symptom)),
    }))
    .filter((s) => s.questions.length > 0);
}

export function shownQuestions(step: StepDef, answers: Answers, ctx: StepContext): Question[] {
  return stepSections(step, answers, ctx).flatMap((s) => s.questions);
}

/** The steps of this review: "Review" and "Reading" always, the others when they have a question to ask. */
export function visibleSteps(answers: Answers, ctx: StepContext): StepDef[] {
  return STEPS.filter((s) => s.sections.length === 0 || shownQuestions(s, answers, ctx).length > 0);
}

const unanswered = (questions: readonly Question[], answers: Answers) => questions.filter((q) => answerValue(answers, q.id) === undefined);

/** The first step when nothing is answered, else the first with open questions, else the last. */
export function openingStep(answers: Answers, ctx: StepContext): StepKey {
  const steps = visibleSteps(answers, ctx);
  const asked = steps.flatMap((s) => shownQuestions(s, answers, ctx));
  if (unanswered(asked, answers).length === asked.length) return steps[0]!.key;
  const open = steps.find((s) => unanswered(shownQuestions(s, answers, ctx), answers).length > 0);
  return (open ?? steps[steps.length - 1]!).key;
}

/** Complete when every question the review shows is answered. */
export function isReviewComplete(answers: Answers, ctx: StepContext): boolean {
  return visibleSteps(answers, ctx).every((s) => unanswered(shownQuestions(s, answers, ctx), answers).length === 0);
}
