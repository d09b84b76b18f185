// Draws the report model as an A4 PDF with jsPDF. The same module runs in the
// PDF worker and, when the worker fails, on the page. The document is laid
// out twice: the first pass records on which page every divider and plan
// page lands, the second prints those numbers into the index tables.

import { jsPDF } from "jspdf";
import { metres } from "../../kit/ui/figures";
import type { GasCard, GasView, LedgerCard } from "../results/gas-consumption";
import { printableText, printColour } from "./printable";
import type { Cell, Column, Figure, ReportModel, ReportProfile, ReportViews, ReportWarning, Row, ScenarioGroup, Table, TissueBar, Tone } from "./report-types";

const PAGE_W = 210;
const MARGIN = 16;
const CONTENT_W = PAGE_W - 2 * MARGIN;
const TOP = 25;
const BOTTOM = 277;
const FOOTER_Y = 283;
const PT = 0.3528; // mm per point
const CELL_PAD = 1.6;
const LINE = 1.18; // line height as a multiple of the font size

const INK = "#1b2633";
const MUTED = "#6b7785";
const RULE = "#c9d1da";
const TINT = "#eef2f6";
const STOP_TINT = "#f3f6f9";
const DARK = "#14202e";
const ACCENT = "#226f9b";
const TONES: Record<Tone, string> = { muted: MUTED, strong: INK, ok: "#1f7a52", warn: "#a4571b", danger: "#b03b3b" };

/** Upper case of the printable text: "λ" must become "LAMBDA", not a dropped capital lambda. */
const upper = (text: string) => printableText(text).toUpperCase();

// The review's own tags and tones for its warnings list.
const LEVEL_TAGS: Record<ReportWarning["level"], string> = { critical: "CRITICAL", advisory: "ADVISORY", note: "NOTE" };
const LEVEL_TONES: Record<ReportWarning["level"], string> = { critical: "#b03b3b", advisory: "#a4571b", note: MUTED };

class Layout {
  readonly pdf: jsPDF;
  y = TOP;
  /** The header label of each page (index 0 = page 1). */
  readonly labels: string[] = [""];
  readonly pageOf = new Map<string, number>();
  label = "";

  constructor(
    readonly model: ReportModel,
    readonly refs: ReadonlyMap<string, number>,
  ) {
    this.pdf = new jsPDF({ unit: "mm", format: "a4", orientation: "portrait", compress: true });
    this.pdf.setFont("helvetica", "normal");
    this.pdf.setProperties({ title: printableText(`${model.planName} - Quorvane dive plan`), creator: "Quorvane" });
  }

  get page(): number {
    return this.pdf.getNumberOfPages();
  }

  newPage(label = this.label): void {
    this.pdf.addPage();
    this.labels.push(label);
    this.y = TOP;
  }

  /** Starts a new page when `h` mm do not fit above the bottom margin. */
  ensure(h: number): void {
    if (this.y + h > BOTTOM) this.newPage();
  }

  mark(id: string): void {
    this.pageOf.set(id, this.page);
  }

  font(size: number, style: "normal" | "bold" = "normal", colour = INK): void {
    this.pdf.setFont("helvetica", style);
    this.pdf.setFontSize(size);
    this.pdf.setTextColor(colour);
  }

  width(text: string): number {
    return this.pdf.getTextWidth(printableText(text));
  }

  /** Cuts a text to `w` mm, ending it in "…". */
  cut(text: string, w: number): string {
    const t = printableText(text);
    if (this.pdf.getTextWidth(t) <= w) return t;
    let lo = 0;
    let hi = t.length;
    while (lo < hi) {
      const mid = Math.ceil((lo + hi) / 2);
      if (this.pdf.getTextWidth(`${t.slice(0, mid).trimEnd()}…`) <= w) lo = mid;
      else hi = mid - 1;
    }
    return `${t.slice(0, lo).trimEnd()}…`;
  }

  lines(text: string, w: number): string[] {
    return this.pdf.splitTextToSize(printableText(text), w) as string[];
  }

  /** A wrapped paragraph at the current position. */
  para(text: string, size = 9, colour = INK, style: "normal" | "bold" = "normal", gap = 2): void {
    if (!text) return;
    this.font(size, style, colour);
    const lh = size * PT * LINE;
    for (const line of this.lines(text, CONTENT_W)) {
      this.ensure(lh);
      this.pdf.text(line, MARGIN, this.y + size * PT * 0.8);
      this.y += lh;
    }
    this.y += gap;
  }

  heading(text: string, size = 11): void {
    this.ensure(size * PT * 2 + 12);
    this.y += 2;
    this.para(text, size, INK, "bold", 1.5);
  }
}

// ---- tables ---------------------------------------------------------------

const WRAP_SEP = "  ·  ";

function cellText(c: Cell, refs: ReadonlyMap<string, number>): string {
  if (c.pageRef !== undefined) {
    const page = refs.get(c.pageRef);
    return page !== undefined ? String(page) : c.text || "-";
  }
  return c.text;
}

