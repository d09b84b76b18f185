// The "Review" step: what the planner computed for the open plan, in tabs,
// with the plan's state above them (error, computing, verdict) and the
// header figures with the warnings button.

import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { decoModelOf, withheldFigures } from "@quorvane/contract";
import { useLayoutClass } from "../../kit/ui/layout";
import { PlanExport, type PlanExportProps } from "../export/PlanExport";
import { focusedPlan, focusedScenario, viewName, type FocusedPlan } from "../../kit/results/focus";
import { gasView, ratesLine } from "./gas-consumption";
import { GasConsumptionView } from "./GasConsumptionView";
import { OverviewView } from "./OverviewView";
import type { PlanView } from "./plan-shape";
import { focusRefusals } from "./plan-views";
import { ScenarioBar } from "./ScenarioBar";
import { scenarioLines } from "../../kit/results/scenario-list";
import { ScheduleView } from "./ScheduleView";
import { STALE_HOLD } from "./stale";
import { SettingsView } from "./SettingsView";
import type { ResultState } from "./state";
import type { PlanSummary } from "../../kit/results/types";
import { headerFigures, topBarFigures, verdictLine } from "./summary-lines";
import { NotAppliedBanner, RefusalBanner } from "./parts";
import { WarningsButton } from "./Warnings";
import { countWarnings, mergeWarnings, type GasFindings } from "./warnings";
import "../../kit/results/results.css";

export type ReviewTab = "schedule" | "gas" | "overview" | "tissues" | "settings" | "hybrid" | "calibration";

interface TabDef {
  id: ReviewTab;
  label: string;
  narrowLabel: string;
}

const BASE_TABS: TabDef[] = [
  { id: "schedule", label: "Schedule", narrowLabel: "Schedule" },
  { id: "gas", label: "Gas Consumption", narrowLabel: "Gas" },
  { id: "overview", label: "Overview", narrowLabel: "Graph" },
  { id: "tissues", label: "Tissue Saturation", narrowLabel: "Tissues" },
  { id: "settings", label: "Settings", narrowLabel: "Settings" },
];
const NARROW_SHOWN: ReviewTab[] = ["schedule", "gas", "overview"];

/** The tabs in their order for the algorithm and the layout. */
export function reviewTabs(algorithm: string | null | undefined, narrow: boolean): TabDef[] {
  const tabs = [...BASE_TABS];
  const view = decoModelOf(algorithm)?.view;
  if (view === "hybrid") tabs.push({ id: "hybrid", label: "Hybrid Analysis", narrowLabel: "Hybrid Analysis" });
  if (view === "calibration") tabs.push({ id: "calibration", label: "GF Calibration", narrowLabel: "GF Calibration" });
  if (narrow) return tabs;
  const overview = tabs.findIndex((t) => t.id === "overview");
  return [tabs[overview]!, ...tabs.filter((_, i) => i !== overview)];
}

export interface PlanReviewProps {
  plan: PlanView;
  results: ResultState;
  /** The summary stored with the plan: the header's figures until the plan is computed again. */
  storedSummary?: PlanSummary | null;
  /** The gas-set check's finding. */
  gasSetFinding?: string | null;
  /** The gas analyses' findings of every gas. */
  gasFindings?: readonly GasFindings[];
  /** Runs the plan again after a failure. */
  onRetry: () => void;
  /** Views built elsewhere (tissues, model analyses). */
  renderView?: (tab: ReviewTab, focused: FocusedPlan) => ReactNode;
  /** Focuses a scenario of the scenario bar ("loop": the plan itself). */
  onSelectScenario?: (id: string) => void;
  /** Computes the scenario set again after a failure. */
  onRetryScenarios?: () => void;
  /** The repetitive-series card under the Overview. */
  seriesCard?: ReactNode;
  /** How the report actions reach the scenarios, the members and the renderer. */
  exportOptions?: Omit<PlanExportProps, "plan" | "results">;
  /** Forgets the values typed that were not applied. */
  onSetBackHeld?: () => void;
}

