// Voice input: the microphone recorded where the web view can, the recording
// sent for transcription, and its text handed back as the message.

import { TRANSCRIBE_FIELD, TRANSCRIBE_FILE_NAME, transcriptionSchema, agentStreamPaths } from "@quorvane/contract";
import { ApiRequestError, reachability } from "../kit/session/api";
import { apiBase } from "../kit/platform/env";

export const VOICE_TEXTS = {
  notTranscribed: "That recording could not be transcribed.",
  noSpeech: "No speech was found in that recording.",
  cannotRecord: "This device cannot record audio in the app. You can still type your question.",
  noMicrophone: "Quorvane could not use your microphone. Check its permission and try again.",
} as const;

export class VoiceError extends Error {}

export function canRecord(): boolean {
  return typeof navigator !== "undefined" && typeof navigator.mediaDevices?.getUserMedia === "function" && typeof MediaRecorder !== "undefined";
}

export interface Recording {
  /** Stops the recording and answers its sound. */
  stop(): Promise<Blob>;
  cancel(): void;
}

export async function startRecording(): Promise<Recording> {
  if (!canRecord()) throw new VoiceError(VOICE_TEXTS.cannotRecord);
  let stream: MediaStream;
  try {
    stream = await navigator.mediaDevices.getUserMedia({ audio: true });
  } catch {
    throw new VoiceError(VOICE_TEXTS.noMicrophone);
  }
  const recorder = new MediaRecorder(stream);
  const chunks: Blob[] = [];
  recorder.ondataavailable = (e) => chunks.push(e.data);
  const release = () => stream.getTracks().forEach((t) => t.stop());
  recorder.start();
  return {
    stop: () =>
      new Promise<Blob>((resolve) => {
        recorder.onstop = () => {
          release();
          resolve(new Blob(chunks, { type: recorder.mimeType || "audio/webm" }));
        };
        recorder.stop();
      }),
    cancel: () => {
      recorder.onstop = release;
      if (recorder.state !== "inactive") recorder.stop();
      else release();
    },
  };
}

/** The recording's text, trimmed; fails with the text the composer shows. */
export async function transcribeRecording(audio: Blob, token: string | null): Promise<string> {
  const form = new FormData();
  form.set(TRANSCRIBE_FIELD, audio, TRANSCRIBE_FILE_NAME);
  const sentAt = performance.now();
  let response: Response;
  try {
    response = await fetch(`${apiBase()}${agentStreamPaths.transcribe}`, {
      method: "POST",
      headers: token ? { Authorization: `Bearer ${token}` } : {},
      body: form,
    });
  } catch {
    reachability.onNetworkFailure();
    throw new VoiceError(VOICE_TEXTS.notTranscribed);
  }
  reachability.onReachable(sentAt);
  const body = (await response.json().catch(() => null)) as { data?: unknown; error?: { code?: string; message?: string } } | null;
  // The service's own word on why the assistant cannot serve (not set up) is shown as it is.
  if (response.status === 503 && body?.error?.code === "assistant_unavailable" && body.error.message) {
    throw new ApiRequestError(503, "assistant_unavailable", body.error.message);
  }
  const parsed = transcriptionSchema.safeParse(body?.data);
  if (!response.ok || !parsed.success) throw new VoiceError(VOICE_TEXTS.notTranscribed);
  const text = parsed.data.text.trim();
  if (!text) throw new VoiceError(VOICE_TEXTS.noSpeech);
  return text;
}