/** Type sizes and padding of a table: a table of many columns (the schedule's sixteen) prints smaller so that its labels fit. */
interface TableStyle {
  size: number;
  head: number;
  pad: number;
}
const styleOf = (t: Table): TableStyle => (t.columns.length > 12 ? { size: 6.5, head: 5.2, pad: 0.9 } : { size: 8, head: 6.5, pad: CELL_PAD });

function columnWidths(L: Layout, t: Table, st: TableStyle): number[] {
  const total = t.columns.reduce((s, c) => s + c.flex, 0) || 1;
  const base = t.columns.map((c) => (CONTENT_W * c.flex) / total);
  L.font(st.head, "bold");
  const need = t.columns.map((c, i) => {
    let w = Math.max(L.width(upper(c.label)), c.unit ? L.width(c.unit) : 0);
    L.font(st.size);
    for (const r of t.rows) {
      const cl = r.cells[i];
      if (!cl) continue;
      const lines = cellText(cl, L.refs).split("\n");
      // A wrapping column asks for its widest piece between "  ·  "; given less, it wraps between words.
      const parts = c.wrap ? lines.flatMap((l) => l.split(WRAP_SEP)) : lines;
      for (const p of parts) w = Math.max(w, L.width(p) + (cl.swatch ? 3 : 0));
    }
    L.font(st.head, "bold");
    // A wrapping column needs only its widest piece; a cut column keeps its flex share at least.
    return w + 2 * st.pad;
  });
  const widths = [...base];
  let deficit = 0;
  const grown = new Set<number>();
  need.forEach((n, i) => {
    if (n > base[i]!) {
      deficit += n - base[i]!;
      widths[i] = n;
      grown.add(i);
    }
  });
  if (deficit === 0) return widths;
  const spare = widths.reduce((s, w, i) => (grown.has(i) ? s : s + Math.max(0, w - need[i]!)), 0);
  if (spare >= deficit) {
    return widths.map((w, i) => (grown.has(i) ? w : w - (Math.max(0, w - need[i]!) / spare) * deficit));
  }
  // Not everything fits: every column shares the width by what it needs, and long texts are cut.
  const sum = need.reduce((s, n) => s + n, 0);
  return need.map((n) => (n / sum) * CONTENT_W);
}

function tableHeader(L: Layout, t: Table, widths: number[], st: TableStyle): void {
  const h = 8;
  L.pdf.setFillColor(TINT);
  L.pdf.rect(MARGIN, L.y, CONTENT_W, h, "F");
  let x = MARGIN;
  t.columns.forEach((c, i) => {
    const w = widths[i]!;
    const rightAligned = c.align === "right";
    const tx = rightAligned ? x + w - st.pad : x + st.pad;
    L.font(st.head, "bold", INK);
    L.pdf.text(L.cut(upper(c.label), w - 2 * st.pad), tx, L.y + 3.2, { align: rightAligned ? "right" : "left" });
    if (c.unit) {
      L.font(st.head - 0.5, "normal", MUTED);
      L.pdf.text(L.cut(c.unit, w - 2 * st.pad), tx, L.y + 6.3, { align: rightAligned ? "right" : "left" });
    }
    x += w;
  });
  L.y += h;
}

function drawTable(L: Layout, t: Table): void {
  if (t.rows.length === 0) return;
  if (t.title) L.heading(t.title, 10);
  const st = styleOf(t);
  const widths = columnWidths(L, t, st);
  const lh = st.size * PT * LINE;
  L.ensure(8 + lh + 2 * st.pad);
  tableHeader(L, t, widths, st);
  for (const row of t.rows) {
    L.font(st.size);
    const content = row.cells.map((c, i) => {
      const col: Column = t.columns[i] ?? { label: "", flex: 1 };
      const w = widths[i]! - 2 * st.pad - (c.swatch ? 3 : 0);
      // A cell's own line breaks stay; a wrapping column wraps each line, any other cuts it.
      return cellText(c, L.refs)
        .split("\n")
        .flatMap((line) => (col.wrap ? wrapAt(L, line, w) : [L.cut(line, w)]));
    });
    const h = Math.max(1, ...content.map((c) => c.length)) * lh + 2 * st.pad;
    if (L.y + h > BOTTOM) {
      L.newPage();
      tableHeader(L, t, widths, st);
    }
    drawRow(L, t, row, content, widths, h, st);
    L.y += h;
  }
  L.y += 4;
}

/** Wraps at "  ·  " first, then a piece still too wide between its words; a single word too wide is cut. */
function wrapAt(L: Layout, text: string, w: number): string[] {
  const out: string[] = [];
  let line = "";
  for (const part of text.split(WRAP_SEP)) {
    const next = line ? `${line}${WRAP_SEP}${part}` : part;
    if (!line || L.width(next) <= w) line = next;
    else {
      out.push(line);
      line = part;
    }
  }
  if (line) out.push(line);
  return out.flatMap((l) => (L.width(l) <= w ? [printableText(l)] : L.lines(l, w).map((piece) => L.cut(piece, w))));
}

