// The model provider: an OpenAI-compatible chat-completions API, read as a
// stream of deltas with tool calls assembled from their fragments, and its
// audio transcription endpoint. The key travels only in the Authorization
// header; no message, log line or error carries it.

export interface ProviderConfig {
  baseUrl: string;
  model: string;
  key: string | null;
  transcribeModel: string;
  timeoutMs: number;
}

export type ProviderMessage =
  | { role: "system" | "user"; content: string }
  | { role: "assistant"; content: string | null; tool_calls?: ProviderToolCall[] }
  | { role: "tool"; tool_call_id: string; content: string };

export interface ProviderToolCall {
  id: string;
  type: "function";
  function: { name: string; arguments: string };
}

export interface ToolSpec {
  type: "function";
  function: { name: string; description: string; parameters: Record<string, unknown> };
}

/** What one streamed completion gives: text deltas as they come, then the finished turn. */
export type TurnEvent = { kind: "text"; delta: string } | { kind: "end"; toolCalls: Array<{ name: string; arguments: string }> };

export class ProviderError extends Error {}

/** The provider's stream ended before the answer did: no "[DONE]" and no finish reason. */
export class ProviderCut extends ProviderError {}

const MAX_LINE_CHARS = 4 << 20;

function headers(config: ProviderConfig, json: boolean): Record<string, string> {
  const h: Record<string, string> = {};
  if (json) h["Content-Type"] = "application/json";
  if (config.key) h.Authorization = `Bearer ${config.key}`;
  return h;
}

/**
 * `outer`, or the provider's time-out, whichever comes first. Not
 * AbortSignal.any() over AbortSignal.timeout(): Node holds a time-out's signal
 * only weakly while nothing listens to it, and the combined signal does not
 * count, so a garbage collection during an answer could take it away and the
 * time-out never came; a provider that stalled after its first words was read
 * for ever. The timer here holds its controller until it fires.
 */
function timedSignal(outer: AbortSignal, timeoutMs: number): AbortSignal {
  const deadline = new AbortController();
  const timer = setTimeout(() => deadline.abort(new DOMException("The operation timed out.", "TimeoutError")), timeoutMs);
  // As AbortSignal.timeout(): a pending time-out does not keep the process alive.
  timer.unref();
  if (outer.aborted) deadline.abort(outer.reason);
  else outer.addEventListener("abort", () => deadline.abort(outer.reason), { once: true });
  return deadline.signal;
}

/**
 * The provider's request failed before it answered: past the time-out (a
 * provider that takes the request and sends nothing, even its headers, is
 * reachable but late), or with no answer at all.
 */
function unanswered(err: unknown, config: ProviderConfig): ProviderError {
  return new ProviderError(timedOut(err) ? lateText(config) : "The assistant's provider could not be reached.");
}

const timedOut = (err: unknown) => err instanceof Error && err.name === "TimeoutError";
const lateText = (config: ProviderConfig) => `The assistant's provider did not finish its answer within ${config.timeoutMs} ms.`;

/** The "data:" payloads of an event stream, one per event. */
async function* eventData(body: ReadableStream<Uint8Array>): AsyncGenerator<string> {
  const decoder = new TextDecoder();
  let buffer = "";
  let data: string[] = [];
  for await (const chunk of body as unknown as AsyncIterable<Uint8Array>) {
    buffer += decoder.decode(chunk, { stream: true });
    if (buffer.length > MAX_LINE_CHARS) throw new ProviderError("The provider sent a line that is too long.");
    let nl: number;
    while ((nl = buffer.indexOf("\n")) >= 0) {
      const line = buffer.slice(0, nl).replace(/\r$/, "");
      buffer = buffer.slice(nl + 1);
      if (line === "") {
        if (data.length > 0) yield data.join("\n");
        data = [];
      } else if (line.startsWith("data:")) {
        data.push(line.slice(5).replace(/^ /, ""));
      }
    }
  }
  if (data.length > 0) yield data.join("\n");
}

interface Fragment {
  id: string;
  name: string;
  args: string;
}

