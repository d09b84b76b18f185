// A conversation as a list of messages: how the events of a streamed answer
// change it, and how two copies of one chat become one. The app applies the
// events as they arrive; the service applies the same events to save each
// turn itself (the question when it is asked, the answer when it ends, cut
// short when the page went away), so both make the very same messages.
//
// Every message carries an id: the question's is the turn's id, a message an
// event makes is named after the turn and the event's place in the answer.
// Two copies of a chat (two tabs, two devices, the service's own save) are
// merged turn by turn on these ids: a turn or a message one of them lacks is
// kept, never dropped because another copy was written later.

import { ANSWER_MAX_CHARS, type AgentEvent, type ChatMessage } from "./chats";

export type Message = ChatMessage;

export const STOPPED_TEXT = "Stopped";

/** The card type of each tool's result; any other tool's card is named after the tool. */
const TOOL_CARDS: Record<string, string> = {
  gas_limits: "gas_limits",
  analyze_gas_mix: "gas_analysis",
  find_optimal_mix: "optimal_mix",
  calculate_blend: "gas_blend",
  create_dive_plan: "dive_plan",
  run_plan_variation: "plan_variation",
  check_icd_switch: "icd_check",
  find_safe_switch_gas: "icd_check",
  search_handbook: "handbook",
};

export function cardTypeOf(name: string): string {
  return Object.hasOwn(TOOL_CARDS, name) ? TOOL_CARDS[name]! : name;
}

/** The id of the message the `index`-th event of a turn makes. */
export const turnMessageId = (turnId: string, index: number) => `${turnId}.${index}`;
/** The id of the closing message an answer gets when it ends without one of its own (stopped, failed, cut). */
export const turnEndId = (turnId: string) => `${turnId}.end`;

// ---- Applying events ---------------------------------------------------------

const ERROR_PARAGRAPH = /(?:^|\n\n)\*Error: ([^\n]*)\*\s*$/;

/** An answer's text and, when it ends with a paragraph "*Error: …*", that error apart. */
export function splitAnswerError(content: string): { text: string; error: string | null } {
  const match = ERROR_PARAGRAPH.exec(content);
  if (!match) return { text: content, error: null };
  return { text: content.slice(0, match.index), error: match[1]! };
}

/** The answer's error kept in its text, so a saved conversation shows it again. */
function withError(content: string, message: string): string {
  return `${content}${content === "" ? "" : "\n\n"}*Error: ${message}*`;
}

const last = (messages: readonly Message[]) => messages[messages.length - 1];

/** Adds to the answer being written: the last message when it is the assistant's, else a new one named `id`. */
function extendAnswer(messages: readonly Message[], id: string | undefined, edit: (content: string) => string): Message[] {
  const tail = last(messages);
  if (tail?.role === "assistant") return [...messages.slice(0, -1), { ...tail, content: edit(tail.content) }];
  return [...messages, { ...(id !== undefined ? { id } : {}), role: "assistant", content: edit("") }];
}

function toolError(data: unknown): string | null {
  const error = data && typeof data === "object" && !Array.isArray(data) ? (data as { error?: unknown }).error : undefined;
  return typeof error === "string" && error !== "" ? error.slice(0, 2000) : null;
}

/** The latest running call that `test` accepts, or -1: a finished call is never taken over. */
function runningCall(messages: readonly Message[], test: (m: Message) => boolean): number {
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i]!;
    if (m.role === "tool" && m.status === "running" && test(m)) return i;
  }
  return -1;
}

/** The conversation after one event of an answer; `id` names a message the event makes. */
export function applyEvent(messages: readonly Message[], event: AgentEvent, id?: string): Message[] {
  const named = id !== undefined ? { id } : {};
  switch (event.type) {
    case "text":
      // What a saved message can hold; the service stops an answer there itself.
      return extendAnswer(messages, id, (c) => (c + event.delta).slice(0, ANSWER_MAX_CHARS));
    case "tool_call":
      return [...messages, { ...named, role: "tool", content: "", toolId: event.id, name: event.name, status: "running" }];
    case "tool_result": {
      // A result completes its own call, which is still running. An id the
      // conversation does not know completes the latest running call of its tool.
      let index = runningCall(messages, (m) => m.toolId === event.id);
      if (index < 0 && !messages.some((m) => m.role === "tool" && m.toolId === event.id)) index = runningCall(messages, (m) => m.name === event.name);
      const error = toolError(event.data);
      const own = index < 0 ? named : messages[index]!.id !== undefined ? { id: messages[index]!.id } : {};
      const done: Message = error
        ? { ...own, role: "tool", content: error, toolId: event.id, name: event.name, status: "error" }
        : { ...own, role: "tool", content: "", toolId: event.id, name: event.name, status: "done", card: { type: cardTypeOf(event.name), data: event.data ?? null } };
      return index < 0 ? [...messages, done] : messages.map((m, i) => (i === index ? done : m));
    }
    case "error":
      return failAnswer(messages, event.message ?? "", id);
    case "title":
    case "done":
      return [...messages];
  }
}

