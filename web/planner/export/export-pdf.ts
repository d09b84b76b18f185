// Exporting the plan report: the model rendered in a module worker (on the
// page when the worker fails or hangs), then saved through the native save
// dialog or, in a browser, downloaded.

import { saveBinaryFile } from "../../kit/platform/files";
import { pdfFileName } from "./printable";
import type { ReportModel } from "./report-types";

export const PDF_WORKER_TIMEOUT_MS = 20_000;
export const EXPORT_FAILED = "Could not generate the PDF. Try again.";
export const FALLBACK_LOG = "[pdf] worker failed, rendering on the page";

interface WorkerAnswer {
  ok?: boolean;
  bytes?: ArrayBuffer;
  error?: string;
}

export interface RenderDeps {
  makeWorker?: () => Worker;
  loadDocument?: () => Promise<{ renderPlanPdf(model: ReportModel): ArrayBuffer }>;
}

const defaultWorker = () => new Worker(new URL("./planPdf.worker.ts", import.meta.url), { type: "module", name: "planPdf" });
const defaultDocument = () => import("./planPdfDocument");

// Checked by tag, not instanceof: the buffer may come from another realm.
const isArrayBuffer = (x: unknown): x is ArrayBuffer => Object.prototype.toString.call(x) === "[object ArrayBuffer]";

/** Renders the model in a worker; rejects on its error, an `ok: false` answer or after 20 s. */
export function renderInWorker(model: ReportModel, makeWorker: () => Worker = defaultWorker): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    let worker: Worker;
    try {
      worker = makeWorker();
    } catch (err) {
      reject(err instanceof Error ? err : new Error("PDF worker failed"));
      return;
    }
    let settled = false;
    const finish = (fn: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      worker.terminate();
      fn();
    };
    const timer = setTimeout(() => finish(() => reject(new Error("PDF worker timed out"))), PDF_WORKER_TIMEOUT_MS);
    worker.onmessage = (e: MessageEvent<WorkerAnswer>) => {
      const answer = e.data;
      const bytes = answer?.bytes;
      if (answer?.ok === true && isArrayBuffer(bytes)) finish(() => resolve(bytes));
      else finish(() => reject(new Error(answer?.error || "PDF worker failed")));
    };
    worker.onerror = (e: ErrorEvent) => {
      e.preventDefault?.();
      finish(() => reject(new Error(e.message || "PDF worker failed")));
    };
    worker.postMessage(model);
  });
}

/** The PDF bytes: from the worker, else rendered on the page. */
export async function renderReport(model: ReportModel, deps: RenderDeps = {}): Promise<ArrayBuffer> {
  try {
    return await renderInWorker(model, deps.makeWorker);
  } catch (err) {
    console.warn(FALLBACK_LOG, err instanceof Error ? err.message : String(err));
    const doc = await (deps.loadDocument ?? defaultDocument)();
    return doc.renderPlanPdf(model);
  }
}

export interface ExportDeps extends RenderDeps {
  save?: typeof saveBinaryFile;
}

/** Renders and saves the report under the plan's file name. */
export async function exportReport(model: ReportModel, deps: ExportDeps = {}): Promise<void> {
  const bytes = await renderReport(model, deps);
  await (deps.save ?? saveBinaryFile)(pdfFileName(model.planName), new Uint8Array(bytes), "application/pdf");
}