function drawRow(L: Layout, t: Table, row: Row, content: string[][], widths: number[], h: number, st: TableStyle): void {
  const lh = st.size * PT * LINE;
  if (row.kind === "stop" || row.kind === "switch") {
    L.pdf.setFillColor(row.kind === "stop" ? STOP_TINT : TINT);
    L.pdf.rect(MARGIN, L.y, CONTENT_W, h, "F");
  }
  L.pdf.setDrawColor(RULE);
  L.pdf.setLineWidth(0.15);
  L.pdf.line(MARGIN, L.y + h, MARGIN + CONTENT_W, L.y + h);
  let x = MARGIN;
  row.cells.forEach((c, i) => {
    const col = t.columns[i];
    const w = widths[i]!;
    const tone: Tone | undefined = row.kind === "surface" ? "muted" : c.tone;
    L.font(st.size, tone === "strong" || tone === "danger" ? "bold" : "normal", tone ? TONES[tone] : INK);
    let tx = x + st.pad;
    if (c.swatch) {
      L.pdf.setFillColor(c.swatch);
      L.pdf.rect(tx, L.y + st.pad + 0.6, 2, 2, "F");
      tx += 3;
    }
    const rightAligned = col?.align === "right";
    content[i]!.forEach((line, k) => {
      const ty = L.y + st.pad + lh * k + st.size * PT * 0.8;
      if (rightAligned) L.pdf.text(line, x + w - st.pad, ty, { align: "right" });
      else L.pdf.text(line, tx, ty);
    });
    x += w;
  });
}

// ---- blocks ---------------------------------------------------------------

function drawFigures(L: Layout, figures: readonly Figure[]): void {
  if (figures.length === 0) return;
  const w = CONTENT_W / figures.length;
  L.ensure(15);
  L.pdf.setDrawColor(RULE);
  L.pdf.setLineWidth(0.2);
  L.pdf.rect(MARGIN, L.y, CONTENT_W, 13);
  figures.forEach((f, i) => {
    const x = MARGIN + i * w + 2.5;
    L.font(6.5, "bold", MUTED);
    L.pdf.text(L.cut(upper(f.label), w - 4), x, L.y + 4.2);
    L.font(12, "bold", INK);
    L.pdf.text(L.cut(f.value, w - 4), x, L.y + 10.2);
  });
  L.y += 17;
}

function drawWarnings(L: Layout, list: readonly ReportWarning[]): void {
  for (const w of list) {
    const lh = 8.5 * PT * LINE;
    L.font(8.5);
    const lines = L.lines(w.message, CONTENT_W - 20);
    L.ensure(lines.length * lh + 2);
    L.font(6.5, "bold", LEVEL_TONES[w.level]);
    L.pdf.text(LEVEL_TAGS[w.level], MARGIN, L.y + 8.5 * PT * 0.8);
    L.font(8.5);
    lines.forEach((line, k) => L.pdf.text(line, MARGIN + 20, L.y + 8.5 * PT * 0.8 + k * lh));
    L.y += lines.length * lh + 1.8;
  }
  L.y += 2;
}

function logoMark(L: Layout, x: number, y: number, size: number, colour: string): void {
  // A wave over a descending line: the mark of the app, drawn in vector.
  L.pdf.setDrawColor(colour);
  L.pdf.setLineWidth(size * 0.09);
  L.pdf.circle(x + size / 2, y + size / 2, size / 2, "S");
  L.pdf.line(x + size * 0.22, y + size * 0.38, x + size * 0.5, y + size * 0.72);
  L.pdf.line(x + size * 0.5, y + size * 0.72, x + size * 0.78, y + size * 0.38);
}

function miniProfile(L: Layout, p: ReportProfile, x: number, y: number, w: number, h: number): void {
  const maxD = Math.max(1, p.maxDepthM * 1.06);
  const maxT = Math.max(1, p.runtimeMin);
  const pts = p.points.map((q) => [x + (q.timeMin / maxT) * w, y + (q.depthM / maxD) * h] as const);
  L.pdf.setFillColor("#2b3d52");
  const path: [number, number][] = [[x, y], ...pts.map((q) => [q[0], q[1]] as [number, number]), [x + w, y]];
  polygon(L, path, "F");
  L.pdf.setDrawColor("#7fb8d8");
  L.pdf.setLineWidth(0.5);
  for (let i = 1; i < pts.length; i++) L.pdf.line(pts[i - 1]![0], pts[i - 1]![1], pts[i]![0], pts[i]![1]);
}

function polygon(L: Layout, pts: readonly [number, number][], style: "F" | "S"): void {
  if (pts.length < 3) return;
  const deltas = pts.slice(1).map((q, i) => [q[0] - pts[i]![0], q[1] - pts[i]![1]]);
  L.pdf.lines(deltas, pts[0]![0], pts[0]![1], [1, 1], style, true);
}

