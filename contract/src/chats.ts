// The assistant: chat sessions and their messages, the streamed requests to
// the agent (one server-sent event stream per answer) and transcription of a
// spoken question. The agent, its tools and their result data belong to the
// service; a card's `data` is shown by the app as text only.

import { z } from "zod";
import { endpoint, idParam, idText, isoTime, lineText, nameText } from "./envelope";
import { isTimeZone } from "./plan-chain";

/** The name of a chat until its first user message names it. */
export const NEW_CHAT_NAME = "New Chat";

export const CHAT_NAME_MAX = 200;
export const CHAT_MESSAGE_MAX = 20_000;
export const CHAT_MESSAGES_MAX = 400;
/**
 * The most a saved conversation may hold, counted as the JSON text of its
 * messages: well inside the service's body limit, so a conversation that
 * may be saved can always be sent.
 */
export const CHAT_SAVE_MAX_CHARS = 1_000_000;
/**
 * The most of the conversation a message request carries, counted the same
 * way: the latest messages that fit. The whole conversation stays saved with
 * the chat.
 */
export const HISTORY_MAX_CHARS = 100_000;
/** The longest answer text the service streams; a longer one is cut short with an error. */
export const ANSWER_MAX_CHARS = CHAT_MESSAGE_MAX - 1000;
/** The most tool calls one answer makes, and the largest tool result (as JSON text) it hands on. */
export const ANSWER_MAX_TOOL_CALLS = 12;
export const TOOL_RESULT_MAX_CHARS = 20_000;
/**
 * What one more question and its answer may add to a conversation at most:
 * a chat that could not take that any more is full.
 */
export const TURN_MAX_CHARS = CHAT_MESSAGE_MAX * 2 + ANSWER_MAX_TOOL_CALLS * (TOOL_RESULT_MAX_CHARS + 1000);
export const TURN_MAX_MESSAGES = ANSWER_MAX_TOOL_CALLS * 2 + 2;

/** The size of messages as the limits above count it. */
export function messagesChars(messages: readonly unknown[]): number {
  let total = 0;
  for (const m of messages) total += JSON.stringify(m).length + 1;
  return total;
}

export const chatRoleSchema = z.enum(["user", "assistant", "tool"]);
export const toolStatusSchema = z.enum(["running", "done", "error"]);

/** A tool result as the app shows it: its card type and the tool's data. */
export const toolCardSchema = z.object({ type: z.string().max(64), data: z.unknown() });
export type ToolCard = z.infer<typeof toolCardSchema>;

/**
 * One message. Assistant answers are Markdown; a tool message also carries
 * the call's id (given by the service, unique within the chat), the tool's
 * name, its status and, when done, its card.
 */
export const chatMessageSchema = z.object({
  /** Unique within the chat (see conversation.ts); messages saved by earlier versions have none. */
  id: z.string().min(1).max(200).optional(),
  role: chatRoleSchema,
  content: z.string().max(CHAT_MESSAGE_MAX),
  toolId: idText(200).optional(),
  name: z.string().max(100).optional(),
  status: toolStatusSchema.optional(),
  card: toolCardSchema.optional(),
  /** An answer the user stopped. */
  stopped: z.boolean().optional(),
  /** An answer that ended before it was finished: its stream broke off, or the page asking it went away. */
  cut: z.boolean().optional(),
  /** On a proposed plan's card: the plan it made (its local id), so that no copy of the chat makes another. */
  planId: z.string().min(1).max(200).optional(),
});
export type ChatMessage = z.infer<typeof chatMessageSchema>;

export const CHAT_TOO_LONG_MESSAGE = "This conversation is too long to save. Start a new chat to go on.";

export const chatMessagesSchema = z
  .array(chatMessageSchema)
  .max(CHAT_MESSAGES_MAX, CHAT_TOO_LONG_MESSAGE)
  .refine((messages) => messagesChars(messages) <= CHAT_SAVE_MAX_CHARS, CHAT_TOO_LONG_MESSAGE);

export const chatSummarySchema = z.object({
  id: z.string(),
  name: z.string(),
  messageCount: z.number().int(),
  /** The plan the chat belongs to: its account id, or its local id before it reached the account. */
  planId: z.string().nullable(),
  planName: z.string().nullable(),
  createdAt: isoTime,
});
export type ChatSummary = z.infer<typeof chatSummarySchema>;

