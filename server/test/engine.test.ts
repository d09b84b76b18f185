import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import {
  type EngineArgs,
  type EngineCommandName,
  engineCommandNames,
  engineCommands,
  engineRequestBytes,
  engineRequestTooLarge,
} from "@quorvane/contract";
import { describe, expect, it } from "vitest";
import { EnginePool } from "../src/engine/pool";
import { control, hasEngine, QV_INVOKE, repoRoot, request, signedIn, useService } from "./service";

const STAND_IN = path.join(import.meta.dirname, "fixtures", "stand-in-engine.mjs");
const TRIMIX = readFileSync(path.join(repoRoot, "tests", "fixtures", "plan_trimix_two_deco.json"), "utf8");
const CCR = readFileSync(path.join(repoRoot, "tests", "fixtures", "plan_ccr_bailout.json"), "utf8");

describe.skipIf(!hasEngine)("the engine road through qv-invoke --serve", () => {
  const service = useService();

  it("answers plan_dive with exactly the text qv-invoke prints", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const expected = execFileSync(QV_INVOKE, ["plan_dive"], { input: TRIMIX, encoding: "utf8" }).trimEnd();
    const answer = await request(s, "POST", "/api/engine/plan_dive", { token, raw: TRIMIX });
    expect(answer.status).toBe(200);
    expect(answer.text).toBe(`{"data":${expected}}`);
  });

  it("answers the scenario set byte for byte as qv-invoke prints it, as UTF-8 JSON", async () => {
    // A scenario set is the largest answer (this one 0.4 MB, a deep dive's
    // over 10 MB) and its texts hold characters beyond ASCII (ppO₂): the
    // route passes the engine's bytes on without a round trip through a
    // string, under the content type a string answer had.
    const s = service.it;
    const { token } = await signedIn(s);
    const expected = execFileSync(QV_INVOKE, ["plan_ccr_bailout"], { input: CCR, maxBuffer: 1 << 30 });
    const res = await fetch(`${s.url}/api/engine/plan_ccr_bailout`, {
      method: "POST",
      headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
      body: CCR,
    });
    const body = Buffer.from(await res.arrayBuffer());
    expect([res.status, res.headers.get("content-type")]).toEqual([200, "application/json; charset=utf-8"]);
    const want = Buffer.concat([Buffer.from('{"data":'), expected.subarray(0, expected.length - 1), Buffer.from("}")]);
    expect(expected.at(-1)).toBe(0x0a);
    expect(body.length).toBe(want.length);
    expect(body.equals(want)).toBe(true);
  });

  // One real call of every command in the contract: its arguments must
  // type-check against the contract and the engine's answer must parse with
  // it. Results whose members come and go (null, left out) get a second call.
  const trimix = JSON.parse(TRIMIX) as EngineArgs<"plan_dive">;
  const ccr = JSON.parse(CCR) as EngineArgs<"plan_ccr_bailout">;
  const nitrox = { o2Percent: 32, hePercent: 0 };
  const segments = [{ startTimeMin: 0, depthM: 30, durationMin: 20 }];
  const tank = { sizeL: 12, startPressureBar: 200 };
  const breathing = { sacLPerMin: 20, surfacePressureBar: 1.01325, waterType: "salt" as const };
  const deco = { algorithm: "buhlmann" as const, gfLow: 50, gfHigh: 80, waterType: "salt" as const };
  // The same dive on the models whose answers carry an analysis, and after
  // an earlier dive (the repetitive series).
  const onModel = (algorithm: "HybridFrontier" | "ThalmannGfSolver"): EngineArgs<"plan_dive"> => ({
    input: { ...trimix.input, config: { ...trimix.input.config, algorithm, thalmannVariant: "VVal79" } },
  });
  const afterAirDive: EngineArgs<"plan_dive"> = {
    input: {
      ...trimix.input,
      precedingDives: [
        { startOffsetMin: 0, levels: [{ depthM: 30, bottomTimeMin: 20 }], gases: [{ o2Percent: 21, hePercent: 0, useType: "BottomGas" }], config: trimix.input.config },
      ],
      startOffsetMin: 180,
    },
  };
  const calls: { [C in EngineCommandName]?: EngineArgs<C>[] } = {
    plan_dive: [trimix, onModel("HybridFrontier"), onModel("ThalmannGfSolver"), afterAirDive],
    plan_ccr_bailout: [
      ccr,
      trimix,
      // With oxygen failures and an overrun: every kind of entry of the set.
      {
        input: {
          ...ccr.input,
          config: { ...ccr.input.config, contingencyConfig: { enabled: true }, overrunConfig: { enabled: true, rows: [{ extraTimeMin: 3, extraDepthM: 0 }] } },
        },
      },
    ],
    plan_scenario_tissues: [
      { ...ccr, scenarioId: "g3" },
      { ...trimix, scenarioId: "ovr:3x0/lod:g1" },
    ],
    check_gas_set: [trimix],
    analyze_gas: [{ input: { mix: nitrox, depthM: 30, maxPpo2: 1.4 } }],
    compute_optimal_mix: [{ input: { targetDepthM: 60, maxPpo2: 1.4, maxEadM: 30, maxDensityGl: 6.2, waterType: "salt", altitudeM: 0, gasTemperatureC: null } }],
    calculate_gas_blend: [
      { input: { current: { o2Percent: 21, hePercent: 0, pressureBar: 50 }, target: nitrox, targetPressureBar: 200 } },
      { input: { current: { o2Percent: 21, hePercent: 0, pressureBar: 250 }, target: { o2Percent: 18, hePercent: 45 }, targetPressureBar: 200 } },
      // A known cylinder (the added volumes), and decanting from a bank that runs short of helium.
      { input: { current: { o2Percent: 21, hePercent: 0, pressureBar: 50 }, target: { o2Percent: 32, hePercent: 10 }, targetPressureBar: 200, cylinderSizeL: 12 } },
      {
        input: {
          current: { o2Percent: 21, hePercent: 0, pressureBar: 50 },
          target: { o2Percent: 32, hePercent: 10 },
          targetPressureBar: 200,
          supply: { targetSizeL: 12, oxygenSources: [{ sizeL: 50, pressureBar: 200 }], heliumSources: [{ sizeL: 50, pressureBar: 100 }], topUpSources: [] },
        },
      },
    ],
    tools_mix_limits: [
      { input: { gas: { o2Percent: 21, hePercent: 35 }, maxPpo2: 1.4, maxEndM: 30, maxDensityGl: 6.2, waterType: "salt", altitudeM: 0, gasTemperatureC: null } },
      { input: { gas: { o2Percent: 10, hePercent: 90 }, maxPpo2: 1.4, maxEndM: 30, maxDensityGl: 6.2, waterType: "salt" } },
    ],
    tools_diluent_check: [{ input: { gas: { o2Percent: 10, hePercent: 50 }, depthM: 60, setpointBar: 1.3, waterType: "salt" } }],
    tools_oxygen_exposure: [{ input: { ppo2Bar: 1.4, durationMin: 30 } }, { input: { ppo2Bar: 0.4, durationMin: 30 } }],
    tools_minimum_gas: [
      {
        input: {
          depthM: 30, targetDepthM: 0, rmvLPerMin: 20, stressFactor: 2, divers: 2, problemSolvingMin: 1,
          ascentRateMPerMin: 9, stopMin: 3, cylinderSizeL: 12, cylinderCount: 1, waterType: "salt",
        },
      },
    ],
    tools_rmv_from_dive: [
      { input: { cylinderSizeL: 12, cylinderCount: 1, startPressureBar: 200, endPressureBar: 50, durationMin: 40, avgDepthM: 20, waterType: "salt", altitudeM: null } },
    ],
    tools_no_deco_limit: [
      { input: { depthM: 30, gas: nitrox, ...deco, previous: { dive: { depthM: 30, bottomMin: 20, gas: nitrox }, surfaceIntervalMin: 60 } } },
      { input: { depthM: 3, gas: nitrox, ...deco, algorithm: "thalmann", thalmannVariant: null } },
    ],
    tools_repetitive_dive: [
      { input: { previous: { depthM: 30, bottomMin: 20, gas: nitrox }, surfaceIntervalMin: 60, next: { depthM: 25, gas: nitrox }, ...deco, altitudeM: 0 } },
    ],
    consumption_calculate: [
      { segments, tank, config: breathing },
      { segments: [{ startTimeMin: 0, depthM: 30, durationMin: 90 }], tank, config: { ...breathing, altitudeM: null } },
    ],
    consumption_turn_pressure: [{ outboundSegments: segments, tank, config: breathing, reserveFraction: 0.33 }],
    icd_check_switch: [
      { input: { fromGas: { o2Percent: 18, hePercent: 45 }, toGas: { o2Percent: 50, hePercent: 0 }, depthM: 21 }, config: null },
      { input: { fromGas: { o2Percent: 21, hePercent: 35 }, toGas: { o2Percent: 50, hePercent: 0 }, depthM: 21, ceilingM: 24 }, config: null },
    ],
    analyze_adherence: [
      {
        planned: [{ time: 0, depth: 0 }, { time: 2, depth: 30 }, { time: 20, depth: 30 }, { time: 25, depth: 0 }],
        actual: [{ timeMin: 0, depthM: 0 }, { timeMin: 2, depthM: 29 }, { timeMin: 21, depthM: 30 }, { timeMin: 26, depthM: 0 }],
      },
      {
        // A loop dive: the setpoint figures are numbers, not null.
        planned: [{ time: 0, depth: 0, ppO2: 1.2 }, { time: 2, depth: 30, ppO2: 1.2 }, { time: 20, depth: 30, type: "Level", ppO2: 1.2 }, { time: 29, depth: 0 }],
        actual: [
          { timeMin: 0, depthM: 0, ppo2Bar: 1.2 },
          { timeMin: 2, depthM: 29, ppo2Bar: 1.21 },
          { timeMin: 21, depthM: 30, ppo2Bar: 1.25 },
          { timeMin: 30, depthM: 0, ppo2Bar: 0.9, tempC: 18 },
        ],
      },
    ],
  };

  it("has a real call for every command of the contract", () => {
    expect(engineCommandNames.filter((c) => !calls[c])).toEqual([]);
  });

  it.each(Object.entries(calls).flatMap(([command, list]) => list!.map((args, i) => [`${command} #${i + 1}`, command, args] as const)))(
    "%s: the contract's argument and result types describe what the engine takes and answers",
    async (_name, command, args) => {
      const s = service.it;
      const { token } = await signedIn(s);
      const contract = engineCommands[command as EngineCommandName];
      expect(contract.args.safeParse(args).success).toBe(true);
      const answer = await request(s, "POST", `/api/engine/${command}`, { token, body: args });
      expect(answer.status).toBe(200);
      const parsed = contract.result.safeParse(answer.body!.data);
      expect(parsed.success ? [] : parsed.error.issues.slice(0, 3)).toEqual([]);
    },
  );

  it("answers the engine's own error text with 422, the same as the native command", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const args = '{"input": {"levels": [], "gases": [], "config": {}}}';
    let nativeError = "";
    try {
      execFileSync(QV_INVOKE, ["plan_dive", args], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
    } catch (err) {
      nativeError = String((err as { stderr: string }).stderr).trimEnd();
    }
    expect(nativeError).not.toBe("");
    const answer = await request(s, "POST", "/api/engine/plan_dive", { token, raw: args });
    expect([answer.status, answer.body!.error]).toEqual([422, { code: "engine_error", message: nativeError, details: [] }]);
  });

  it("answers an error for the call whose worker was killed, and the next call succeeds", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    await control(s, "engine/kill-next", {});
    const killed = await request(s, "POST", "/api/engine/plan_dive", { token, raw: TRIMIX });
    expect([killed.status, killed.body!.error!.code]).toEqual([502, "engine_failed"]);
    const after = await request(s, "POST", "/api/engine/plan_dive", { token, raw: TRIMIX });
    expect(after.status).toBe(200);
  });

  it.each([
    ["an unknown command", "/api/engine/import_garmin_fit", "{}", 404, "Command import_garmin_fit not found"],
    ["arguments that are not an object", "/api/engine/plan_dive", "[1]", 400, "The request body must be a JSON object of the command's arguments."],
    ["arguments that are not JSON", "/api/engine/plan_dive", "{", 400, "The request body is not valid JSON."],
  ])("refuses %s", async (_what, pathname, raw, status, message) => {
    const s = service.it;
    const { token } = await signedIn(s);
    const answer = await request(s, "POST", pathname, { token, raw });
    expect([answer.status, answer.body!.error!.message]).toEqual([status, message]);
  });

  // The contract's bounds are the engine's: one byte past a command's bound
  // the engine refuses the text unread with the contract's sentence (a plan
  // refused for plan_dive), and at the bound it reads it (this text is no JSON).
  it.each(engineCommandNames)("%s: the contract bounds the arguments as the engine does", (command) => {
    const bound = engineRequestBytes[command];
    const run = (bytes: number) => {
      try {
        return execFileSync(QV_INVOKE, [command], { input: "[" + "x".repeat(bytes - 1), encoding: "utf8", stdio: "pipe" });
      } catch (err) {
        return String((err as { stderr: string }).stderr);
      }
    };
    expect(run(bound + 1)).toContain(engineRequestTooLarge(command));
    expect(run(bound)).not.toContain("too large to read");
  });

  it("refuses a body past its command's bound before the engine sees it, announced or not", async () => {
    const s = service.it;
    const { token } = await signedIn(s);
    const past = JSON.stringify({ input: { ppo2Bar: 1.4, durationMin: 10 } }).padEnd(engineRequestBytes.tools_oxygen_exposure + 1);
    const refusal = [413, { code: "payload_too_large", message: engineRequestTooLarge("tools_oxygen_exposure"), details: [] }];
    const announced = await request(s, "POST", "/api/engine/tools_oxygen_exposure", { token, raw: past });
    expect([announced.status, announced.body!.error]).toEqual(refusal);
    // Sent as a stream, without its length: refused once read, before it is parsed.
    const streamed = await fetch(`${s.url}/api/engine/tools_oxygen_exposure`, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
      body: new Blob([past]).stream(),
      duplex: "half",
    } as RequestInit);
    expect([streamed.status, ((await streamed.json()) as { error: unknown }).error]).toEqual(refusal);
    const within = await request(s, "POST", "/api/engine/tools_oxygen_exposure", { token, raw: past.slice(0, -1) });
    expect(within.status).toBe(200);
  });

  it("needs a signed-in caller and takes canned answers from the test control", async () => {
    const s = service.it;
    expect((await request(s, "POST", "/api/engine/plan_dive", { raw: TRIMIX })).status).toBe(401);
    const { token } = await signedIn(s);
    await control(s, "engine", { command: "analyze_gas", times: 1, data: { ppo2: 1.4 } });
    expect((await request(s, "POST", "/api/engine/analyze_gas", { token, raw: "{}" })).text).toBe('{"data":{"ppo2":1.4}}');
  });
});