function cover(L: Layout): void {
  const m = L.model;
  const band = 134;
  L.pdf.setFillColor(DARK);
  L.pdf.rect(0, 0, PAGE_W, band, "F");
  logoMark(L, MARGIN, 14, 9, "#ffffff");
  L.font(8, "bold", "#ffffff");
  L.pdf.text("QUORVANE", MARGIN + 12, 20);
  L.font(8, "bold", "#9fc3da");
  L.pdf.text(upper(m.designation), PAGE_W - MARGIN, 20, { align: "right" });
  L.font(25, "bold", "#ffffff");
  const nameLines = L.lines(m.planName, CONTENT_W).slice(0, 3);
  let y = 44;
  for (const line of nameLines) {
    L.pdf.text(line, MARGIN, y);
    y += 25 * PT * 1.1;
  }
  L.font(10, "normal", "#c7d3df");
  L.pdf.text(L.cut(m.metaLine, CONTENT_W), MARGIN, y + 2);
  L.font(8, "bold", "#9fc3da");
  L.pdf.text(upper(m.algorithmLabel), MARGIN, y + 9);
  if (m.profile) miniProfile(L, m.profile, MARGIN, band - 29 - 8, CONTENT_W, 29);
  L.y = band + 8;
  if (m.refusals.length > 0) reasonBox(L, `${m.designation}: this plan cannot be finalized`, m.refusals, TONES.danger);
  drawFigures(L, m.views.figures);
  drawVerdict(L, m.views);
  if (m.notes) {
    L.heading("Notes", 11);
    L.para(m.notes, 9);
  }
  if (m.team) {
    L.heading(m.teamTitle, 11);
    drawTable(L, m.team);
  }
  if (L.page === 1 && L.y + 10 < 280) {
    L.font(7.5, "bold", MUTED);
    L.pdf.text(upper(m.designation), MARGIN, 277);
    L.font(7.5, "normal", MUTED);
    L.pdf.text(printableText(`Generated ${m.generatedAt}`), PAGE_W - MARGIN, 277, { align: "right" });
  }
}

function section(L: Layout, n: number, title: string): void {
  L.label = `SECTION ${String(n).padStart(2, "0")} · ${upper(title)}`;
  L.newPage(L.label);
  L.font(8, "bold", ACCENT);
  L.pdf.text(`SECTION ${String(n).padStart(2, "0")}`, MARGIN, L.y + 3);
  L.font(17, "bold", INK);
  L.pdf.text(printableText(title), MARGIN, L.y + 11);
  L.y += 18;
}

// ---- charts ---------------------------------------------------------------

const TIME_STEPS = [2, 5, 10, 15, 20, 30, 60, 120];
const DEPTH_STEPS = [2, 5, 10, 15, 20, 25];

export function timeTick(runtime: number): number {
  return TIME_STEPS.find((s) => runtime / s <= 8) ?? 120;
}

export function depthTick(depth: number): number {
  return DEPTH_STEPS.find((s) => depth / s <= 8) ?? 25;
}

