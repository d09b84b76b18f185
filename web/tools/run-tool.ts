// Running a tool: the checks made before any call, the call itself and the
// wording of a failure; and the hook that runs a tool 180 ms after the last
// change of its inputs, keeping the newest answer only.

import { useEffect, useRef, useState } from "react";
import { useConnectivity } from "../kit/session/connectivity";
import { callEngine, EngineError } from "../kit/platform/engine";
import { isShell } from "../kit/platform/platform";
import { decoModelOf, settingsFromDefaults } from "@quorvane/contract";
import { readLocalDefaults } from "../kit/plans/planner-defaults";
import type { DecoModel, SharedInputs, ToolId } from "./catalog";
import { errorVerdict, OFFLINE_TEXT, overHundred, overLimitText, type Caller, type Readout, type Verdict } from "./readout";
import { TOOL_DEFS, type ToolAnswers, type ToolContext, type ToolDef } from "./tool-defs";
import { useToolsStore } from "./tools-store";

export const TOOL_RUN_DELAY_MS = 180;

/** The model of the decompression tools: the tools' own, else the planner defaults for open circuit. */
export function decoModel(shared: SharedInputs, ocDefaults: unknown = readLocalDefaults()?.oc): DecoModel {
  if (shared.deco) return shared.deco;
  const s = settingsFromDefaults(ocDefaults);
  return {
    algorithm: decoModelOf(s.algorithm)?.planner === "Thalmann" ? "thalmann" : "buhlmann",
    gfLow: s.gfLow ?? 40,
    gfHigh: s.gfHigh ?? 70,
    thalmannVariant: s.thalmannVariant || "VVal79",
  };
}

export type RunOutcome = { kind: "answer"; readout: Readout } | { kind: "problem"; verdict: Verdict };

export interface RunEnvironment {
  call: Caller;
  inShell: boolean;
  online: boolean;
}

/** One run of a tool, from its inputs to a readout or the verdict that stands in for one. */
export async function runTool<T extends ToolId>(id: T, ctx: ToolContext<T>, env: RunEnvironment): Promise<RunOutcome> {
  const def: ToolDef<T> = TOOL_DEFS[id];
  const sum = overHundred(def.mixes(ctx.inputs));
  if (sum !== null) return { kind: "problem", verdict: { status: "error", text: overLimitText(sum) } };
  const offline: RunOutcome = { kind: "problem", verdict: { status: "warning", text: OFFLINE_TEXT } };
  if (!env.inShell && !env.online) return offline;
  let answer: ToolAnswers[T];
  try {
    answer = await def.run(env.call, ctx);
  } catch (err) {
    // Outside the shell, a request that never got an answer means no connection.
    if (!env.inShell && !(err instanceof EngineError)) return offline;
    return { kind: "problem", verdict: errorVerdict(err instanceof Error ? err.message : String(err)) };
  }
  try {
    return { kind: "answer", readout: def.readout(answer, ctx) };
  } catch {
    return { kind: "problem", verdict: errorVerdict("The answer could not be read") };
  }
}

export interface ToolRunState {
  /** The last readout (kept, marked stale, while a problem stands or a newer run waits). */
  readout: Readout | null;
  stale: boolean;
  pending: boolean;
  /** A verdict that stands in for the readout's own (over 100 %, offline, an error). */
  problem: Verdict | null;
}

export const engineCaller: Caller = (command, args) => callEngine(command, args);

/**
 * Runs `run` `delayMs` after the last change of `key` (each change restarts
 * the wait) and hands its result to `onResult`, unless a newer run has started
 * or the screen has closed by the time it arrives.
 */
export function useDebouncedRun<T>(key: string, delayMs: number, run: () => Promise<T>, onResult: (result: T) => void): boolean {
  const [pending, setPending] = useState(true);
  const generation = useRef(0);
  const latest = useRef({ run, onResult });
  latest.current = { run, onResult };
  useEffect(() => {
    const mine = ++generation.current;
    setPending(true);
    const timer = setTimeout(async () => {
      const result = await latest.current.run();
      if (generation.current !== mine) return;
      setPending(false);
      latest.current.onResult(result);
    }, delayMs);
    return () => clearTimeout(timer);
  }, [key, delayMs]);
  useEffect(
    () => () => {
      generation.current++;
    },
    [],
  );
  return pending;
}

/** Runs tool `id` whenever its inputs, the shared inputs or the connection change, after TOOL_RUN_DELAY_MS. */
export function useToolRun<T extends ToolId>(id: T, call: Caller = engineCaller): ToolRunState {
  const inputs = useToolsStore((s) => s.inputs[id]);
  const shared = useToolsStore((s) => s.shared);
  const online = useConnectivity((s) => s.online);
  const [state, setState] = useState<Omit<ToolRunState, "pending">>({ readout: null, stale: false, problem: null });
  const pending = useDebouncedRun(
    JSON.stringify({ id, inputs, shared, online }),
    TOOL_RUN_DELAY_MS,
    () => runTool(id, { inputs, shared, model: decoModel(shared) } as ToolContext<T>, { call, inShell: isShell, online }),
    (outcome) =>
      setState((s) =>
        outcome.kind === "answer"
          ? { readout: outcome.readout, stale: false, problem: null }
          : { readout: s.readout, stale: s.readout !== null, problem: outcome.verdict },
      ),
  );
  return { ...state, pending };
}