describe("the engine pool", () => {
  function standInPool(size: number, timeoutMs = 10_000) {
    return new EnginePool({ command: process.execPath, args: [STAND_IN], size, timeoutMs });
  }

  it("replaces a stuck worker after the time limit and a crashed one at once; the next calls succeed", async () => {
    // Long enough for a fresh Node process to start on a busy machine: beside
    // a cold build and three other runs one took more than 5 s.
    const pool = standInPool(1, 15_000);
    try {
      expect(await pool.call("hang", "{}")).toEqual({ kind: "timeout" });
      expect(await pool.call("echo", '{"a":1}')).toMatchObject({ kind: "result" });
      expect(await pool.call("crash", "{}")).toMatchObject({ kind: "failed" });
      const after = await pool.call("echo", '{"b":2.0}');
      // The arguments reach the engine as sent.
      expect(after).toMatchObject({ kind: "result" });
      expect(JSON.parse(String((after as { json: Buffer }).json)).args).toEqual({ b: 2 });
    } finally {
      pool.close();
    }
  });

  it("hands over a long answer's bytes exactly, characters split between pipe reads included", async () => {
    // Several megabytes arrive in many pieces; two-, three- and four-byte
    // characters fall across the pieces' borders, where a decoder that
    // worked piece by piece would break them. The bytes are the check, not
    // the time: a machine busy with other builds took the default 10 s.
    const pool = standInPool(1, 60_000);
    try {
      const args = { text: "ppO₂ 1.3 · 🐠 ".repeat(250_000) };
      const outcome = await pool.call("echo", JSON.stringify(args));
      if (outcome.kind !== "result") throw new Error(`echo: ${outcome.kind}`);
      const { pid } = JSON.parse(String(outcome.json)) as { pid: number };
      const written = Buffer.from(JSON.stringify({ command: "echo", args, pid }));
      expect(outcome.json.length).toBe(written.length);
      expect(outcome.json.equals(written)).toBe(true);
      // The worker is ready for the next call.
      expect(await pool.call("echo", "{}")).toMatchObject({ kind: "result" });
    } finally {
      pool.close();
    }
  });

  it("spreads calls over its workers and keeps multi-line arguments on one request line", async () => {
    const pool = standInPool(3);
    try {
      const outcomes = await Promise.all(Array.from({ length: 9 }, (_, i) => pool.call("echo", `{\n"i": ${i}\n}`)));
      const answers = outcomes.map((o) => JSON.parse(String((o as { json: Buffer }).json)) as { args: { i: number }; pid: number });
      expect(answers.map((a) => a.args.i)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8]);
      expect(new Set(answers.map((a) => a.pid)).size).toBe(3);
    } finally {
      pool.close();
    }
  });
});
