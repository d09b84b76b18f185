// A test page for the browser suite: the planner's review of one of the
// native fixtures' plans, planned by the real engine through the account
// service, in the app's own styles, fonts and theme. It stands in for the
// plan editor's Review step until that screen exists.

import { buildPlanInput, type PlannerGasMix, type PlannerLevel, type PlannerSettings } from "@quorvane/contract";
import { useCallback, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { callEngine, setEngineTokenGetter } from "../../../kit/platform/engine";
import { startTheme, useTheme, type ThemePreference } from "../../../kit/ui/theme";
import { CeilingChart } from "../../../planner/results/AnalysisViews";
import { toDisplaySteps } from "../../../kit/results/display-steps";
import { PlanReview } from "../../../planner/results/PlanReview";
import { ProfileChart } from "../../../kit/results/ProfileChart";
import { ReviewView } from "../../../planner/results/ReviewViews";
import { scenarioLines } from "../../../kit/results/scenario-list";
import { tissueSteps } from "../../../planner/results/tissue-model";
import { TissueView } from "../../../planner/results/TissueView";
import type { ResultState } from "../../../planner/results/state";
import type { ScenarioSet } from "../../../kit/results/types";
import { gfCalibration, hybrid } from "../../fixtures/analysis";
import { seededScenarioSet, seededScenarioTissues } from "../../fixtures/scenarios";
import { airPlan, ccrPlan, hybridPlan, noResults, resultsOf, trimixPlan } from "../../fixtures/results-plans";
import air from "../../../../tests/fixtures/plan_air_no_stop.json";
import ccr from "../../../../tests/fixtures/plan_ccr_bailout.json";
import trimix from "../../../../tests/fixtures/plan_trimix_two_deco.json";
import "../../../app/fonts.css";
import "../../../app/app.css";

const PLANS = {
  trimix: { plan: trimixPlan, args: trimix },
  ccr: { plan: ccrPlan, args: ccr },
  air: { plan: airPlan, args: air },
  hybrid: { plan: hybridPlan, args: { input: buildPlanInput(hybridPlan.levels as PlannerLevel[], hybridPlan.gasMixes as PlannerGasMix[], hybridPlan.config as PlannerSettings, { includeTissues: false }) } },
};
const which = (new URLSearchParams(location.search).get("plan") ?? "trimix") as keyof typeof PLANS;
const { plan, args } = PLANS[which];

setEngineTokenGetter(() => localStorage.getItem("quorvane.auth.token"));
startTheme();
(window as unknown as { __qvSetTheme: (p: ThemePreference) => void }).__qvSetTheme = (p) => useTheme.getState().setPreference(p);

function Page() {
  const [results, setResults] = useState<ResultState>(noResults);
  const run = useCallback(async () => {
    setResults((r) => ({ ...r, planLoading: true, planError: null }));
    try {
      const answer = await callEngine("plan_dive", args as never);
      setResults(resultsOf(answer));
    } catch (err) {
      setResults((r) => ({ ...r, planLoading: false, planError: err instanceof Error ? err.message : String(err) }));
    }
  }, []);
  useEffect(() => {
    void run();
  }, [run]);
  return (
    <main>
      <PlanReview plan={plan} results={results} onRetry={() => void run()} renderView={(tab, focused) => <ReviewView tab={tab} plan={plan} focused={focused} results={results} />} />
    </main>
  );
}

/**
 * "?view=analysis": the views the engine cannot compute yet (scenario set,
 * scenario tissues, hybrid and calibration answers), drawn from the seeded
 * fixtures the unit tests use, for the goldens.
 */
function AnalysisPage() {
  const scenarios = seededScenarioSet as unknown as ScenarioSet;
  const overlays = scenarioLines(scenarios, "l30:all").filter((l) => l.id.startsWith("l40:"));
  return (
    <main className="analysis-goldens">
      <div className="golden-profile">
        <ProfileChart steps={toDisplaySteps(scenarios.scenarios![2]!.output.steps)} overlays={overlays} zoomControls={false} />
      </div>
      <div className="golden-tissues">
        <TissueView header="Thalmann VVal-79 · MPTT LIMIT" message={null} steps={tissueSteps(seededScenarioTissues("o5:all").steps)} thalmann />
      </div>
      <div className="golden-hybrid">
        <CeilingChart timeline={hybrid.timeline ?? []} labels={["Bühlmann ceiling", "Thalmann ceiling"]} title="Hybrid ceilings" />
      </div>
      <div className="golden-gf">
        <CeilingChart
          timeline={gfCalibration.timeline ?? []}
          labels={["Bühlmann ceiling (fitted GFs)", "Thalmann ceiling (reference)"]}
          title="GF calibration ceilings"
        />
      </div>
    </main>
  );
}

// Without strict mode: its second mount would plan twice and hide a failed first answer.
createRoot(document.getElementById("root")!).render(new URLSearchParams(location.search).get("view") === "analysis" ? <AnalysisPage /> : <Page />);