function profileChart(L: Layout, p: ReportProfile, colours: Record<string, string>, names: Record<string, string>): void {
  const h = 64;
  L.ensure(h + 14);
  const x0 = MARGIN + 10;
  const w = CONTENT_W - 10;
  const y0 = L.y + 2;
  const maxT = Math.max(1, p.runtimeMin);
  const tTick = timeTick(maxT);
  const maxD = Math.max(1, p.maxDepthM * 1.05);
  const dTick = depthTick(maxD);
  const X = (t: number) => x0 + (t / maxT) * w;
  const Y = (d: number) => y0 + (d / maxD) * h;
  L.pdf.setDrawColor(RULE);
  L.pdf.setLineWidth(0.15);
  L.font(6.5, "normal", MUTED);
  for (let d = 0; d <= maxD; d += dTick) {
    L.pdf.line(x0, Y(d), x0 + w, Y(d));
    L.pdf.text(String(d), x0 - 1.5, Y(d) + 1, { align: "right" });
  }
  for (let t = 0; t <= maxT; t += tTick) {
    L.pdf.line(X(t), y0, X(t), y0 + h);
    L.pdf.text(String(t), X(t), y0 + h + 3.5, { align: "center" });
  }
  // The area and the line in the colour of the gas breathed on each leg.
  const pts = p.points;
  for (let i = 1; i < pts.length; i++) {
    const a = pts[i - 1]!;
    const b = pts[i]!;
    const colour = colours[b.gas] ?? ACCENT;
    L.pdf.setFillColor(tint(colour));
    polygon(L, [[X(a.timeMin), y0], [X(a.timeMin), Y(a.depthM)], [X(b.timeMin), Y(b.depthM)], [X(b.timeMin), y0]], "F");
  }
  L.pdf.setLineWidth(0.6);
  for (let i = 1; i < pts.length; i++) {
    const a = pts[i - 1]!;
    const b = pts[i]!;
    L.pdf.setDrawColor(colours[b.gas] ?? ACCENT);
    L.pdf.line(X(a.timeMin), Y(a.depthM), X(b.timeMin), Y(b.depthM));
  }
  // The ceiling, dashed, only across neighbouring ceiling points.
  const gap = Math.max(3, tTick / 2);
  L.pdf.setDrawColor(TONES.danger);
  L.pdf.setLineWidth(0.35);
  L.pdf.setLineDashPattern([1.2, 0.9], 0);
  for (let i = 1; i < p.ceiling.length; i++) {
    const a = p.ceiling[i - 1]!;
    const b = p.ceiling[i]!;
    if (b.timeMin - a.timeMin <= gap) L.pdf.line(X(a.timeMin), Y(a.depthM), X(b.timeMin), Y(b.depthM));
  }
  L.pdf.setLineDashPattern([], 0);
  const deepest = pts.reduce((best, q) => (q.depthM > best.depthM ? q : best), pts[0]!);
  L.font(7, "bold", INK);
  L.pdf.text(`${metres(deepest.depthM, 1)} m`, X(deepest.timeMin) + 1.2, Y(deepest.depthM) + 3.2);
  L.font(6.5, "normal", MUTED);
  L.pdf.text("Runtime · min", x0 + w, y0 + h + 7, { align: "right" });
  L.pdf.text("DEPTH · M", MARGIN, y0 - 1);
  // Legend.
  let lx = x0;
  const ly = y0 + h + 7;
  L.font(6.5, "bold", INK);
  const gases = [...new Set(pts.map((q) => q.gas))];
  for (const g of gases) {
    L.pdf.setFillColor(colours[g] ?? ACCENT);
    L.pdf.rect(lx, ly - 2, 2.5, 2.5, "F");
    const label = upper(names[g] ?? g);
    L.pdf.text(label, lx + 3.5, ly);
    lx += L.pdf.getTextWidth(label) + 8;
  }
  if (p.ceiling.length > 0) {
    L.pdf.setDrawColor(TONES.danger);
    L.pdf.setLineDashPattern([1.2, 0.9], 0);
    L.pdf.line(lx, ly - 0.8, lx + 5, ly - 0.8);
    L.pdf.setLineDashPattern([], 0);
    L.pdf.text("Ceiling", lx + 6.5, ly);
  }
  L.y = ly + 6;
}

/** A light tint of a #rrggbb colour for the area under the profile. */
function tint(hex: string): string {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
  if (!m) return TINT;
  const mix = (c: string) => Math.round(parseInt(c, 16) * 0.22 + 255 * 0.78).toString(16).padStart(2, "0");
  return `#${mix(m[1]!)}${mix(m[2]!)}${mix(m[3]!)}`;
}

export function tissueScale(bars: readonly TissueBar[]): number {
  const max = Math.max(0, ...bars.map((b) => b.saturationPercent));
  return Math.max(120, Math.ceil(max / 20) * 20);
}

function tissueChart(L: Layout, bars: readonly TissueBar[], limitLabel: string): void {
  const scale = tissueScale(bars);
  const labelW = 30;
  const w = CONTENT_W - labelW - 14;
  const rowH = 4.2;
  L.ensure(bars.length * rowH + 10);
  const x0 = MARGIN + labelW;
  const top = L.y;
  for (const b of bars) {
    L.font(6.5, "normal", MUTED);
    L.pdf.text(`C${b.compartment} · ${Math.round(b.halfTimeMin * 10) / 10} MIN`, MARGIN, L.y + 3);
    const colour = b.saturationPercent >= 100 ? TONES.danger : b.saturationPercent >= 70 ? "#c98a1a" : ACCENT;
    L.pdf.setFillColor(colour);
    L.pdf.rect(x0, L.y + 0.6, Math.max(0, (b.saturationPercent / scale) * w), rowH - 1.4, "F");
    L.font(6.5, "bold", INK);
    L.pdf.text(`${Math.round(b.saturationPercent)}%`, x0 + w + 13, L.y + 3, { align: "right" });
    L.y += rowH;
  }
  const x100 = x0 + (100 / scale) * w;
  L.pdf.setDrawColor(TONES.danger);
  L.pdf.setLineWidth(0.3);
  L.pdf.setLineDashPattern([1, 0.8], 0);
  L.pdf.line(x100, top, x100, L.y);
  L.pdf.setLineDashPattern([], 0);
  L.font(6.5, "normal", MUTED);
  L.pdf.text("100%", x100, L.y + 3, { align: "center" });
  L.pdf.text(printableText(`% of ${limitLabel}`), x0, L.y + 7);
  L.y += 11;
}

function figureGrid(L: Layout, title: string, figures: readonly Figure[]): void {
  L.heading(title, 11);
  for (let i = 0; i < figures.length; i += 4) drawFigures(L, figures.slice(i, i + 4));
}

// ---- the review's views ----------------------------------------------------