export const chatSchema = chatSummarySchema.extend({ messages: chatMessagesSchema });
export type Chat = z.infer<typeof chatSchema>;

const planRef = idText(100).min(1).nullable();
const planName = lineText(CHAT_NAME_MAX).nullable();

export const createChatSchema = z.strictObject({
  planId: planRef.optional(),
  planName: planName.optional(),
  messages: chatMessagesSchema.optional(),
});

/** Members left out stay as they are; `planId` null unlinks the chat from its plan. */
export const updateChatSchema = z.strictObject({
  name: nameText(CHAT_NAME_MAX).optional(),
  messages: chatMessagesSchema.optional(),
  planId: z.null().optional(),
});

export const agentKindSchema = z.enum(["planner", "postdive"]);

/** A conversation turn as the agent reads it: the app sends the latest of the conversation before the new message. */
export const historyEntrySchema = z.object({
  role: chatRoleSchema,
  content: z.string().max(CHAT_MESSAGE_MAX),
  name: z.string().max(100).optional(),
  card: toolCardSchema.optional(),
});

export const agentRequestSchema = z.strictObject({
  message: z.string().trim().min(1, "Type a message.").max(CHAT_MESSAGE_MAX),
  history: z
    .array(historyEntrySchema)
    .max(CHAT_MESSAGES_MAX)
    .refine((h) => messagesChars(h) <= HISTORY_MAX_CHARS, "The conversation sent with the message is too long.")
    .default([]),
  agentKind: agentKindSchema.optional(),
  /** The plan request of the chat's plan, when it is on the device. */
  planBase: z.record(z.string(), z.unknown()).optional(),
  /** The plan written out for the agent to read. */
  planContext: z.string().max(40_000).optional(),
  /** The id of the question's message in the chat, which names the turn (see conversation.ts). */
  turnId: idText(100).min(1).optional(),
  /** The diver's IANA time zone, in which plan dates and entry times are read. */
  timeZone: z.string().max(64).refine(isTimeZone, "Name an IANA time zone.").optional(),
});
export type AgentRequest = z.input<typeof agentRequestSchema>;

/** The events of an answer, one JSON object per "data:" line of the stream. */
export const agentEventSchema = z.discriminatedUnion("type", [
  z.object({ type: z.literal("text"), delta: z.string() }),
  z.object({ type: z.literal("tool_call"), id: z.string(), name: z.string(), params: z.unknown().optional() }),
  z.object({ type: z.literal("tool_result"), id: z.string(), name: z.string(), data: z.unknown().optional() }),
  z.object({ type: z.literal("title"), name: z.string() }),
  z.object({ type: z.literal("done") }),
  z.object({ type: z.literal("error"), message: z.string().optional() }),
]);
export type AgentEvent = z.infer<typeof agentEventSchema>;

export const AGENT_STREAM_TYPE = "text/event-stream";
export const ASSISTANT_UNAVAILABLE_MESSAGE = "The assistant is not set up on this server.";

/** The multipart field and file name of a recording sent for transcription. */
export const TRANSCRIBE_FIELD = "audio";
export const TRANSCRIBE_FILE_NAME = "speech.webm";
export const TRANSCRIBE_MAX_BYTES = 10 << 20;

const idParams = z.object({ id: idParam });

export const chatEndpoints = {
  list: endpoint({ method: "GET", path: "/api/chats", auth: true, answer: z.array(chatSummarySchema) }),
  create: endpoint({ method: "POST", path: "/api/chats", auth: true, body: createChatSchema, answer: chatSummarySchema, status: 201 }),
  get: endpoint({ method: "GET", path: "/api/chats/:id", auth: true, params: idParams, answer: chatSchema }),
  update: endpoint({ method: "PATCH", path: "/api/chats/:id", auth: true, params: idParams, body: updateChatSchema, answer: chatSummarySchema }),
  remove: endpoint({ method: "DELETE", path: "/api/chats/:id", auth: true, params: idParams, answer: null }),
} as const;

/** The streamed requests: the body is `agentRequestSchema`, the answer an event stream. */
export const agentStreamPaths = {
  chatMessages: (chatId: string) => `/api/chats/${encodeURIComponent(chatId)}/messages`,
  agent: "/api/ai/agent",
  transcribe: "/api/ai/transcribe",
} as const;

export const transcriptionSchema = z.object({ text: z.string() });
