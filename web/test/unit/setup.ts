import { afterEach } from "vitest";

// jsdom has no media queries; tests steer them through `setMediaMatches`.
const matching = new Set<string>();
const lists = new Set<{ query: string; fire: () => void }>();

export function setMediaMatches(queries: string[]): void {
  matching.clear();
  for (const q of queries) matching.add(q);
  for (const l of lists) l.fire();
}

// A file runs in a VM context of its own (the vmForks pool): its globals are
// jsdom's window and those of Node's fetch (fetch, Response, Headers, ...), but
// not the stream classes a Response's body is made of, which a browser has.
if (typeof ReadableStream === "undefined") {
  const { ReadableStream, WritableStream, TransformStream } = await import("node:stream/web");
  Object.assign(globalThis, { ReadableStream, WritableStream, TransformStream });
}

// Files that run in the node environment have no DOM to clean up, and need
// not load React's DOM renderer.
if (typeof window !== "undefined") {
  const { cleanup } = await import("@testing-library/react");
  window.matchMedia = (query: string) => {
    const handlers = new Set<(e: MediaQueryListEvent) => void>();
    const list = {
      get matches() {
        return matching.has(query);
      },
      media: query,
      onchange: null,
      addEventListener: (_: string, h: (e: MediaQueryListEvent) => void) => handlers.add(h),
      removeEventListener: (_: string, h: (e: MediaQueryListEvent) => void) => handlers.delete(h),
      addListener: (h: (e: MediaQueryListEvent) => void) => handlers.add(h),
      removeListener: (h: (e: MediaQueryListEvent) => void) => handlers.delete(h),
      dispatchEvent: () => true,
    } as unknown as MediaQueryList;
    lists.add({ query, fire: () => handlers.forEach((h) => h({ matches: list.matches, media: query } as MediaQueryListEvent)) });
    return list;
  };

  afterEach(() => {
    cleanup();
    localStorage.clear();
    sessionStorage.clear();
    matching.clear();
  });
}