/** A framed list of reasons under a title: why this is no plan. */
function reasonBox(L: Layout, title: string, reasons: readonly string[], colour: string): void {
  L.font(9);
  const lh = 9 * PT * LINE;
  const lines = reasons.map((r) => L.lines(r, CONTENT_W - 12));
  const h = 9 + lines.reduce((n, l) => n + l.length * lh + 1.5, 0);
  L.ensure(h + 4);
  const top = L.y;
  L.pdf.setDrawColor(colour);
  L.pdf.setLineWidth(0.5);
  L.pdf.rect(MARGIN, top, CONTENT_W, h);
  L.font(9.5, "bold", colour);
  L.pdf.text(printableText(title), MARGIN + 4, top + 5.5);
  let y = top + 10;
  L.font(9, "normal", INK);
  for (const block of lines) {
    block.forEach((line, k) => L.pdf.text(`${k === 0 ? "•" : " "}  ${line}`, MARGIN + 4, y + k * lh));
    y += block.length * lh + 1.5;
  }
  L.y = top + h + 5;
}

function drawVerdict(L: Layout, v: ReportViews): void {
  if (v.verdict) L.para(v.verdict, 9.5, v.verdictDanger ? TONES.danger : INK, "bold");
  if (v.verdictNote) L.para(v.verdictNote, 9, MUTED);
}

/** A card's head: colour, name, tags and its status, as the screen's card head. */
function cardHead(L: Layout, name: string, colour: string | null, tags: readonly string[], pill: string | null, pillTone: Tone = "warn"): void {
  L.ensure(14);
  L.y += 2;
  const x = MARGIN + (colour ? 3.5 : 0);
  if (colour) {
    L.pdf.setFillColor(printColour(colour));
    L.pdf.rect(MARGIN, L.y + 0.8, 2.5, 2.5, "F");
  }
  L.font(10, "bold", INK);
  L.pdf.text(printableText(name), x, L.y + 3.2);
  let tx = x + L.width(name) + 3;
  L.font(7.5, "normal", MUTED);
  for (const t of tags) {
    if (tx + L.width(t) > MARGIN + CONTENT_W - 22) break;
    L.pdf.text(printableText(t), tx, L.y + 3.2);
    tx += L.width(t) + 3;
  }
  if (pill) {
    L.font(7.5, "bold", TONES[pillTone]);
    L.pdf.text(printableText(pill), MARGIN + CONTENT_W, L.y + 3.2, { align: "right" });
  }
  L.y += 6;
}

/** A label and its value on one line, with a muted note after it (the screen's "dt dd" lines). */
function keyValue(L: Layout, label: string, value: string, note?: string | null, tone?: Tone): void {
  const lh = 8.5 * PT * LINE;
  L.ensure(lh + 1);
  L.font(7.5, "bold", tone ? TONES[tone] : MUTED);
  L.pdf.text(printableText(label), MARGIN + 2, L.y + 8.5 * PT * 0.8);
  L.font(8.5, tone === "danger" ? "bold" : "normal", tone ? TONES[tone] : INK);
  L.pdf.text(printableText(value), MARGIN + 34, L.y + 8.5 * PT * 0.8);
  if (note) {
    L.font(8, "normal", MUTED);
    const x = MARGIN + 36 + L.width(value);
    L.pdf.text(L.cut(note, MARGIN + CONTENT_W - x), x, L.y + 8.5 * PT * 0.8);
  }
  L.y += lh + 0.6;
}

const LEDGER_COLUMNS: Column[] = [
  { label: "Phase", flex: 3, wrap: true },
  { label: "Runtime", flex: 1, align: "right" },
  { label: "Used", flex: 1, align: "right" },
  { label: "Balance", flex: 1, align: "right" },
];

function ledgerRows(card: LedgerCard): Row[] {
  return card.phases.map((p) => {
    const phase = [`${p.label}${p.pill ? `  ${p.pill}` : ""}`, p.line, p.ranDry, p.minimumGas].filter((x): x is string => !!x).join("\n");
    return {
      cells: [
        { text: phase, tone: p.pill === "SHORT" ? "danger" : undefined },
        { text: `${p.runtime}\n${p.duration}` },
        { text: `${p.used}\n${p.usedBar}` },
        { text: `${p.balance}\n${p.balanceBar}`, tone: p.depleted ? "danger" : undefined },
      ],
      kind: p.level ? "stop" : "default",
    };
  });
}

const STATUS_TONES: Record<string, Tone> = { good: "ok", warning: "warn", danger: "danger", neutral: "muted" };

