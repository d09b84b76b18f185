// The event and channel glue of the shell bridge (src/shell/BRIDGE.md),
// loaded on demand by the features that listen to the shell (deep links) or
// stream from it (update downloads), so a browser never downloads it.

import { shellInternals } from "./bridge";
import { callNative, NOT_IN_SHELL } from "./native";

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

/**
 * Listens to a shell event. Resolves once the shell has registered the
 * listener, with the function that unregisters it again.
 */
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => Promise<void>> {
  const internals = shellInternals();
  if (!internals) throw NOT_IN_SHELL;
  const callback = internals.transformCallback((message) => handler((message as ShellEvent<T>).payload));
  let eventId: number;
  try {
    eventId = await callNative("plugin:event|listen", { event, target: { kind: "Any" }, handler: callback });
  } catch (err) {
    internals.unregisterCallback(callback);
    throw err;
  }
  return async () => {
    internals.unregisterCallback(callback);
    await callNative("plugin:event|unlisten", { event, eventId });
  };
}

/** A channel argument for a streaming command, and its release once the command has answered. */
export interface Channel {
  readonly arg: { __qvChannel: number };
  close(): void;
}

export function openChannel<T>(onMessage: (message: T) => void): Channel {
  const internals = shellInternals();
  if (!internals) throw NOT_IN_SHELL;
  const id = internals.transformCallback((message) => onMessage(message as T));
  return { arg: { __qvChannel: id }, close: () => internals.unregisterCallback(id) };
}
