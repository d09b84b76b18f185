// The PDF's text rules: what the standard Helvetica of the PDF can print,
// the file name a report is saved under, and the colours gases print in.

const SUBSCRIPTS = "₀₁₂₃₄₅₆₇₈₉";
const SUPERSCRIPTS = "⁰¹²³⁴⁵⁶⁷⁸⁹";
const REPLACED: Record<string, string> = {
  "≤": "<=",
  "≥": ">=",
  "→": "-",
  "Δ": "d",
  "λ": "lambda",
  "\u2009": " ",
  "\u202f": " ",
  "⁄": "/",
  "−": "-",
};
// Characters above U+00FF that the PDF's standard encoding still carries.
const KEPT = new Set(["–", "—", "‘", "’", "“", "”", "…", "•", "€", "™"]);

/**
 * Text as the PDF's built-in Helvetica can show it: sub- and superscript
 * digits become digits, a few symbols become their ASCII spelling, and any
 * other character beyond Latin-1 is dropped (an emoji in a plan name must
 * not print as garbage).
 */
export function printableText(text: string): string {
  let out = "";
  for (const ch of text) {
    const sub = SUBSCRIPTS.indexOf(ch);
    const sup = SUPERSCRIPTS.indexOf(ch);
    if (sub >= 0) out += String(sub);
    else if (sup >= 0) out += String(sup);
    else if (ch in REPLACED) out += REPLACED[ch];
    else if (ch.codePointAt(0)! <= 0xff || KEPT.has(ch)) out += ch;
  }
  return out;
}

/**
 * The name the report is saved under: the plan name without the characters
 * file systems refuse (path separators, wildcards, quotes, control
 * characters), white space made single, "Dive Plan" when nothing is left.
 */
export function pdfFileName(planName: string | null | undefined): string {
  const cleaned = (planName ?? "")
    // eslint-disable-next-line no-control-regex
    .replace(/[/\\:*?"<>|\u0000-\u001f]/g, "")
    .replace(/\s+/g, " ")
    .trim();
  return `${cleaned || "Dive Plan"} - Quorvane.pdf`;
}

// The screen palette's gases in darker tones that read on white paper.
const PRINT_PALETTE: Record<string, string> = {
  "#4a9eca": "#226f9b",
  "#64c88c": "#1f7a52",
  "#d4b832": "#7a6410",
  "#e8954a": "#a4571b",
  "#e07878": "#b03b3b",
};
export const PRINT_FALLBACK = "#46586f";
const MAX_LIGHTNESS = 0.42;
const MAX_SATURATION = 0.72;

function toHsl(r: number, g: number, b: number): [number, number, number] {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h: number;
  if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  return [h / 6, s, l];
}

function fromHsl(h: number, s: number, l: number): [number, number, number] {
  if (s === 0) return [l, l, l];
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const channel = (t: number) => {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  return [channel(h + 1 / 3), channel(h), channel(h - 1 / 3)];
}

const hex2 = (x: number) => Math.round(x * 255).toString(16).padStart(2, "0");

/** A gas colour as it prints: the palette's own print tone, else darkened and muted. */
export function printColour(colour: string | null | undefined): string {
  const c = (colour ?? "").trim().toLowerCase();
  if (PRINT_PALETTE[c]) return PRINT_PALETTE[c];
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/.exec(c);
  if (!m) return PRINT_FALLBACK;
  const [h, s, l] = toHsl(parseInt(m[1]!, 16) / 255, parseInt(m[2]!, 16) / 255, parseInt(m[3]!, 16) / 255);
  const [r, g, b] = fromHsl(h, Math.min(s, MAX_SATURATION), Math.min(l, MAX_LIGHTNESS));
  return `#${hex2(r)}${hex2(g)}${hex2(b)}`;
}