function drawCard(L: Layout, card: GasCard): void {
  if (card.kind === "ledger") {
    cardHead(L, card.name, card.colour, card.tags, card.pill ?? null, card.pill === "SHORT" ? "danger" : "warn");
    if (card.purpose) L.para(card.purpose, 8, MUTED, "normal", 1);
    keyValue(L, "OPENING", `${card.opening.litres} · ${card.opening.bar}`, card.opening.notBreathedUntil);
    if (card.loopUse) keyValue(L, "Loop use", `${card.loopUse.litres} · ${card.loopUse.bar}`, "Already counted below");
    if (card.phases.length > 0) drawTable(L, { columns: LEDGER_COLUMNS, rows: ledgerRows(card) });
    for (const c of card.closing) keyValue(L, c.label, `${c.litres} · ${c.bar}`, c.note, c.tone === "danger" ? "danger" : c.tone === "warning" ? "warn" : undefined);
  } else if (card.kind === "requirement") {
    cardHead(L, card.name, null, card.tags, card.status.text, STATUS_TONES[card.status.tone]);
    if (card.tasks.length > 0) {
      L.para("Tasks", 8, MUTED, "bold", 0.5);
      for (const t of card.tasks) keyValue(L, t.name, `${t.litres} · ${t.bar}`);
    }
    keyValue(L, "Required", `${card.required.litres} · ${card.required.bar}`);
    keyValue(L, "Available", card.available);
    if (card.note) L.para(card.note, 8, MUTED, "normal", 1);
  } else if (card.kind === "unused") {
    cardHead(L, card.name, card.colour, card.tags, "NOT BREATHED");
    keyValue(L, "OPENING", `${card.opening.litres} · ${card.opening.bar}`);
    keyValue(L, "USED", card.used);
    L.para(card.reason, 8, card.noted ? TONES.warn : MUTED, "normal", 1);
  } else {
    cardHead(L, card.name, card.colour, card.tags, card.status, "danger");
    L.para(card.text, 8, MUTED, "normal", 1);
  }
  L.y += 3;
}

/** The Gas Consumption view: the rates in use, the readiness line and every card, by section. */
function drawGas(L: Layout, gas: { rates: string; view: GasView }): void {
  L.para(gas.rates, 8.5, MUTED);
  const v = gas.view;
  if (v.empty) {
    L.para(v.empty, 9);
    return;
  }
  if (v.readiness) L.para(v.readiness, 9.5, INK, "bold");
  for (const section of v.sections) {
    if (section.title) L.heading(section.title, 10.5);
    for (const card of section.cards) drawCard(L, card);
  }
}

/** What the schedule view shows without a schedule: the engine's reason. */
function noSchedule(L: Layout, n: NonNullable<ReportViews["noSchedule"]>): void {
  L.heading("No schedule", 11);
  L.para(n.detail, 9);
  if (n.heldAt) L.para(n.heldAt, 8.5, MUTED);
}

/** One scenario of the list on a page of its own: its views as the review shows them focused. */
function scenarioPage(L: Layout, group: ScenarioGroup, page: ScenarioGroup["pages"][number]): void {
  const v = page.views;
  L.newPage(upper(page.label));
  L.mark(page.id);
  L.font(7.5, "bold", ACCENT);
  L.pdf.text(L.cut(upper(group.heading ?? "Scenarios"), CONTENT_W), MARGIN, L.y + 3);
  L.y += 5;
  L.para(v.choice, 14, INK, "bold", 1.5);
  L.para(`${v.name}${v.tag ? `  ${v.tag}` : ""}`, 8.5, MUTED);
  drawVerdict(L, v);
  if (v.noSchedule) noSchedule(L, v.noSchedule);
  drawFigures(L, v.figures);
  L.heading("Warnings", 10);
  if (v.warnings.length > 0) drawWarnings(L, v.warnings);
  else L.para("No warnings. Dive plan looks good!", 9, MUTED);
  L.heading("Gas Consumption", 10);
  drawGas(L, v.gas);
  if (v.slate) {
    L.heading("Dive Schedule", 10);
    drawTable(L, v.slate);
  }
}

/** The scenario list: each group's index (label, time to surface, page), then each scenario's page. */
function scenarioSection(L: Layout, groups: readonly ScenarioGroup[]): void {
  for (const g of groups) {
    if (g.heading) L.heading(g.heading, 10);
    L.mark(g.id);
    drawTable(L, g.index);
  }
  for (const g of groups) for (const p of g.pages) scenarioPage(L, g, p);
}

// ---- page furniture -------------------------------------------------------

function furniture(L: Layout): void {
  const total = L.page;
  const name = L.model.planName;
  for (let n = 2; n <= total; n++) {
    L.pdf.setPage(n);
    L.font(7, "bold", MUTED);
    L.pdf.text(L.cut(upper(name), 90), MARGIN, 14);
    L.pdf.text(L.cut(L.labels[n - 1] ?? "", CONTENT_W - 95), PAGE_W - MARGIN, 14, { align: "right" });
    L.pdf.setDrawColor(RULE);
    L.pdf.setLineWidth(0.2);
    L.pdf.line(MARGIN, 17, PAGE_W - MARGIN, 17);
    L.pdf.line(MARGIN, FOOTER_Y - 3.5, PAGE_W - MARGIN, FOOTER_Y - 3.5);
    logoMark(L, MARGIN, FOOTER_Y - 2, 3.5, MUTED);
    L.font(7, "normal", MUTED);
    L.pdf.text(L.cut(name, 70), PAGE_W / 2, FOOTER_Y + 0.8, { align: "center" });
    L.font(7, "bold", MUTED);
    L.pdf.text(`PAGE ${n} OF ${total}`, PAGE_W - MARGIN, FOOTER_Y + 0.8, { align: "right" });
  }
}

