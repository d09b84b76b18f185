// The PDF module worker: renders the report model it is sent and answers
// with the bytes (transferred) or the error.

import { renderPlanPdf } from "./render-pdf";
import type { ReportModel } from "./report-types";

// The worker's own global scope (the project's types describe a window).
declare const self: {
  onmessage: ((e: MessageEvent<ReportModel>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
};

self.onmessage = (e) => {
  try {
    const bytes = renderPlanPdf(e.data);
    self.postMessage({ ok: true, bytes }, [bytes]);
  } catch (err) {
    self.postMessage({ ok: false, error: err instanceof Error ? err.message : String(err) });
  }
};
