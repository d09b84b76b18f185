import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EXPORT_FAILED, exportReport, FALLBACK_LOG, PDF_WORKER_TIMEOUT_MS, renderInWorker } from "../../planner/export/export-pdf";
import { PlanExport } from "../../planner/export/PlanExport";
import { buildReportModel } from "../../planner/export/report-model";
import { answers, ccrPlan, resultsOf } from "../fixtures/results-plans";

/** A worker stand-in: answers as told, or never. */
class StubWorker {
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: ErrorEvent) => void) | null = null;
  terminated = false;
  posted: unknown[] = [];
  constructor(private readonly answer: "never" | "error" | { ok: boolean; bytes?: ArrayBuffer; error?: string }) {}
  postMessage(model: unknown) {
    this.posted.push(model);
    queueMicrotask(() => {
      if (this.answer === "never") return;
      if (this.answer === "error") this.onerror?.({ message: "", preventDefault() {} } as unknown as ErrorEvent);
      else this.onmessage?.({ data: this.answer } as MessageEvent);
    });
  }
  terminate() {
    this.terminated = true;
  }
}

const model = () => buildReportModel({ plan: ccrPlan, results: resultsOf(answers.ccr) });
const pdfBytes = () => new TextEncoder().encode("%PDF-1.3 page").buffer as ArrayBuffer;

describe("rendering in the worker", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("falls back to the page after 20 s without an answer, logs it once and saves the PDF", async () => {
    const worker = new StubWorker("never");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const save = vi.fn(async () => true);
    const renderOnPage = vi.fn(pdfBytes);
    const done = exportReport(model(), { makeWorker: () => worker as unknown as Worker, loadDocument: async () => ({ renderPlanPdf: renderOnPage }), save });
    await vi.advanceTimersByTimeAsync(PDF_WORKER_TIMEOUT_MS - 1);
    expect(worker.terminated).toBe(false);
    expect(renderOnPage).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(worker.terminated).toBe(true);
    expect(warn.mock.calls).toEqual([[FALLBACK_LOG, "PDF worker timed out"]]);
    expect(save).toHaveBeenCalledWith("CCR 70 m - Quorvane.pdf", new Uint8Array(pdfBytes()), "application/pdf");
    warn.mockRestore();
  });

  it.each([
    ["an error without a message", "error" as const, "PDF worker failed"],
    ["an answer with ok false", { ok: false, error: "out of memory" }, "out of memory"],
  ])("rejects %s", async (_, answer, message) => {
    const worker = new StubWorker(answer);
    await expect(renderInWorker(model(), () => worker as unknown as Worker)).rejects.toThrow(message);
    expect(worker.terminated).toBe(true);
  });

  it("answers the worker's bytes without touching the page renderer", async () => {
    const bytes = pdfBytes();
    const worker = new StubWorker({ ok: true, bytes });
    await expect(renderInWorker(model(), () => worker as unknown as Worker)).resolves.toBe(bytes);
    expect((worker.posted[0] as { planName: string }).planName).toBe("CCR 70 m");
  });
});

describe("Export PDF", () => {
  it("shows the failure when the page renderer fails too", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const save = vi.fn(async () => true);
    render(
      <PlanExport
        plan={ccrPlan}
        results={resultsOf(answers.ccr)}
        deps={{ makeWorker: () => new StubWorker("error") as unknown as Worker, loadDocument: async () => ({ renderPlanPdf: () => { throw new Error("no canvas"); } }), save }}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Export PDF" }));
    expect((await screen.findByRole("alert")).textContent).toBe(EXPORT_FAILED);
    expect(save).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Export PDF" })).toHaveProperty("disabled", false);
    error.mockRestore();
    warn.mockRestore();
  });

  it("ignores a second click while an export runs, and reads Exporting…", async () => {
    let answer: (bytes: ArrayBuffer) => void = () => {};
    const makeWorker = vi.fn(() => {
      const w = new StubWorker("never");
      w.postMessage = () => {
        answer = (bytes) => w.onmessage?.({ data: { ok: true, bytes } } as MessageEvent);
      };
      return w as unknown as Worker;
    });
    const save = vi.fn(async () => true);
    render(<PlanExport plan={ccrPlan} results={resultsOf(answers.ccr)} deps={{ makeWorker, save }} />);
    const button = screen.getByRole("button", { name: "Export PDF" });
    fireEvent.click(button);
    await act(async () => {});
    expect(button.textContent).toBe("Exporting…");
    fireEvent.click(button);
    button.removeAttribute("disabled");
    fireEvent.click(button);
    await act(async () => answer(pdfBytes()));
    await vi.waitFor(() => expect(save).toHaveBeenCalledTimes(1));
    expect(makeWorker).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(button.textContent).toBe("Export PDF"));
  });

  it("waits for the scenarios of a plan with a schedule before building the report", async () => {
    const save = vi.fn(async () => true);
    let posted: { scenarios: unknown } | null = null;
    const makeWorker = () => {
      const w = new StubWorker({ ok: true, bytes: pdfBytes() });
      const post = w.postMessage.bind(w);
      w.postMessage = (m: unknown) => {
        posted = m as { scenarios: unknown };
        post(m);
      };
      return w as unknown as Worker;
    };
    const withScenarios = resultsOf(answers.ccr, {
      bailoutOutput: { scenarios: [{ id: "s:all", label: "all", bailoutDepthM: 70, bailoutAtMin: 30, output: answers.ccr }] } as never,
    });
    render(<PlanExport plan={ccrPlan} results={resultsOf(answers.ccr)} ensureScenarios={async () => withScenarios} deps={{ makeWorker, save }} />);
    fireEvent.click(screen.getByRole("button", { name: "Export PDF" }));
    await vi.waitFor(() => expect(save).toHaveBeenCalled());
    expect(posted!.scenarios).not.toBeNull();
  });
});

describe("View report", () => {
  it("shows the report as text in a dialog that Escape closes", async () => {
    const plan = { ...ccrPlan, meta: { name: "<b>Deep</b> O₂ 🐠", notes: "<img src=x onerror=alert(1)>" } };
    render(<PlanExport plan={plan} results={resultsOf(answers.ccr)} />);
    fireEvent.click(screen.getByRole("button", { name: "View report" }));
    const dialog = await screen.findByRole("dialog", { name: "Dive plan report" });
    expect(dialog.querySelector("h1")!.textContent).toBe("<b>Deep</b> O₂ 🐠");
    expect(dialog.querySelector("img")).toBeNull();
    expect(Array.from(dialog.querySelectorAll(".report-section h2")).map((h) => h.textContent)).toEqual([
      "Dive Profile",
      "Decompression Schedule",
      "Gas Consumption",
      "Parameters & Settings",
      "Warnings",
    ]);
    expect(dialog.querySelector(".report-section .report-eyebrow")!.textContent).toBe("Section 01");
    expect(screen.getByRole("button", { name: "Print" })).toBeTruthy();
    // The dialog shows as soon as it is drawn but takes the keyboard (and the
    // focus) a moment later; on a loaded machine the test's Escape once came
    // in between and reached nothing.
    await waitFor(() => expect(dialog.contains(document.activeElement)).toBe(true));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
