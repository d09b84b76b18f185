// The PDF module worker: renders the report model it is sent and answers
// with the bytes (transferred) or the error.

import { renderPlanPdf } from "./render-pdf";
import type { ReportModel } from "./report-types";

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<ReportModel>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
};

scope.onmessage = (e) => {
  try {
    const bytes = renderPlanPdf(e.data);
    scope.postMessage({ ok: true, bytes }, [bytes]);
  } catch (err) {
    scope.postMessage({ ok: false, error: err instanceof Error ? err.message : String(err) });
  }
};