/** Ends the answer with an error; tools still running are left as they are until the answer is stopped. */
export function failAnswer(messages: readonly Message[], message: string, id?: string): Message[] {
  return extendAnswer(messages, id, (c) => withError(c, message));
}

/** Ends every running tool with `text`, and marks the answer with `mark`, adding an empty one named `id` when there is none. */
function endAnswer(messages: readonly Message[], mark: { stopped: true } | { cut: true }, id: string | undefined): Message[] {
  const out = messages.map((m) => (m.role === "tool" && m.status === "running" ? { ...m, status: "error" as const, content: STOPPED_TEXT } : m));
  const tail = last(out);
  if (tail?.role === "assistant") out[out.length - 1] = { ...tail, ...mark };
  else out.push({ ...(id !== undefined ? { id } : {}), role: "assistant", content: "", ...mark });
  return out;
}

/**
 * The user stopped the answer: it is marked stopped (an answer stopped
 * before its first word too) and every running tool fails with "Stopped".
 */
export function stopAnswer(messages: readonly Message[], id?: string): Message[] {
  return endAnswer(messages, { stopped: true }, id);
}

/** The answer ended before it was finished (its stream broke off, or the page asking it went away): it is marked cut. */
export function cutAnswer(messages: readonly Message[], id?: string): Message[] {
  return endAnswer(messages, { cut: true }, id);
}

// ---- Ids and merging -------------------------------------------------------------

/**
 * A saved conversation with an id on every message and a call id used once:
 * a message saved without an id is named by its place (an earlier version
 * saved none, and only at the start of a chat), and a call id that an
 * earlier version used again for another card is told apart by the place of
 * its message. A restore card names the variation it undoes by that card's
 * call id: the nearest such card before it. Every copy of a chat is named
 * alike, so they merge.
 */
export function normaliseMessages(messages: readonly Message[]): Message[] {
  const seen = new Map<string, string>();
  let changed = false;
  const out = messages.map((m, i) => {
    let next = m;
    if (next.id === undefined) next = { ...next, id: `m${i}` };
    if (next.role === "tool" && next.name !== "plan_restore") {
      const own = next.toolId ?? "";
      const unique = own === "" || seen.has(own) ? `${own}~${i}` : own;
      if (own !== "") seen.set(own, unique);
      if (unique !== own) next = { ...next, toolId: unique };
    } else if (next.card?.type === "plan_restore") {
      const data = next.card.data as { variationId?: unknown } | null;
      const target = data && typeof data.variationId === "string" ? seen.get(data.variationId) : undefined;
      if (target !== undefined && target !== data!.variationId) next = { ...next, card: { ...next.card, data: { ...data, variationId: target } } };
    }
    if (next !== m) changed = true;
    return next;
  });
  return changed ? out : [...messages];
}

interface Turn {
  key: string;
  messages: Message[];
}

/** The turns of a conversation: each begins with a question; what comes before the first is a turn of its own. */
function turnsOf(messages: readonly Message[]): Turn[] {
  const turns: Turn[] = [];
  for (const m of messages) {
    if (m.role === "user" || turns.length === 0) turns.push({ key: m.role === "user" ? `q:${m.id}` : "", messages: [] });
    turns[turns.length - 1]!.messages.push(m);
  }
  return turns;
}

/** One message in two copies: the winner's, keeping the plan a card made when only the other knows it. */
function mergeMessage(winner: Message, other: Message): Message {
  return winner.planId === undefined && other.planId !== undefined ? { ...winner, planId: other.planId } : winner;
}

/** One turn in two copies: the winner's messages in its order, each message only the other has after the one it followed. */
function mergeTurn(winner: Message[], other: Message[]): Message[] {
  const byId = new Map(other.map((m) => [m.id, m]));
  const out = winner.map((m) => {
    const twin = byId.get(m.id);
    return twin ? mergeMessage(m, twin) : m;
  });
  const placed = new Set(out.map((m) => m.id));
  let after: string | undefined;
  for (const m of other) {
    if (!placed.has(m.id)) {
      const at = after === undefined ? 0 : out.findIndex((x) => x.id === after) + 1;
      out.splice(at, 0, m);
      placed.add(m.id);
    }
    after = m.id;
  }
  return out;
}

/**
 * Two copies of one chat as one: every turn of either, the stored copy's
 * turns first in their order, then the turns only `incoming` has. Where both
 * have a message, `winner` says whose version stays.
 */
export function mergeConversations(stored: readonly Message[], incoming: readonly Message[], winner: "stored" | "incoming"): Message[] {
  const a = turnsOf(normaliseMessages(stored));
  const b = turnsOf(normaliseMessages(incoming));
  const incomingByKey = new Map(b.map((t) => [t.key, t]));
  const out: Message[] = [];
  for (const t of a) {
    const twin = incomingByKey.get(t.key);
    incomingByKey.delete(t.key);
    if (!twin) out.push(...t.messages);
    else out.push(...(winner === "stored" ? mergeTurn(t.messages, twin.messages) : mergeTurn(twin.messages, t.messages)));
  }
  for (const t of b) if (incomingByKey.has(t.key)) out.push(...t.messages);
  return out;
}
