// The review's report actions: "View report" opens the in-app report and
// "Export PDF" renders the report and saves it. One export runs at a time.

import { useRef, useState } from "react";
import { useAuth } from "../../kit/session/auth-store";
import { NOT_APPLIED_HOLD, STALE_HOLD } from "../results/stale";
import type { ResultState } from "../results/state";
import type { GasFindings } from "../results/warnings";
import { EXPORT_FAILED, exportReport, type ExportDeps } from "./export-pdf";
import { buildReportModel, type ReportMember, type ReportPlan } from "./report-model";
import type { ReportModel } from "./report-types";
import { ReportDialog } from "./ReportView";
import "./report.css";

export interface PlanExportProps {
  plan: ReportPlan;
  results: ResultState;
  /**
   * Waits for a running scenario computation, or starts one, when the plan
   * has a schedule but no scenarios yet; answers the results to report.
   */
  ensureScenarios?: () => Promise<ResultState>;
  /** The plan's members, for a shared plan's team table. */
  loadMembers?: () => Promise<readonly ReportMember[]>;
  /** The review's gas findings and gas-set finding: the report's warnings are the review's. */
  gasFindings?: readonly GasFindings[];
  gasSetFinding?: string | null;
  deps?: ExportDeps;
}

/** Why the report waits, or null. */
const holdOf = (results: ResultState): string | null =>
  results.outOfDate ? STALE_HOLD : (results.notApplied?.length ?? 0) > 0 ? NOT_APPLIED_HOLD : null;

export function PlanExport(props: PlanExportProps) {
  const user = useAuth((s) => s.user);
  const [exporting, setExporting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [report, setReport] = useState<ReportModel | null>(null);
  const running = useRef(false);

  const model = async (results: ResultState): Promise<ReportModel> => {
    let members: readonly ReportMember[] = [];
    try {
      members = (await props.loadMembers?.()) ?? [];
    } catch {
      // Without the member list the report names the owner and the invitations.
    }
    return buildReportModel({ plan: props.plan, results, user, members, gasFindings: props.gasFindings, gasSetFinding: props.gasSetFinding });
  };

  const onExport = async () => {
    if (running.current) return;
    running.current = true;
    setExporting(true);
    setError(null);
    try {
      let results = props.results;
      if (results.plannerSteps.length > 0 && !results.bailoutOutput && props.ensureScenarios) results = await props.ensureScenarios();
      // The plan may have changed while the scenarios computed.
      if (holdOf(results)) return;
      await exportReport(await model(results), props.deps);
    } catch (err) {
      console.error("[pdf] export failed", err);
      setError(EXPORT_FAILED);
    } finally {
      running.current = false;
      setExporting(false);
    }
  };

  // Results of an earlier version of the plan, or of values other than those
  // typed, are never printed.
  const hold = holdOf(props.results);
  const held = hold !== null;
  return (
    <div className="review-report-actions">
      <div className="review-report-buttons">
        <button type="button" onClick={() => void model(props.results).then(setReport)} disabled={held} title={hold ?? undefined}>
          View report
        </button>
        <button
          type="button"
          onClick={() => void onExport()}
          disabled={exporting || held}
          aria-busy={exporting}
          title={hold ?? undefined}
        >
          {exporting ? "Exporting…" : "Export PDF"}
        </button>
      </div>
      {error ? (
        <p className="review-report-error" role="alert">
          {error}
        </p>
      ) : null}
      {report ? <ReportDialog model={report} onClose={() => setReport(null)} /> : null}
    </div>
  );
}
