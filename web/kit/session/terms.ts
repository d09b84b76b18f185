// The terms document the app carries, and its version: the number after the
// first bold word "Version". Sign-up sends that version; a signed-in user who
// accepted another one is asked to accept this one.

import termsText from "./terms.md?raw";

export const TERMS_TEXT: string = termsText;

export function termsVersionOf(text: string): string | null {
  return /\*\*Version\*\*\s*:?\s*([0-9][0-9A-Za-z.-]*)/.exec(text)?.[1] ?? null;
}

export const TERMS_VERSION: string | null = termsVersionOf(TERMS_TEXT);

/** The document's paragraphs as plain text (its emphasis marks dropped). */
export function termsParagraphs(text: string = TERMS_TEXT): Array<{ heading: boolean; text: string }> {
  return text
    .split(/\n\s*\n/)
    .map((block) => block.trim())
    .filter((block) => block.length > 0)
    .map((block) => ({ heading: block.startsWith("#"), text: block.replace(/^#+\s*/, "").replace(/\*\*/g, "") }));
}
