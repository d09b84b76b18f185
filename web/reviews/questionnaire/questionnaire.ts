// The post-dive questionnaire as data: what is asked, how each answer scores,
// the evidence behind it, and what we tell the diver about it. Saved reviews
// name the version they were answered against, so a change to questions or
// scoring gets a new version.

export type EvidenceGrade = "strong" | "moderate" | "weak" | "theoretical";

/** How much an answer counts in the reading, by the strength of the evidence behind its question. */
export const EVIDENCE_WEIGHTS: Readonly<Record<EvidenceGrade, number>> = {
  strong: 1,
  moderate: 0.6,
  weak: 0.3,
  theoretical: 0.2,
};

export type SectionTitle =
  | "Ascent & Decompression"
  | "Oxygen Exposure"
  | "Thermal & Exertion"
  | "Condition & Fitness"
  | "Hydration & Loading"
  | "Symptoms & Outcome"
  | "After the Dive";

export type NumericUnit = "%" | "OTU" | "dives" | "days" | "min" | "h";

/** A numeric answer's points: the first band whose bound the value does not exceed; `upTo: null` takes the rest. */
export interface PointBand {
  upTo: number | null;
  points: number;
}

interface QuestionBase {
  id: string;
  text: string;
  evidence: EvidenceGrade;
  riskFactor: string;
  /** Shown under "For your next dive" when the answer contributes to the reading. */
  tip?: string;
  /** Shown with the question. */
  help?: string;
  /** Overrides the evidence weight (the onset time is asked, never scored). */
  weight?: number;
  /** Asked only about a rebreather plan. */
  rebreatherOnly?: boolean;
}

export interface OrdinalQuestion extends QuestionBase {
  type: "ordinal5";
  /** The five labelled steps, answer 0 to 4. */
  scale: readonly [string, string, string, string, string];
}

export interface BooleanQuestion extends QuestionBase {
  type: "boolean";
  /** The answer that carries the risk. */
  risky: boolean;
}

export interface NumericQuestion extends QuestionBase {
  type: "numeric";
  unit: NumericUnit;
  bands: readonly PointBand[];
}

/** A symptom, answered yes or no; never scored, it drives the triage. */
export interface SymptomQuestion extends QuestionBase {
  type: "symptom";
  /** A type II symptom: a yes makes the triage urgent. */
  serious: boolean;
  /** The diver grades how bad it is. */
  severityAsked: boolean;
}

export type Question = OrdinalQuestion | BooleanQuestion | NumericQuestion | SymptomQuestion;

export interface Section {
  title: SectionTitle;
  questions: readonly Question[];
}

export interface NumericBound {
  min: number;
  max: number;
  message: string;
}

export interface Questionnaire {
  version: "1.0.0";
  sections: readonly Section[];
  severityScale: readonly [string, string, string, string, string];
  /** Valid range of a numeric answer by unit; `otherBound` for any other unit. */
  numericBounds: Readonly<Record<NumericUnit, NumericBound>>;
  otherBound: NumericBound;
}

const ordinal = (
  id: string,
  text: string,
  scale: OrdinalQuestion["scale"],
  evidence: EvidenceGrade,
  riskFactor: string,
  extra: Partial<QuestionBase> = {},
): OrdinalQuestion => ({ id, text, type: "ordinal5", scale, evidence, riskFactor, ...extra });

const yesNo = (id: string, text: string, risky: boolean, evidence: EvidenceGrade, riskFactor: string, extra: Partial<QuestionBase> = {}): BooleanQuestion => ({
  id,
  text,
  type: "boolean",
  risky,
  evidence,
  riskFactor,
  ...extra,
});

const numeric = (
  id: string,
  text: string,
  unit: NumericUnit,
  bands: readonly PointBand[],
  evidence: EvidenceGrade,
  riskFactor: string,
  extra: Partial<QuestionBase> = {},
): NumericQuestion => ({ id, text, type: "numeric", unit, bands, evidence, riskFactor, ...extra });

const symptom = (id: string, text: string, serious: boolean, evidence: EvidenceGrade, riskFactor: string, extra: Partial<QuestionBase> = {}): SymptomQuestion => ({
  id,
  text,
  type: "symptom",
  serious,
  severityAsked: !serious,
  evidence,
  riskFactor,
  weight: 0,
  ...extra,
});