function safety(L: Layout): void {
  const m = L.model;
  L.ensure(30);
  L.y += 4;
  const top = L.y;
  L.pdf.setDrawColor(ACCENT);
  L.pdf.setLineWidth(0.4);
  L.font(9);
  const body = L.lines("Verify this schedule against your dive computer and your training. This plan is not a substitute for training.", CONTENT_W - 8);
  const h = 9 + body.length * 9 * PT * LINE;
  L.pdf.rect(MARGIN, top, CONTENT_W, h);
  L.font(10, "bold", ACCENT);
  L.pdf.text("Safety", MARGIN + 4, top + 5.5);
  L.font(9, "normal", INK);
  body.forEach((line, k) => L.pdf.text(line, MARGIN + 4, top + 10 + k * 9 * PT * LINE));
  L.y = top + h + 4;
  L.para(`Generated by Quorvane · ${m.generatedAt} · Plan date ${m.planDate}`, 7.5, MUTED);
}

function layout(model: ReportModel, refs: ReadonlyMap<string, number>): Layout {
  const L = new Layout(model, refs);
  cover(L);
  let n = 0;
  const next = (title: string) => section(L, ++n, title);
  const v = model.views;
  if (model.profile) {
    next("Dive Profile");
    profileChart(L, model.profile, model.gasColors, model.gasNames);
  }
  if (v.noSchedule) {
    next("Decompression Schedule");
    noSchedule(L, v.noSchedule);
  }
  if (model.schedule) {
    next("Decompression Schedule");
    drawTable(L, model.schedule);
    if (v.slate) {
      L.ensure(40);
      L.heading("Dive Slate", 11);
      L.para("The wet-notes view: level and stop rows only, whole numbers, ready for a slate.", 8.5, MUTED);
      const top = L.y;
      const startPage = L.page;
      drawTable(L, v.slate);
      if (L.page === startPage) {
        L.pdf.setDrawColor(RULE);
        L.pdf.setLineWidth(0.3);
        L.pdf.rect(MARGIN - 1.5, top - 1.5, CONTENT_W + 3, L.y - top - 1);
      }
    }
  }
  if (model.profile || v.gas.view.sections.length > 0) {
    next("Gas Consumption");
    drawGas(L, v.gas);
  }
  if (model.scenarios) {
    next("Scenarios");
    scenarioSection(L, model.scenarios);
  }
  next("Parameters & Settings");
  if (model.levels) {
    L.heading("Dive Levels", 11);
    drawTable(L, model.levels);
  }
  if (model.gasMixes) {
    L.heading("Gas Mixes", 11);
    drawTable(L, model.gasMixes);
  }
  L.heading("All Parameters", 11);
  settingsColumns(L, model);
  if (model.hybrid) figureGrid(L, "Hybrid Frontier", model.hybrid);
  if (model.gfSolver) figureGrid(L, "GF Solver", model.gfSolver);
  if (model.tissues && model.tissues.length > 0) {
    L.heading("Tissue Saturation at Surfacing", 11);
    tissueChart(L, model.tissues, model.tissueLimitLabel);
  }
  if (model.warnings.length > 0) {
    next("Warnings");
    for (const g of model.warnings) {
      L.heading(`${g.title} · ${g.entries.length}`, 11);
      drawWarnings(L, g.entries);
    }
  }
  safety(L);
  furniture(L);
  return L;
}

function settingsColumns(L: Layout, model: ReportModel): void {
  const colW = (CONTENT_W - 8) / 2;
  const lh = 8 * PT * 1.5;
  const groups = model.settingsGroups;
  for (let i = 0; i < groups.length; i += 2) {
    const pair = groups.slice(i, i + 2);
    const h = Math.max(...pair.map((g) => g.rows.length)) * lh + 9;
    L.ensure(Math.min(h, BOTTOM - TOP));
    const top = L.y;
    let bottom = top;
    pair.forEach((g, k) => {
      const x = MARGIN + k * (colW + 8);
      let y = top;
      L.font(9, "bold", INK);
      L.pdf.text(printableText(g.title), x, y + 4);
      y += 7;
      for (const r of g.rows) {
        L.font(8, "normal", MUTED);
        L.pdf.text(L.cut(r.label, colW * 0.6), x, y + 3);
        L.font(8, "normal", INK);
        L.pdf.text(L.cut(r.value, colW * 0.38), x + colW, y + 3, { align: "right" });
        y += lh;
      }
      bottom = Math.max(bottom, y);
    });
    L.y = Math.min(bottom + 4, BOTTOM);
  }
}

/** The report as PDF bytes. */
export function renderPlanPdf(model: ReportModel): ArrayBuffer {
  const first = layout(model, new Map());
  const second = layout(model, first.pageOf);
  return second.pdf.output("arraybuffer");
}
