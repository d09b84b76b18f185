// Runs the analyses of a set of gases: 280 ms after the last change of a
// gas's mix, depth of interest, limit, water or altitude, newest answer
// winning; answers that arrive after a newer request or after the screen
// closed are dropped.

import type { PlannerGasMix } from "@quorvane/contract";
import { useEffect, useMemo, useRef, useState } from "react";
import { analyseBlock, circuitBlocks, engineAnalyser, type AnalysisEnvironment, type BlockAnalysis } from "./gas-analysis";

export const GAS_ANALYSIS_DELAY_MS = 280;

export interface GasAnalysisState {
  /** The last answers (kept while a newer request runs, and after a failure). */
  blocks: BlockAnalysis[] | null;
  /** The latest request failed. */
  failed: boolean;
}

interface Tracker {
  key: string;
  generation: number;
  timer?: ReturnType<typeof setTimeout>;
}

function requestKey(gas: PlannerGasMix, deepestM: number | null, env: AnalysisEnvironment): string {
  return JSON.stringify({ o2: gas.o2, he: gas.he, blocks: circuitBlocks(gas, deepestM), deepestM, env });
}

export function useGasAnalyses(
  gases: readonly PlannerGasMix[],
  deepestM: number | null,
  env: AnalysisEnvironment,
): Record<number, GasAnalysisState> {
  const [states, setStates] = useState<Record<number, GasAnalysisState>>({});
  const trackers = useRef(new Map<number, Tracker>());
  const keys = useMemo(
    () => gases.map((g) => ({ gas: g, key: requestKey(g, deepestM, env) })),
    // The gases' identities change on every plan edit; their keys say what matters.
    [gases, deepestM, env.waterType, env.altitudeM],
  );
  const signature = keys.map((k) => `${k.gas.id}\u0000${k.key}`).join("\u0001");

  useEffect(() => {
    const live = new Set<number>();
    for (const { gas, key } of keys) {
      live.add(gas.id);
      const tracker = trackers.current.get(gas.id) ?? { key: "", generation: 0 };
      trackers.current.set(gas.id, tracker);
      if (tracker.key === key) continue;
      tracker.key = key;
      clearTimeout(tracker.timer);
      const generation = ++tracker.generation;
      const specs = circuitBlocks(gas, deepestM);
      const analyse = engineAnalyser(gas, env);
      tracker.timer = setTimeout(async () => {
        let next: GasAnalysisState;
        try {
          next = { blocks: await Promise.all(specs.map((s) => analyseBlock(s, deepestM, analyse))), failed: false };
        } catch {
          next = { blocks: null, failed: true };
        }
        if (trackers.current.get(gas.id)?.generation !== generation) return;
        setStates((prev) => ({
          ...prev,
          [gas.id]: next.failed ? { blocks: prev[gas.id]?.blocks ?? null, failed: true } : next,
        }));
      }, GAS_ANALYSIS_DELAY_MS);
    }
    // A removed gas: its waiting request goes, and any answer on its way is stale.
    for (const [id, tracker] of trackers.current) {
      if (live.has(id)) continue;
      clearTimeout(tracker.timer);
      trackers.current.delete(id);
    }
  }, [signature]);

  useEffect(
    () => () => {
      for (const tracker of trackers.current.values()) {
        clearTimeout(tracker.timer);
        tracker.generation++;
      }
      trackers.current.clear();
    },
    [],
  );

  return states;
}
