// The planner screen of one plan: the "Plan" step with its sections and the
// "Review" step with what the planner computed.

import type { PlanRecord } from "@quorvane/contract";
import { useSharedPlan } from "../../kit/plans/shared-plan-store";
import { useEffect, useMemo, useRef, useState } from "react";
import { useLocation, useParams } from "react-router";
import { openedByApp } from "../../kit/ui/routes";
import { useLayoutClass } from "../../kit/ui/layout";
import { planName } from "../list/plan-list-model";
import { usePlanDialogs } from "../plan-dialogs";
import { FinalizeScreen } from "../results/FinalizeScreen";
import { PlanStatusBanner } from "../results/FinalizeStep";
import { shownStatus, STATUS_BANNER } from "../results/finalize-model";
import { PlanReviewScreen } from "../results/PlanReviewScreen";
import { selectIsOwner, usePlanStore, type PlannerSection } from "../../kit/plans/plan-store";
import { CcrSection } from "./CcrSection";
import { ContingencySection } from "./ContingencySection";
import { DecompressionSection } from "./DecompressionSection";
import { deepestDepth, openingStep, reviewBlockedReason, type PlannerStep } from "./editor-model";
import { EnvironmentSection } from "./EnvironmentSection";
import { IcdSection } from "./IcdSection";
import { circuitBlocks, gasFindingsOf, mergeBlockFindings, type AnalysisEnvironment } from "./gas-analysis";
import { GasesSection } from "./GasesSection";
import { shownBlocks } from "./GasCard";
import { ProfileSection } from "./ProfileSection";
import { readOnlyNoteOf, type SectionProps } from "./section-props";
import { TravelSection } from "./TravelSection";
import { useGasAnalyses } from "./use-gas-analyses";
import { WorkRatesSection } from "./WorkRatesSection";
import "./editor.css";
import { slots } from "../../kit/ui/slots";
import { HeldInputsContext, type HeldInputSink } from "../../kit/form/held-inputs";

/** The sections this screen offers, in their order, with their bar labels. */
const ALL_SECTIONS: { id: PlannerSection; label: string; narrowLabel?: string }[] = [
  { id: "profile", label: "Profile" },
  { id: "gases", label: "Gases" },
  { id: "work-rates", label: "Work Rates" },
  { id: "decompression", label: "Decompression", narrowLabel: "Deco" },
  { id: "contingency", label: "Contingency" },
  { id: "travel", label: "Travel" },
  { id: "environment", label: "Environment" },
  { id: "ccr", label: "CCR" },
  { id: "icd", label: "ICD Safety" },
];

/** The sections of a plan: "CCR" only on a rebreather. */
const sectionsOf = (plan: PlanRecord) => ALL_SECTIONS.filter((s) => s.id !== "ccr" || plan.config.ccrMode === true);
const NARROW_SHOWN: PlannerSection[] = ["profile", "gases", "decompression"];

/** The route "/plans/:planId": opens the plan, or says it is not there. */
export function PlanEditorRoute() {
  const { planId = "" } = useParams();
  const plan = usePlanStore((s) => s.plans.find((p) => p.id === planId));
  const activeId = usePlanStore((s) => s.activePlanId);
  const restored = usePlanStore((s) => s.plansRestored);
  const exists = plan !== undefined;
  const chosen = !openedByApp(useLocation().state);

  // An opened plan is computed once, so its review shows the schedule, but
  // only after the account's copies are in: the run stores its summary with
  // the plan, and a push of a copy older than the account's would undo
  // another device's edits.
  const runWhenRestored = useRef<string | null>(null);
  useEffect(() => {
    if (!exists) return;
    const store = usePlanStore.getState();
    if (store.activePlanId === planId) return;
    store.setActivePlan(planId);
    runWhenRestored.current = planId;
  }, [planId, exists]);
  // Opened by the diver, a plan the assistant proposed is theirs; opened by
  // the app (the bare "/plans" opening the plan changed last), it is not yet.
  useEffect(() => {
    if (exists && chosen) usePlanStore.getState().clearAIFlag(planId);
  }, [planId, exists, chosen]);
  useEffect(() => {
    if (!restored || runWhenRestored.current !== planId || activeId !== planId) return;
    runWhenRestored.current = null;
    const opened = usePlanStore.getState().plans.find((p) => p.id === planId);
    if (opened && opened.levels.length > 0 && opened.gasMixes.length > 0) void usePlanStore.getState().runPlan();
  }, [planId, restored, activeId]);

  if (!plan) {
    return restored ? (
      <section className="not-found">
        <h1>Plan not found</h1>
        <p>It may have been deleted, or it is not shared with you.</p>
      </section>
    ) : null;
  }
  if (activeId !== plan.id) return null;
  return <PlanEditor key={plan.id} plan={plan} />;
}

