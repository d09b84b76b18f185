import { fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Answers, DerivedAnswers, ReviewAnswer } from "./answers";
import { telHref } from "./emergency";
import { questionById } from "./questionnaire";
import { answerLabel, ReviewSteps, type ReviewStepsProps } from "./ReviewSteps";
import { isReviewComplete, openingStep, visibleSteps } from "./steps";

const diver = (value: ReviewAnswer["value"]): ReviewAnswer => ({ value, source: "diver" });

/** The steps with the host's part played: answers kept and handed back. */
function Host(props: Partial<ReviewStepsProps> & { seen?: (a: Answers) => void }) {
  const [answers, setAnswers] = useState<Answers>(props.answers ?? {});
  return (
    <ReviewSteps
      derived={{}}
      {...props}
      answers={answers}
      onAnswersChange={(next) => {
        props.seen?.(next);
        setAnswers(next);
      }}
    />
  );
}

afterEach(() => vi.unstubAllEnvs());

describe("emergency guidance", () => {
  const urgent = { sx_numbness: diver(true) };

  it("leaves the hotline out while its number is not configured, keeping the local emergency step", () => {
    vi.stubEnv("VITE_QV_DAN_EMERGENCY_PHONE", "");
    render(<Host answers={urgent} />);
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("You reported a symptom that can indicate decompression illness.");
    expect(alert.textContent).toContain("Call your local emergency number now and say you are a diver with possible decompression illness.");
    expect(alert.textContent).toContain("Do not dismiss it, even if it seems mild or is fading.");
    expect(alert.textContent).not.toContain("Divers Alert Network");
    expect(alert.querySelector('a[href^="tel:"]')).toBeNull();
  });

  it("links the configured hotline as a telephone link", () => {
    vi.stubEnv("VITE_QV_DAN_EMERGENCY_PHONE", " +00 (555) 0100 ");
    render(<Host answers={urgent} />);
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("Then call Divers Alert Network (24 h): +00 (555) 0100. Do not dismiss it, even if it seems mild or is fading.");
    expect(within(alert).getByRole("link", { name: "+00 (555) 0100" }).getAttribute("href")).toBe("tel:+005550100");
  });

  it.each([
    ["+00 555-0100", "tel:+005550100"],
    ["0800 555 010", "tel:0800555010"],
    ["none", ""],
  ])("makes %s the link %s", (number, href) => {
    expect(telHref(number)).toBe(href);
  });

  it("monitors a minor symptom and tells when it began", () => {
    render(<Host answers={{ sx_fatigue: { value: true, source: "diver", severity: "Mild" }, sx_onset_time: diver(40) }} />);
    const status = screen.getByRole("status");
    expect(status.textContent).toContain("You reported a possible post-dive symptom.");
    expect(status.textContent).toContain("Constitutional fatigue · Mild");
    expect(status.textContent).toContain("Onset about 40 min after surfacing");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("review steps", () => {
  it("keeps every answer and the guidance out of session replay", () => {
    const { container } = render(<Host answers={{ sx_numbness: diver(true) }} derived={{ cns_clock_pct: { value: 30, confidence: 0.9, basis: "Your computer recorded 30% CNS at surfacing" } }} />);
    const root = container.firstElementChild!;
    expect(root.classList.contains("qv-replay-block")).toBe(true);
    expect(screen.getByRole("alert").classList.contains("qv-replay-block")).toBe(true);
    fireEvent.click(within(screen.getByRole("navigation", { name: "Review steps" })).getByRole("button", { name: "Review" }));
    expect(root.textContent).toContain("Answered from your dive data · Your computer recorded 30% CNS at surfacing");
  });

  it("walks the steps, hiding questions the data answered", () => {
    const derived: DerivedAnswers = { dives_today: { value: 1, confidence: 0.85, basis: "1 dive recorded on your computer this day" } };
    render(<Host derived={derived} comparison={<p>Comparison here</p>} />);
    expect(screen.getByRole("heading", { name: "How the dive compares to the plan" })).toBeTruthy();
    expect(screen.getByText("Comparison here")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Continue to Feel" }));
    expect(screen.getByRole("heading", { name: "How you feel" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Continue to The dive" }));
    // The setpoint question waits for a rebreather plan.
    expect(screen.queryByText("How stable was your loop ppO₂ / setpoint relative to your plan?")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Continue to You" }));
    expect(screen.queryByText("How many dives did you make today?")).toBeNull();
    expect(screen.getByText("How many consecutive days have you been diving?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Continue to Next 24h" }));
    fireEvent.click(screen.getByRole("button", { name: "See your reading" }));
    expect(screen.getByRole("heading", { name: "Your decompression-stress reading" })).toBeTruthy();
    expect(screen.getByText("not a medical device")).toBeTruthy();
  });

  it("heads the reading with the symptom and shows the score, band and tips", () => {
    render(<Host answers={{ sx_numbness: diver(true), exertion_bottom: diver(4), sleep_quality: diver(0) }} />);
    fireEvent.click(within(screen.getByRole("navigation", { name: "Review steps" })).getByRole("button", { name: "Reading" }));
    const step = screen.getByRole("region", { name: "Your decompression-stress reading" });
    expect(within(step).getByRole("heading", { name: "Serious symptom reported: act now" })).toBeTruthy();
    expect(within(step).getByText("77")).toBeTruthy();
    expect(within(step).getByText("Provocative")).toBeTruthy();
    expect(step.textContent).toContain("Exertion at depthStrong evidenceWeight in this reading: 4 of 4");
    expect(step.textContent).toContain("For your next dive");
    expect(step.textContent).toContain("Exertion at depth is DAN’s top-listed risk factor");
    expect(step.textContent).toContain("Answer a few more questions to sharpen this reading.");
  });

  it("answers every open symptom with no at once, and asks the onset only after a yes", () => {
    const seen = vi.fn();
    render(<Host answers={{ sx_skin: diver(false), exertion_bottom: diver(1) }} seen={seen} />);
    expect(screen.getByRole("heading", { name: "How you feel" })).toBeTruthy();
    expect(screen.queryByText("If you have any symptoms, how long after surfacing did they begin?")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "I've read these: none apply, I feel fine" }));
    const answers: Answers = seen.mock.calls.at(-1)![0];
    const symptoms = Object.entries(answers).filter(([id]) => id.startsWith("sx_"));
    expect(symptoms).toHaveLength(9);
    expect(symptoms.every(([, a]) => a?.value === false)).toBe(true);

    const joint = screen.getByText("Any unusual joint or limb pain (elbows, shoulders, knees)?").closest("li")!;
    fireEvent.click(within(joint).getByRole("radio", { name: "Yes" }));
    fireEvent.click(within(joint).getByRole("radio", { name: "Severe" }));
    expect(seen.mock.calls.at(-1)![0].sx_joint_pain).toEqual({ value: true, source: "diver", severity: "Severe" });
    expect(screen.getByText("If you have any symptoms, how long after surfacing did they begin?")).toBeTruthy();
  });

  it("asks for a reason before taking an answer safer than the recording", () => {
    const seen = vi.fn();
    const basis = "Peak ascent 14.2 m/min on the recorded profile";
    render(<Host derived={{ ascent_rate_control: { value: 3, confidence: 0.85, basis } }} answers={{ ascent_rate_control: { value: 3, source: "derived", confidence: 0.85, basis } }} seen={seen} />);
    const item = screen.getByText("How controlled was your ascent rate?").closest("li")!;
    fireEvent.click(within(item).getByRole("button", { name: "Change" }));
    fireEvent.click(within(item).getByRole("radio", { name: "Slow & controlled" }));
    const dialog = screen.getByRole("dialog", { name: "Confirm your change" });
    expect(dialog.closest(".qv-replay-block")).toBeTruthy();
    const use = within(dialog).getByRole("button", { name: "Use my answer" }) as HTMLButtonElement;
    expect(use.disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText("Why the recording is wrong (required)"), { target: { value: "Computer was clipped to a reel" } });
    fireEvent.click(use);
    expect(seen.mock.calls.at(-1)![0].ascent_rate_control).toEqual({ value: 0, source: "diver", corrected: true, basis, note: "Computer was clipped to a reel" });
    expect(screen.getByText(`Diver override. The dive computer recorded: ${basis}`)).toBeTruthy();
  });

  it("takes a riskier answer than the recording without asking", () => {
    const seen = vi.fn();
    const basis = "Peak ascent 9 m/min on the recorded profile";
    render(<Host derived={{ ascent_rate_control: { value: 1, confidence: 0.85, basis } }} seen={seen} />);
    fireEvent.click(screen.getByRole("button", { name: "Change" }));
    fireEvent.click(screen.getByRole("radio", { name: "Often too fast" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(seen.mock.calls.at(-1)![0].ascent_rate_control).toEqual({ value: 3, source: "diver", corrected: true, basis });
  });

  it("confirms a lower number than the recording once it is typed, not digit by digit", () => {
    const basis = "Your computer recorded 95% CNS at surfacing";
    render(<Host derived={{ cns_clock_pct: { value: 95, confidence: 0.9, basis } }} />);
    fireEvent.click(screen.getByRole("button", { name: "Change" }));
    const field = screen.getByLabelText("What was your CNS oxygen-clock percentage for this dive, if tracked?");
    fireEvent.change(field, { target: { value: "2" } });
    fireEvent.change(field, { target: { value: "25" } });
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.blur(field);
    expect(screen.getByRole("dialog", { name: "Confirm your change" })).toBeTruthy();
  });

  it("refuses a number out of range with its message and keeps a valid one", () => {
    const seen = vi.fn();
    render(<Host answers={{ sx_joint_pain: diver(true) }} seen={seen} />);
    const onset = screen.getByLabelText("If you have any symptoms, how long after surfacing did they begin?");
    fireEvent.change(onset, { target: { value: "5000" } });
    expect(screen.getByText("Enter 0 to 4320 minutes (three days).")).toBeTruthy();
    expect(seen).not.toHaveBeenCalled();
    fireEvent.change(onset, { target: { value: "90" } });
    expect(screen.queryByText("Enter 0 to 4320 minutes (three days).")).toBeNull();
    expect(seen.mock.calls.at(-1)![0].sx_onset_time).toEqual({ value: 90, source: "diver" });
  });
});

describe("answers read back", () => {
  it.each([
    ["dives_today", 1, "1 dive"],
    ["dives_today", 2, "2 dives"],
    ["consecutive_days", 1, "1 day"],
    ["consecutive_days", 0, "0 days"],
  ])("%s %d reads %s", (id, value, text) => expect(answerLabel(questionById(id)!, value)).toBe(text));
});

describe("step order and completeness", () => {
  const ctx = { derived: {}, ccr: false };
  const all = (value: (id: string) => ReviewAnswer["value"], ids: string[]): Answers => Object.fromEntries(ids.map((id) => [id, diver(value(id))]));
  const OC_ASKED = [
    "ascent_rate_control", "deco_stops_completed", "stop_schedule_shape", "gas_switches_made", "sawtooth_profile",
    "cns_clock_pct", "ppo2_exceeded", "otu_load", "oxtox_warning_signs", "thermal_bottom", "thermal_deco", "exertion_bottom", "exertion_deco", "co2_workload",
    "general_condition", "sleep_quality", "pfo_known", "prior_dcs", "alcohol_recent", "hydration_state", "dives_today", "consecutive_days", "reverse_profile",
    "sx_joint_pain", "sx_skin", "sx_fatigue", "sx_numbness", "sx_weakness", "sx_vestibular", "sx_cognitive", "sx_respiratory", "sx_spinal",
    "flying_window", "postdive_exertion", "postdive_heat",
  ];
  const complete = all((id) => (id.startsWith("sx_") ? false : 0), OC_ASKED);

  it.each([
    ["nothing answered", "review", {}],
    ["carried answers only in You", "feel", { pfo_known: diver(false), prior_dcs: diver(false) }],
    ["all but the last step", "next", { ...complete, postdive_heat: null }],
    ["everything", "reading", complete],
  ] as const)("opens with %s on %s", (_, step, answers) => {
    expect(openingStep(answers, ctx)).toBe(step);
  });

  it("is complete when every shown question is answered, the onset once a symptom is reported", () => {
    expect(isReviewComplete(complete, ctx)).toBe(true);
    expect(isReviewComplete({ ...complete, sx_skin: diver(true) }, ctx)).toBe(false);
    expect(isReviewComplete({ ...complete, sx_skin: diver(true), sx_onset_time: diver(20) }, ctx)).toBe(true);
    expect(isReviewComplete(complete, { derived: {}, ccr: true })).toBe(false);
  });

  it("drops a step whose every question the data answered", () => {
    const derived = Object.fromEntries(["flying_window", "postdive_exertion", "postdive_heat"].map((id) => [id, { value: 0, confidence: 0.9, basis: "" }]));
    expect(visibleSteps({}, { derived, ccr: false }).map((s) => s.name)).toEqual(["Review", "Feel", "The dive", "You", "Reading"]);
  });
});
