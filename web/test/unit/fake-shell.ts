// The browser tests' bridge fake (test/bridge/fake-shell.js), run in jsdom.

import { readFileSync } from "node:fs";
import path from "node:path";

const source = readFileSync(path.resolve(__dirname, "../bridge/fake-shell.js"), "utf8");
const w = window as unknown as Record<string, unknown>;

export interface FakeShell {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  emit(event: string, payload: unknown): void;
  finishUpdate(): void;
}

export function installFakeShell(config: Record<string, unknown> = {}): FakeShell {
  w.__qvFakeConfig = config;
  new Function(source)();
  return w.__qvFake as FakeShell;
}

export function removeFakeShell(): void {
  for (const key of ["__qvFakeConfig", "__qvFake", "__QUORVANE_INTERNALS__", "__QUORVANE_OS_PLUGIN_INTERNALS__"]) delete w[key];
}

export const commands = (fake: FakeShell, cmd: string) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