function PlanEditor({ plan }: { plan: PlanRecord }) {
  const [step, setStep] = useState<PlannerStep>(() => openingStep(plan));
  const section = usePlanStore((s) => s.plannerActiveSection);
  const setSection = usePlanStore((s) => s.setPlannerActiveSection);
  const owner = usePlanStore(selectIsOwner);
  const gasSetFinding = usePlanStore((s) => s.gasSetFinding);
  const narrow = useLayoutClass() === "narrow";
  const editDetails = usePlanDialogs((s) => s.editDetails);
  const askDelete = usePlanDialogs((s) => s.askDelete);
  const [chatOpen, setChatOpen] = useState(false);

  const deepestM = deepestDepth(plan);
  const waterType = plan.config.waterType === "fresh" ? "fresh" : "salt";
  const altitudeM = plan.config.altitude ?? 0;
  const env = useMemo<AnalysisEnvironment>(() => ({ waterType, altitudeM }), [waterType, altitudeM]);
  const analyses = useGasAnalyses(plan.gasMixes, deepestM, env);
  const gasFindings = useMemo(
    () =>
      plan.gasMixes.map((g) => {
        const state = analyses[g.id];
        const blocks = shownBlocks(circuitBlocks(g, deepestM), state?.failed ? null : (state?.blocks ?? null));
        return gasFindingsOf(g, mergeBlockFindings(blocks));
      }),
    [plan.gasMixes, analyses, deepestM],
  );

  const blocked = reviewBlockedReason(plan, gasSetFinding);
  const now = Date.now();
  const status = shownStatus(plan, now);
  const planNote = owner && status !== "draft" ? STATUS_BANNER[status].planNote : null;
  const sections = sectionsOf(plan);
  const shown = sections.some((s) => s.id === section) ? section : "profile";
  const props: SectionProps = { plan, owner, readOnlyNote: readOnlyNoteOf(plan) };
  const review = () => {
    if (!blocked) setStep("review");
  };
  const forward = narrow && shown === "profile" ? "gases" : narrow && shown === "gases" ? "decompression" : null;

  return (
    <HeldInputsContext.Provider value={heldInputSink}>
    <section className="plan-editor">
      <header className="plan-editor-head">
        <h1>{planName({ name: plan.meta.name })}</h1>
        <button type="button" onClick={() => editDetails(plan.id)}>
          Edit details
        </button>
        {owner ? (
          <button type="button" onClick={() => slots.showShareDialog()}>
            Share
          </button>
        ) : null}
        {plan.serverPlanId ? (
          <button type="button" onClick={() => useSharedPlan.getState().open(plan.serverPlanId!)}>
            Team view
          </button>
        ) : null}
        {owner ? (
          <button type="button" onClick={() => askDelete(plan.id)}>
            Delete
          </button>
        ) : null}
        <button type="button" aria-pressed={chatOpen} onClick={() => setChatOpen((o) => !o)}>
          Assistant
        </button>
      </header>
      {chatOpen ? <slots.PlannerChatPanel plan={plan} onClose={() => setChatOpen(false)} /> : null}
      <div className="plan-steps" role="tablist" aria-label="Planner steps">
        <button type="button" role="tab" aria-selected={step === "plan"} onClick={() => setStep("plan")}>
          Plan
        </button>
        <button type="button" role="tab" aria-selected={step === "review"} disabled={!!blocked} title={blocked ?? undefined} onClick={review}>
          Review
        </button>
        <button type="button" role="tab" aria-selected={step === "finalize"} disabled={!!blocked} title={blocked ?? undefined} onClick={() => !blocked && setStep("finalize")}>
          Finalize
        </button>
      </div>
      <PlanStatusBanner plan={plan} now={now} />
      {step === "plan" ? (
        <>
          {planNote ? <p className="form-caption plan-status-note">{planNote}</p> : null}
          <nav className="section-bar" aria-label="Plan sections">
            {sections.filter((s) => !narrow || NARROW_SHOWN.includes(s.id)).map((s) => (
              <button key={s.id} type="button" aria-pressed={s.id === shown} onClick={() => setSection(s.id)}>
                {narrow ? (s.narrowLabel ?? s.label) : s.label}
              </button>
            ))}
            {narrow ? (
              <select
                aria-label="More"
                value={NARROW_SHOWN.includes(shown) ? "" : shown}
                onChange={(e) => e.target.value && setSection(e.target.value as PlannerSection)}
              >
                <option value="">More</option>
                {sections.filter((s) => !NARROW_SHOWN.includes(s.id)).map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.label}
                  </option>
                ))}
              </select>
            ) : null}
          </nav>
          <div className="plan-section">
            {shown === "profile" ? <ProfileSection {...props} /> : null}
            {shown === "gases" ? <GasesSection {...props} deepestM={deepestM} env={env} analyses={analyses} /> : null}
            {shown === "work-rates" ? <WorkRatesSection {...props} /> : null}
            {shown === "decompression" ? <DecompressionSection {...props} /> : null}
            {shown === "contingency" ? <ContingencySection {...props} /> : null}
            {shown === "travel" ? <TravelSection {...props} /> : null}
            {shown === "environment" ? <EnvironmentSection {...props} /> : null}
            {shown === "ccr" ? <CcrSection {...props} /> : null}
            {shown === "icd" ? <IcdSection {...props} /> : null}
          </div>
          <footer className="plan-editor-foot">
            {forward ? (
              <button type="button" className="primary-button" onClick={() => setSection(forward)}>
                {forward === "gases" ? "Gases" : "Deco"}
              </button>
            ) : (
              <button type="button" className="primary-button" disabled={!!blocked} title={blocked ?? undefined} onClick={review}>
                Review plan
              </button>
            )}
            {blocked ? <p className="form-caption review-blocked">{blocked}</p> : null}
          </footer>
        </>
      ) : step === "review" ? (
        <PlanReviewScreen gasFindings={gasFindings} />
      ) : (
        <FinalizeScreen gasFindings={gasFindings} onFixInPlan={() => setStep("plan")} />
      )}
    </section>
    </HeldInputsContext.Provider>
  );
}

/** The editor's fields report the values they did not apply to the plan store, which the review and Finalize show. */
const heldInputSink: HeldInputSink = {
  report: (key, held) => usePlanStore.getState().reportHeldInput(key, held),
  held: (key) => usePlanStore.getState().heldInputs[key] ?? null,
};