/** One streamed completion. Fails with ProviderError when the provider answers badly. */
export async function* streamTurn(
  config: ProviderConfig,
  messages: ProviderMessage[],
  tools: ToolSpec[],
  signal: AbortSignal,
): AsyncGenerator<TurnEvent> {
  let response: Response;
  try {
    response = await fetch(`${config.baseUrl}/chat/completions`, {
      method: "POST",
      headers: headers(config, true),
      body: JSON.stringify({ model: config.model, messages, tools, stream: true }),
      signal: timedSignal(signal, config.timeoutMs),
    });
  } catch (err) {
    if (signal.aborted) throw err;
    throw unanswered(err, config);
  }
  if (!response.ok || !response.body) {
    await response.body?.cancel();
    throw new ProviderError(`The assistant's provider answered ${response.status}.`);
  }
  // A plain answer (a provider or a proxy that ignores "stream": true, or a
  // page in its place) would read as an answer without a word.
  const type = response.headers.get("content-type") ?? "";
  if (!type.toLowerCase().startsWith("text/event-stream")) {
    await response.body.cancel();
    throw new ProviderError(`The assistant's provider answered ${response.status} with ${type || "no content type"}, not an event stream.`);
  }
  const calls = new Map<number, Fragment>();
  let chunks = 0;
  let finished = false;
  // A fragment without an index belongs to the call the one before it went to,
  // unless it opens another call: a new id, or a name when that call has one.
  let lastIndex = -1;
  try {
    for await (const data of eventData(response.body)) {
      if (data === "[DONE]") {
        chunks++;
        finished = true;
        break;
      }
      let chunk: { choices?: Array<{ delta?: { content?: unknown; tool_calls?: unknown }; finish_reason?: unknown }> };
      try {
        chunk = JSON.parse(data);
      } catch {
        continue; // a comment or keep-alive that is not JSON
      }
      chunks++;
      const choice = chunk.choices?.[0];
      if (typeof choice?.finish_reason === "string" && choice.finish_reason !== "") finished = true;
      const delta = choice?.delta;
      if (!delta) continue;
      if (typeof delta.content === "string" && delta.content !== "") yield { kind: "text", delta: delta.content };
      if (Array.isArray(delta.tool_calls)) {
        for (const raw of delta.tool_calls as Array<{ index?: number; id?: string; function?: { name?: string; arguments?: string } }>) {
          let index: number;
          if (typeof raw.index === "number") {
            index = raw.index;
          } else {
            const before = calls.get(lastIndex);
            const newId = typeof raw.id === "string" && raw.id !== "" && raw.id !== before?.id;
            const newName = typeof raw.function?.name === "string" && raw.function.name !== "" && before !== undefined && before.name !== "";
            index = before === undefined || newId || newName ? Math.max(-1, ...calls.keys()) + 1 : lastIndex;
          }
          lastIndex = index;
          const call = calls.get(index) ?? { id: "", name: "", args: "" };
          if (typeof raw.id === "string") call.id = raw.id;
          if (typeof raw.function?.name === "string") call.name += raw.function.name;
          if (typeof raw.function?.arguments === "string") call.args += raw.function.arguments;
          if (call.args.length > MAX_LINE_CHARS) throw new ProviderError("The provider sent a tool call that is too long.");
          calls.set(index, call);
        }
      }
    }
  } catch (err) {
    if (signal.aborted || err instanceof ProviderError) throw err;
    // The time-out, or the connection broke while the answer streamed.
    throw new ProviderError(timedOut(err) ? lateText(config) : "The assistant's provider's stream broke off.");
  }
  if (chunks === 0) throw new ProviderError("The assistant's provider sent an event stream without a single event.");
  if (!finished) throw new ProviderCut("The assistant's provider ended its event stream before the answer was finished.");
  // The provider's call ids are its own (they may repeat or be missing); the
  // agent gives every call an id of its own.
  const toolCalls = [...calls.entries()]
    .sort(([a], [b]) => a - b)
    .filter(([, c]) => c.name !== "")
    .map(([, c]) => ({ name: c.name, arguments: c.args || "{}" }));
  yield { kind: "end", toolCalls };
}

/** The provider's transcription of a recording; its text as sent. */
export async function transcribe(config: ProviderConfig, audio: Blob, fileName: string, signal: AbortSignal): Promise<string> {
  const form = new FormData();
  form.set("model", config.transcribeModel);
  form.set("file", audio, fileName);
  let response: Response;
  try {
    response = await fetch(`${config.baseUrl}/audio/transcriptions`, {
      method: "POST",
      headers: headers(config, false),
      body: form,
      signal: timedSignal(signal, config.timeoutMs),
    });
  } catch (err) {
    throw unanswered(err, config);
  }
  const body = (await response.json().catch(() => null)) as { text?: unknown } | null;
  if (!response.ok || typeof body?.text !== "string") throw new ProviderError(`The assistant's provider answered ${response.status}.`);
  return body.text;
}