export const QUESTIONNAIRE: Questionnaire = {
  version: "1.0.0",
  sections: [
    {
      title: "Ascent & Decompression",
      questions: [
        ordinal(
          "ascent_rate_control",
          "How controlled was your ascent rate?",
          ["Slow & controlled", "Mostly steady", "A little quick", "Often too fast", "Rushed / uncontrolled"],
          "moderate",
          "Ascent rate",
          { tip: "Keep ascents to ~9-10 m/min from depth and slower near the surface. Fast ascents raise post-dive bubble grades." },
        ),
        ordinal(
          "deco_stops_completed",
          "Did you complete every required decompression or safety stop as planned?",
          ["All stops, in full", "All, slightly short", "Trimmed a stop", "Missed a short stop", "Missed one or more stops"],
          "strong",
          "Omitted decompression",
          { tip: "Omitted decompression is one of the strongest, best-evidenced DCS risk factors: hold every mandatory stop." },
        ),
        ordinal(
          "stop_schedule_shape",
          "Did your ascent follow the planned stop schedule, or did you linger deep or cut shallow stops short?",
          ["Exactly as planned", "Minor drift", "Some deep bias", "Notable deep bias", "Deep-heavy, shallow cut"],
          "strong",
          "Deep-stop bias",
          { tip: "NEDU man-trials showed shifting stop time deep increased DCS for equal total deco: respect the shallow stops." },
        ),
        yesNo("gas_switches_made", "Did you make all planned decompression-gas switches at the correct depths?", false, "strong", "Missed gas switch", {
          tip: "A missed switch to a richer deco gas slows off-gassing: recompute remaining deco on the gas you actually breathed.",
          help: 'Answer "No" if any planned switch was missed, late, or at the wrong depth.',
        }),
        yesNo("sawtooth_profile", "Did your depth repeatedly rise and fall through the dive (a sawtooth profile)?", true, "theoretical", "Sawtooth profile", {
          tip: "Repeated mini-ascents may seed bubbles, so keep depth changes smooth and deliberate.",
        }),
        ordinal(
          "ccr_setpoint_stability",
          "How stable was your loop ppO₂ / setpoint relative to your plan?",
          ["Held as planned", "Minor drift", "Some deviation", "Frequent deviation", "Large / late changes"],
          "moderate",
          "CCR setpoint stability",
          {
            rebreatherOnly: true,
            tip: "Your computer assumes the programmed setpoint is held: a lower real ppO₂ means more inert loading than planned.",
          },
        ),
      ],
    },
    {
      title: "Oxygen Exposure",
      questions: [
        numeric(
          "cns_clock_pct",
          "What was your CNS oxygen-clock percentage for this dive, if tracked?",
          "%",
          [
            { upTo: 80, points: 0 },
            { upTo: 100, points: 2 },
            { upTo: 150, points: 3 },
            { upTo: null, points: 4 },
          ],
          "strong",
          "CNS oxygen toxicity",
          {
            tip: 'Keep CNS below 80% per dive and 100% per day. Above 100% is outside tested limits, not merely "high".',
            help: "A seizure can occur without warning; CNS% is a dose tracker, not a safety guarantee.",
          },
        ),
        yesNo("ppo2_exceeded", "Did your ppO₂ exceed 1.6 bar at any point?", true, "strong", "CNS oxygen toxicity", {
          tip: "Work at ≤1.4 bar and treat 1.6 bar as a deco ceiling: higher ppO₂ sharply raises seizure risk.",
        }),
        numeric(
          "otu_load",
          "Approximate OTU / pulmonary oxygen load today, if tracked?",
          "OTU",
          [
            { upTo: 300, points: 0 },
            { upTo: 600, points: 2 },
            { upTo: null, points: 3 },
          ],
          "moderate",
          "Pulmonary oxygen toxicity",
          { tip: "Watch cumulative OTU on multi-day trips: pulmonary limits are operational guides, roughly 300/day." },
        ),
        yesNo(
          "oxtox_warning_signs",
          "Did you notice any oxygen-toxicity warning signs (visual changes, ringing ears, twitching, nausea, irritability, dizziness)?",
          true,
          "strong",
          "CNS oxygen toxicity",
          { tip: "Any oxtox warning sign means reduce ppO₂ immediately, but absence of warning never rules risk out." },
        ),
      ],
    },
    {
      title: "Thermal & Exertion",
      questions: [
        ordinal(
          "thermal_bottom",
          "How warm were you during the deepest, working part of the dive?",
          ["Cool & comfortable", "Comfortable", "Warm", "Very warm", "Actively heated / hot"],
          "strong",
          "Warm on the bottom",
          {
            tip: 'Being warm at depth increases inert-gas uptake: the NEDU rule is "cool on the bottom, warm on the ascent."',
            help: "Counter-intuitive but well-evidenced: warmth at depth raises risk; warmth during deco lowers it.",
          },
        ),
        ordinal(
          "thermal_deco",
          "How warm were you during your ascent and decompression stops?",
          ["Comfortably warm", "Slightly cool", "Cool", "Cold", "Chilled / shivering"],
          "strong",
          "Cold during decompression",
          { tip: "Off-gassing is faster when you are warm during deco. Being cold on the stops meaningfully raises risk." },
        ),
        ordinal(
          "exertion_bottom",
          "How hard were you working at depth?",
          ["Relaxed, minimal effort", "Light", "Moderate", "Hard", "Heavy exertion"],
          "strong",
          "Exertion at depth",
          { tip: "Exertion at depth is DAN’s top-listed risk factor: heavy work raises perfusion and inert-gas uptake." },
        ),
        ordinal(
          "exertion_deco",
          "How hard were you working during your ascent and stops?",
          ["Still / gentle", "Light movement", "Moderate", "Working", "Vigorous exertion"],
          "moderate",
          "Exertion during decompression",
          { tip: "Gentle movement helps off-gassing; vigorous exertion on the stops promotes bubbles, so keep it easy." },
        ),
        ordinal(
          "co2_workload",
          "Did you feel heavy breathing, breathlessness, or a CO₂ headache (high work of breathing)?",
          ["Breathing easy", "Slightly worked", "Noticeable", "Laboured", "Breathless / CO₂ headache"],
          "strong",
          "CO₂ retention",
          { tip: "CO₂ build-up dilates cerebral vessels and potentiates oxygen toxicity: slow down and ventilate fully." },
        ),
      ],
    },
    {
      title: "Condition & Fitness",
      questions: [
        ordinal(
          "general_condition",
          "How did your body feel going into the dive?",
          ["Rested & strong", "Good", "A little off", "Run-down", "Unwell"],
          "moderate",
          "General condition & fitness",
          { tip: "Fitness and recovery modulate risk: dive within your condition and stand down when you feel unwell." },
        ),
        ordinal(
          "sleep_quality",
          "How well-rested were you before diving?",
          ["Fully rested", "Adequately rested", "A bit short", "Poorly rested", "Severely sleep-deprived"],
          "weak",
          "Sleep & fatigue",
          { tip: "Fatigue is a recognised predisposing factor and also mimics DCS, so start rested." },
        ),
        yesNo("pfo_known", "Do you have a known PFO or right-to-left shunt?", true, "strong", "PFO / right-to-left shunt", {
          tip: "A shunt lets venous bubbles bypass the lungs: favour conservative profiles and discuss it with a dive physician.",
        }),
        yesNo("prior_dcs", "Have you had decompression sickness before?", true, "moderate", "Prior DCS history", {
          tip: "A prior hit is associated with recurrence: dive more conservatively than the schedule that caused it.",
        }),
        yesNo("alcohol_recent", "Did you drink alcohol in the 12 hours before diving?", true, "weak", "Alcohol", {
          tip: "Alcohol’s DCS link is precautionary rather than proven, but it dehydrates and impairs judgment, so avoid it before diving.",
        }),
      ],
    },
    {
      title: "Hydration & Loading",
      questions: [
        ordinal(
          "hydration_state",
          "How well-hydrated were you before and between dives?",
          ["Well-hydrated", "Adequately", "A little dry", "Under-hydrated", "Clearly dehydrated"],
          "moderate",
          "Hydration",
          { tip: "Sensible hydration supports inert-gas washout, but over-hydration has its own risks, so aim for normal, not excess." },
        ),
        numeric(
          "dives_today",
          "How many dives did you make today?",
          "dives",
          [
            { upTo: 2, points: 0 },
            { upTo: 3, points: 1 },
            { upTo: 4, points: 2 },
            { upTo: null, points: 3 },
          ],
          "moderate",
          "Repetitive loading",
          { tip: "Repetitive dives accumulate inert gas: lengthen surface intervals and ease the profile through the day." },
        ),
        numeric(
          "consecutive_days",
          "How many consecutive days have you been diving?",
          "days",
          [
            { upTo: 3, points: 0 },
            { upTo: 5, points: 1 },
            { upTo: null, points: 2 },
          ],
          "moderate",
          "Multi-day loading",
          { tip: "Multi-day deep loading can outpace any acclimatisation: build in rest days on longer trips." },
        ),
        yesNo("reverse_profile", "Was any dive deeper than the one before it (a reverse profile)?", true, "weak", "Reverse profile", {
          tip: "Plan the deepest dive first where practical; large reverse-profile differentials are best avoided.",
        }),
      ],
    },
    {
      title: "Symptoms & Outcome",
      questions: [
        numeric("sx_onset_time", "If you have any symptoms, how long after surfacing did they begin?", "min", [{ upTo: null, points: 0 }], "strong", "Symptom onset timing", {
          weight: 0,
          help: "Most DCS symptoms begin within an hour of surfacing, and earlier onset tends to be more serious.",
        }),
        symptom("sx_joint_pain", "Any unusual joint or limb pain (elbows, shoulders, knees)?", false, "strong", "Joint pain (Type I)"),
        symptom("sx_skin", "Any skin itching, rash, or a mottled / marbled appearance?", false, "strong", "Skin / cutis marmorata", {
          help: "A marbled rash can signal a shunt and more serious involvement: do not dismiss it.",
        }),
        symptom("sx_fatigue", "Unusual, disproportionate tiredness after this dive?", false, "moderate", "Constitutional fatigue"),
        symptom("sx_numbness", 'Any numbness, tingling, or "pins and needles"?', true, "strong", "Neurological (Type II)"),
        symptom("sx_weakness", "Any muscle weakness, clumsiness, or difficulty moving a limb?", true, "strong", "Neurological (Type II)"),
        symptom("sx_vestibular", "Any dizziness, vertigo, ringing ears, or hearing change?", true, "strong", "Inner-ear (Type II)"),
        symptom("sx_cognitive", "Any confusion, trouble concentrating, or slurred speech?", true, "strong", "Cerebral (Type II)"),
        symptom("sx_respiratory", "Any cough, chest pain behind the breastbone, or breathlessness?", true, "strong", 'Cardiopulmonary ("chokes")'),
        symptom("sx_spinal", "Any band-like torso pain, trouble urinating, or leg weakness?", true, "strong", "Spinal (Type II)"),
      ],
    },
    {
      title: "After the Dive",
      questions: [
        // Lower is riskier: a short wait before flying scores the most.
        numeric(
          "flying_window",
          "How long until you next fly or drive to significant altitude?",
          "h",
          [
            { upTo: 12, points: 4 },
            { upTo: 18, points: 2 },
            { upTo: 24, points: 1 },
            { upTo: null, points: 0 },
          ],
          "strong",
          "Flying after diving",
          { tip: "Wait ≥12 h after a single no-deco dive, ≥18 h after repetitive/multi-day dives, and longer after decompression dives." },
        ),
        yesNo("postdive_exertion", "Do you plan strenuous exercise or heavy lifting in the next 24 hours?", true, "moderate", "Post-dive exertion", {
          tip: "Strenuous activity can mobilise bubbles, so keep it easy for 12-24 h after diving.",
        }),
        yesNo("postdive_heat", "A hot shower, sauna, or hot tub soon after surfacing?", true, "moderate", "Post-dive heat", {
          tip: "Warming still-loaded tissues can promote bubble formation: let yourself off-gas before heating up.",
        }),
      ],
    },
  ],
  severityScale: ["Barely noticeable", "Mild", "Moderate", "Severe", "Disabling"],
  numericBounds: {
    h: { min: 0, max: 168, message: "Enter 0 to 168 hours. If it is longer than a week, enter 168." },
    min: { min: 0, max: 4320, message: "Enter 0 to 4320 minutes (three days)." },
    "%": { min: 0, max: 1000, message: "Enter a percentage from 0 to 1000." },
    OTU: { min: 0, max: 5000, message: "Enter 0 to 5000 OTU." },
    dives: { min: 0, max: 20, message: "Enter 0 to 20 dives." },
    days: { min: 0, max: 60, message: "Enter 0 to 60 days." },
  },
  otherBound: { min: 0, max: Number.POSITIVE_INFINITY, message: "Enter a number of 0 or more." },
};

/** Every question, in questionnaire order. */
export const QUESTIONS: readonly Question[] = QUESTIONNAIRE.sections.flatMap((s) => s.questions);

const BY_ID = new Map(QUESTIONS.map((q) => [q.id, q]));

export function questionById(id: string): Question | undefined {
  return BY_ID.get(id);
}

/** The weight of a question's answers in the reading. */
export function questionWeight(q: Question): number {
  return q.weight ?? EVIDENCE_WEIGHTS[q.evidence];
}

/** The range a numeric answer must lie in, with the message shown when it does not. */
export function numericBound(q: NumericQuestion): NumericBound {
  return QUESTIONNAIRE.numericBounds[q.unit] ?? QUESTIONNAIRE.otherBound;
}

/** The message for a numeric entry outside its range, else null. */
export function numericError(q: NumericQuestion, value: number): string | null {
  const b = numericBound(q);
  return Number.isFinite(value) && value >= b.min && value <= b.max ? null : b.message;
}

/** Points of a numeric answer: the first band whose bound it does not exceed. */
export function numericPoints(q: NumericQuestion, value: number): number {
  for (const band of q.bands) if (band.upTo === null || value <= band.upTo) return band.points;
  return 0;
}
