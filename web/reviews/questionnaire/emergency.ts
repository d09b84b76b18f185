// The dive-emergency hotline shown with urgent symptoms. Its number is a
// build setting (VITE_QV_DAN_EMERGENCY_PHONE, see the README) because the
// hotline differs by region and must be taken from the operator's own
// published emergency-contact list for the region a build ships to; nothing
// here guesses one. While it is empty the hotline step is left out and the
// diver is sent to the local emergency number alone.

/** The configured hotline number as written, or "" when the build has none. */
export function emergencyHotline(): string {
  const configured = (import.meta.env.VITE_QV_DAN_EMERGENCY_PHONE as string | undefined) ?? "";
  return telHref(configured) ? configured.trim() : "";
}

/** A "tel:" link for a number as people write it (spaces, dashes and brackets dropped), or "" when it holds no digits. */
export function telHref(number: string): string {
  const trimmed = number.trim();
  const digits = trimmed.replace(/[^0-9]/g, "");
  if (!digits) return "";
  return `tel:${trimmed.startsWith("+") ? "+" : ""}${digits}`;
}
