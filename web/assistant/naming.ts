// The name a new chat takes from its first user message: the message on one
// line, cut at a word near 40 characters with an ellipsis.

const NAME_LENGTH = 40;
/** A cut at a space earlier than this would lose too much; cut mid-word at 40 instead. */
const EARLIEST_WORD_CUT = 20;
const TRAILING = /[\s.,;:!?-]+$/;

export function chatNameFrom(message: string): string {
  const text = message.replace(/\s+/g, " ").trim();
  if (text.length <= NAME_LENGTH) return text;
  const space = text.slice(0, NAME_LENGTH + 1).lastIndexOf(" ");
  const cut = space >= EARLIEST_WORD_CUT ? text.slice(0, space) : text.slice(0, NAME_LENGTH);
  return `${cut.replace(TRAILING, "")}…`;
}
