import { useState, type ReactNode } from "react";
import type { FocusedPlan } from "../../kit/results/focus";
import { isNum } from "../../kit/ui/figures";
import { FiguresRow, FullscreenSheet, NoScheduleCard } from "./parts";
import { ProfileChart, type ProfileChartProps } from "../../kit/results/ProfileChart";
import { DEMO_STEPS, type ChartWarning } from "../../kit/results/profile-model";
import type { ScenarioLine } from "../../kit/results/scenario-list";
import { overviewFigures } from "./summary-lines";

const chartWarning = (w: { timeMin?: number | null; severity: string; message: string }): ChartWarning | null =>
  isNum(w.timeMin) && w.severity !== "Info"
    ? { timeMin: w.timeMin, message: w.message, level: w.severity === "Error" ? "error" : "warning" }
    : null;

/** What the profile chart draws for the focused plan. */
export function chartPropsFor(focused: FocusedPlan, gases?: ProfileChartProps["gases"]): Omit<ProfileChartProps, "height"> {
  const { steps, warnings, scenario } = focused;
  const timed = warnings.map(chartWarning).filter((w): w is ChartWarning => w !== null);
  const markers = warnings
    .filter((w) => w.code === "isobaricCounterDiffusion")
    .map(chartWarning)
    .filter((w): w is ChartWarning => w !== null);
  const props: Omit<ProfileChartProps, "height"> = { steps, warnings: timed, markers, gases };
  if (scenario && isNum(scenario.bailoutAtMin) && isNum(scenario.bailoutDepthM)) {
    props.bailPoint = { timeMin: scenario.bailoutAtMin, depthM: scenario.bailoutDepthM };
  }
  if (scenario && isNum(scenario.loopAssumedToM) && isNum(scenario.bailoutAtMin)) {
    const from = scenario.bailoutAtMin;
    // Until the first open-circuit gas switch at or after the bail point.
    const to = steps.find((s) => s.switchKind === "gas" && s.time >= from - 1e-9)?.time;
    if (to !== undefined) props.loopAssumed = { from, to };
  }
  return props;
}

export function OverviewView({
  focused,
  demo,
  series,
  overlays,
  gases,
}: {
  focused: FocusedPlan;
  demo: boolean;
  series?: ReactNode;
  overlays?: readonly ScenarioLine[];
  gases?: ProfileChartProps["gases"];
}) {
  const [expanded, setExpanded] = useState(false);
  const { steps, summary, scenario } = focused;
  let chart: ReactNode;
  if (summary?.unresolvable) chart = <NoScheduleCard unresolvable={summary.unresolvable} />;
  else if (scenario && steps.length === 0) chart = <p className="results-empty">This scenario has no profile steps to draw.</p>;
  else if (demo) chart = <ProfileChart steps={DEMO_STEPS} demo />;
  else chart = <ProfileChart {...chartPropsFor(focused, gases)} overlays={overlays} />;

  return (
    <div className="overview-view">
      <div className="overview-head">
        <ul className="chart-legend">
          <li>
            <span className="legend-line legend-line--depth" aria-hidden="true" /> Depth
          </li>
          <li>
            <span className="legend-line legend-line--ceiling" aria-hidden="true" /> Deco ceiling
          </li>
        </ul>
        <button type="button" onClick={() => setExpanded(true)}>
          Expand graph
        </button>
      </div>
      {chart}
      <FiguresRow figures={overviewFigures(summary, steps.length)} />
      {series}
      {expanded ? (
        <FullscreenSheet title="Dive profile" onClose={() => setExpanded(false)}>
          {demo ? <ProfileChart steps={DEMO_STEPS} demo height={480} /> : <ProfileChart {...chartPropsFor(focused, gases)} overlays={overlays} height={480} />}
        </FullscreenSheet>
      ) : null}
    </div>
  );
}
