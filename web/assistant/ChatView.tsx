// A conversation on screen: the messages (answers through the safe Markdown
// renderer only), the composer with voice input, and stopping an answer.
// Chat messages are kept out of session replays.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { currentToken } from "../kit/session/auth-store";
import { Markdown } from "../kit/ui/markdown/Markdown";
import { Card, type CardContext } from "./Cards";
import { CHAT_FULL_TEXT, chatIsFull, type Message, splitAnswerError } from "./conversation";
import { toolLabel } from "./tools";
import { canRecord, type Recording, startRecording, transcribeRecording, VOICE_TEXTS } from "./voice";

export const COPIED_MS = 1500;
/** Under an answer that ended before it was finished. */
export const CUT_TEXT = "This answer was cut off before it was finished.";
/** Shown while an answer is on its way and nothing of it has arrived yet. */
export const WORKING_TEXT = "Thinking…";

function CopyButton({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  if (typeof navigator === "undefined" || !navigator.clipboard) return null;
  const copy = () => {
    navigator.clipboard.writeText(text).then(
      () => setCopied(true),
      () => {},
    );
  };
  return (
    <button type="button" className="chat-copy" onClick={copy}>
      {copied ? "Copied" : "Copy"}
    </button>
  );
}

function MessageItem({ message, ctx }: { message: Message; ctx: CardContext }) {
  if (message.role === "user") {
    return <div className="chat-message chat-user qv-replay-block">{message.content}</div>;
  }
  if (message.role === "tool") {
    const mark = message.status === "running" ? "…" : message.status === "done" ? " ✓" : " ✗";
    return (
      <div className="chat-message chat-tool qv-replay-block" data-status={message.status}>
        <span className="chat-tool-label">
          {toolLabel(message.name ?? "")}
          {mark}
        </span>
        {message.status === "error" && message.content ? <span className="chat-tool-error"> {message.content}</span> : null}
        {message.status === "done" && message.card ? <Card card={message.card} message={message} ctx={ctx} /> : null}
      </div>
    );
  }
  const { text, error } = splitAnswerError(message.content);
  return (
    <div className="chat-message chat-assistant qv-replay-block">
      {text.trim() ? <Markdown source={text} /> : null}
      <ChatError text={error} />
      {message.stopped ? <p className="form-caption">Stopped</p> : null}
      {message.cut && !message.stopped ? (
        <p className="chat-cut" role="alert">
          {CUT_TEXT}
        </p>
      ) : null}
      {text.trim() ? <CopyButton text={text} /> : null}
    </div>
  );
}

function VoiceButton({ onText, disabled }: { onText(text: string): void; disabled: boolean }) {
  const [recording, setRecording] = useState<Recording | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => () => recording?.cancel(), [recording]);
  const toggle = async () => {
    setError(null);
    if (!recording) {
      if (!canRecord()) {
        setError(VOICE_TEXTS.cannotRecord);
        return;
      }
      try {
        setRecording(await startRecording());
      } catch (err) {
        setError((err as Error).message);
      }
      return;
    }
    setRecording(null);
    setBusy(true);
    try {
      onText(await transcribeRecording(await recording.stop(), currentToken()));
    } catch (err) {
      setError((err as Error).message);
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <button type="button" className="chat-voice" disabled={disabled || busy} aria-pressed={recording !== null} onClick={() => void toggle()}>
        {recording ? "Stop recording" : busy ? "Transcribing…" : "Voice"}
      </button>
      <ChatError text={error} />
    </>
  );
}

/** A failure the user should read at once; nothing when there is none. */
export function ChatError({ text }: { text: string | null | undefined }) {
  return text ? (
    <p className="chat-error" role="alert">
      {text}
    </p>
  ) : null;
}

export interface ChatViewProps {
  messages: Message[];
  busy: boolean;
  loading: boolean;
  /** Shown above an empty conversation (the greeting or the starters). */
  intro?: ReactNode;
  /** Why the composer cannot send (offline), or null. */
  blocked: string | null;
  /** Why the conversation is not saved on the account, or null. */
  saveError?: string | null;
  ctx: CardContext;
  onSend(text: string): void;
  onStop(): void;
}

/** Whether the running answer has shown nothing yet: no word of its own, no tool at work. */
function waiting(messages: readonly Message[]): boolean {
  const tail = messages[messages.length - 1];
  if (tail?.role === "assistant") return tail.content.trim() === "" && !tail.stopped;
  return !(tail?.role === "tool" && tail.status === "running");
}

export function ChatView({ messages, busy, loading, intro, blocked: offline, saveError, ctx, onSend, onStop }: ChatViewProps) {
  const [draft, setDraft] = useState("");
  const blocked = offline ?? (!busy && chatIsFull(messages) ? CHAT_FULL_TEXT : null);
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // Newer engines answer a promise here; an effect must not return one.
    void end.current?.scrollIntoView?.({ block: "end" });
  }, [messages]);
  const text = draft.trim();
  // A question asked before the conversation has arrived would be asked
  // without its history, and the arriving conversation would replace it.
  const canSend = text !== "" && !busy && !blocked && !loading;
  const send = () => {
    if (!canSend) return;
    setDraft("");
    onSend(text);
  };
  return (
    <div className="chat-view">
      <div className="chat-messages" role="log" aria-live="polite">
        {loading ? <p className="form-caption">Loading conversation…</p> : null}
        {!loading && messages.length === 0 ? intro : null}
        {messages.map((m, i) => (
          <MessageItem key={i} message={m} ctx={ctx} />
        ))}
        {busy && waiting(messages) ? (
          <p className="chat-working" role="status">
            {WORKING_TEXT}
          </p>
        ) : null}
        <div ref={end} />
      </div>
      <form
        className="chat-composer"
        onSubmit={(e) => {
          e.preventDefault();
          send();
        }}
      >
        <ChatError text={saveError} />
        {blocked ? <p className="form-caption">{blocked}</p> : null}
        <textarea
          aria-label="Message"
          className="qv-replay-block"
          value={draft}
          disabled={!!blocked}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey) {
              e.preventDefault();
              send();
            }
          }}
        />
        <VoiceButton disabled={!!blocked || busy} onText={(text) => setDraft((d) => (d ? `${d} ${text}` : text))} />
        {busy ? (
          <button type="button" onClick={onStop}>
            Stop
          </button>
        ) : (
          <button type="submit" className="primary-button" disabled={!canSend}>
            Send
          </button>
        )}
      </form>
    </div>
  );
}