export function PlanReview(props: PlanReviewProps) {
  const { plan, results, gasSetFinding, gasFindings, onRetry, renderView } = props;
  const narrow = useLayoutClass() === "narrow";
  const algorithm = plan.config.algorithm;
  const rebreather = plan.config.ccrMode === true;
  const tabs = reviewTabs(algorithm, narrow);
  const start: ReviewTab = narrow ? "schedule" : "overview";
  const [tab, setTab] = useState<ReviewTab>(start);
  const [moreOpen, setMoreOpen] = useState(false);
  const moreRef = useRef<HTMLDivElement>(null);

  // A tab that the algorithm no longer offers returns to the starting view.
  const current = tabs.some((t) => t.id === tab) ? tab : start;
  useEffect(() => {
    if (current !== tab) setTab(current);
  }, [current, tab]);

  useEffect(() => {
    if (!moreOpen) return;
    const close = (e: MouseEvent) => {
      if (!moreRef.current?.contains(e.target as Node)) setMoreOpen(false);
    };
    document.addEventListener("mousedown", close);
    return () => document.removeEventListener("mousedown", close);
  }, [moreOpen]);

  const scenario = focusedScenario(results.bailoutOutput, results.selectedBailoutId, rebreather);
  const focused = focusedPlan(results, scenario);
  const refusals = useMemo(() => focusRefusals(results, scenario, rebreather), [results, scenario, rebreather]);
  const entries = useMemo(
    () => mergeWarnings({ planWarnings: focused.warnings, refusals, gasSetFinding, gasFindings }),
    [focused.warnings, refusals, gasSetFinding, gasFindings],
  );
  const critical = countWarnings(entries).critical;
  const verdict = verdictLine(focused.summary, focused.steps.length, critical, scenario);
  const demo = !scenario && results.diveSteps.length === 0 && !results.planSummary && !results.planLoading;
  const blank = withheldFigures(plan.gasMixes, rebreather, gasSetFinding) !== null;
  // The header speaks of the plan the views show: a focused scenario's own
  // figures (or its failure), else the plan's, from the stored summary until
  // the plan is computed again.
  const headerSummary = scenario ? focused.summary : (results.planSummary ?? props.storedSummary ?? null);
  const figures = headerFigures({ summary: headerSummary, planError: results.planError, blank });
  const top = topBarFigures({ summary: headerSummary, planError: results.planError });

  const shown = narrow ? tabs.filter((t) => NARROW_SHOWN.includes(t.id)) : tabs;
  const more = narrow ? tabs.filter((t) => !NARROW_SHOWN.includes(t.id)) : [];
  const label = (t: TabDef) => (narrow ? t.narrowLabel : t.label);

  let view: ReactNode;
  switch (current) {
    case "schedule":
      view = <ScheduleView focused={focused} gases={plan.gasMixes} />;
      break;
    case "gas":
      view = (
        <GasConsumptionView
          view={gasView({ summary: focused.summary, gases: plan.gasMixes, rebreather, scenario, warnings: focused.warnings })}
          rates={ratesLine(plan.config, rebreather, scenario)}
        />
      );
      break;
    case "overview":
      view = (
        <OverviewView
          focused={focused}
          demo={demo}
          series={props.seriesCard}
          overlays={scenarioLines(results.bailoutOutput, results.selectedBailoutId)}
          gases={plan.gasMixes}
        />
      );
      break;
    case "settings":
      view = <SettingsView plan={plan} gfSolverOutput={results.gfSolverOutput} />;
      break;
    default:
      view = renderView?.(current, focused) ?? null;
  }
  const showVerdict = verdict && current !== "settings" && current !== "hybrid" && current !== "calibration";

  return (
    <div className={`plan-review${narrow ? " plan-review--narrow" : ""}${results.outOfDate ? " plan-review--stale" : ""}`}>
      {narrow ? (
        <div className="review-topbar" aria-label="Plan figures">
          <span>
            <span className="results-muted">Depth</span> {top.depth}
          </span>
          <span>
            <span className="results-muted">Runtime</span> {top.runtime}
          </span>
          <span>
            <span className="results-muted">TTS</span> {top.tts}
          </span>
          <WarningsButton entries={entries} />
        </div>
      ) : (
        <div className="review-header">
          <span className="review-figure">
            <span className="results-muted">Runtime</span> {figures.runtime}
          </span>
          <span className="review-figure">
            <span className="results-muted">TTS</span> {figures.tts}
          </span>
          {figures.runtime !== "" ? (
            <span className="review-view-name">
              · {viewName(scenario, rebreather)}
              {figures.noSchedule ? " · no schedule" : ""}
            </span>
          ) : null}
          <WarningsButton entries={entries} />
        </div>
      )}
      <PlanExport plan={plan} results={results} gasFindings={gasFindings} gasSetFinding={gasSetFinding} {...props.exportOptions} />
      {results.planError ? (
        <div className="review-banner review-banner--error" role="alert">
          <span>Planner error: {results.planError}</span>
          <button type="button" onClick={onRetry}>
            Retry
          </button>
        </div>
      ) : null}
      {results.planLoading ? (
        <div className="review-banner" role="status">
          Computing dive plan…
        </div>
      ) : null}
      {results.outOfDate ? (
        <div className="review-banner review-banner--stale" role="status">
          {results.outOfDate} {STALE_HOLD}
        </div>
      ) : null}
      <NotAppliedBanner items={results.notApplied ?? []} onSetBack={props.onSetBackHeld} />
      {!scenario && refusals.length > 0 ? <RefusalBanner reasons={refusals} /> : null}
      <div className="review-tabs" role="tablist" aria-label="Results">
        {shown.map((t) => (
          <button key={t.id} type="button" role="tab" aria-selected={current === t.id} onClick={() => setTab(t.id)}>
            {label(t)}
          </button>
        ))}
        {more.length > 0 ? (
          <div className="review-more" ref={moreRef}>
            <button
              type="button"
              role="tab"
              aria-selected={more.some((t) => t.id === current)}
              aria-haspopup="menu"
              aria-expanded={moreOpen}
              onClick={() => setMoreOpen((o) => !o)}
            >
              More
            </button>
            {moreOpen ? (
              <ul role="menu" className="review-more-menu">
                {more.map((t) => (
                  <li key={t.id} role="none">
                    <button
                      type="button"
                      role="menuitem"
                      onClick={() => {
                        setTab(t.id);
                        setMoreOpen(false);
                      }}
                    >
                      {label(t)}
                    </button>
                  </li>
                ))}
              </ul>
            ) : null}
          </div>
        ) : null}
      </div>
      {current !== "settings" && current !== "hybrid" && current !== "calibration" ? (
        <ScenarioBar
          set={results.bailoutOutput}
          loading={results.bailoutLoading}
          error={results.bailoutError}
          rebreather={rebreather}
          selectedId={results.selectedBailoutId}
          planSummary={results.planSummary}
          focused={focused}
          onSelect={(id) => props.onSelectScenario?.(id)}
          onRetry={() => props.onRetryScenarios?.()}
        />
      ) : null}
      {showVerdict ? (
        <p className={`review-verdict${verdict.danger ? " review-verdict--danger" : ""}`}>
          {verdict.text}
          {verdict.note ? <span className="review-verdict-note"> {verdict.note}</span> : null}
        </p>
      ) : null}
      <div className="review-view" role="tabpanel">
        {view}
      </div>
    </div>
  );
}
