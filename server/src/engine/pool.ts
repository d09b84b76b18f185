// A pool of long-lived `qv-invoke --serve` processes. Each worker runs one
// call at a time: the request goes out as one line, the answer comes back as
// one line. A call that outlives its time limit kills its worker; a worker
// that dies fails the call it was running; either way a fresh worker takes
// its place, so the pool never hangs and never shrinks.

import { type ChildProcessWithoutNullStreams, spawn } from "node:child_process";

export type EngineOutcome =
  /**
   * `json` is the result's JSON text exactly as the engine wrote it, as
   * UTF-8 bytes: a scenario set runs to megabytes, and the route sends it on
   * as it came rather than decoding it into a string and encoding it again.
   */
  | { kind: "result"; json: Buffer }
  | { kind: "error"; message: string }
  | { kind: "failed"; message: string }
  | { kind: "timeout" };

interface Job {
  id: number;
  line: string;
  resolve(outcome: EngineOutcome): void;
}

export interface PoolOptions {
  command: string;
  args?: string[];
  size: number;
  timeoutMs: number;
  onLog?: (message: string) => void;
}

const MAX_ANSWER_BYTES = 256 << 20;
// The head of an answer line; the value behind it runs to the line's closing
// brace. Read from the line's first bytes, so the value is never decoded here.
const ANSWER_HEAD = /^\{"id":(\d+|null),"ok":(true|false),"(?:result|error)":/;
const HEAD_BYTES = 64;
const CLOSING_BRACE = 0x7d;
const NEWLINE = 0x0a;

class Worker {
  private child: ChildProcessWithoutNullStreams | null = null;
  /** The pieces of the answer line read so far, and their length in bytes. */
  private pending: Buffer[] = [];
  private pendingBytes = 0;
  private job: Job | null = null;
  private timer: NodeJS.Timeout | null = null;
  private startedAt = 0;

  constructor(
    private readonly pool: EnginePool,
    private readonly options: PoolOptions,
  ) {
    this.start();
  }

  private start(): void {
    const child = spawn(this.options.command, [...(this.options.args ?? []), "--serve"], {
      stdio: ["pipe", "pipe", "pipe"],
    });
    this.child = child;
    this.startedAt = Date.now();
    this.pending = [];
    this.pendingBytes = 0;
    // Output of a process already replaced must not reach its successor.
    child.stdout.on("data", (chunk: Buffer) => {
      if (this.child === child) this.read(chunk);
    });
    // The engine's own log lines; kept out of the answers.
    child.stderr.on("data", () => {});
    child.stdin.on("error", () => {});
    child.on("error", (err) => this.died(child, `could not start: ${err.message}`));
    child.on("exit", (code, signal) => this.died(child, signal ? `ended by ${signal}` : `exited with ${code}`));
  }

  get ready(): boolean {
    return this.child !== null && this.job === null;
  }

  /**
   * `kill`: the process dies with the request on its way (test control). It
   * is killed before the request is written: killed after it, a process
   * could read and answer the request while this thread waits between the
   * two calls on a busy machine.
   */
  run(job: Job, kill: boolean): void {
    this.job = job;
    this.timer = setTimeout(() => this.timedOut(), this.options.timeoutMs);
    if (kill) this.child?.kill("SIGKILL");
    this.child?.stdin.write(job.line);
  }

  private read(chunk: Buffer): void {
    // Only the new piece is searched for the line's end: searching the whole
    // pending answer on every 64 KB piece made a 10 MB answer cost seconds.
    const child = this.child;
    let start = 0;
    for (let nl = chunk.indexOf(NEWLINE); nl >= 0 && this.child === child; nl = chunk.indexOf(NEWLINE, start)) {
      this.pending.push(chunk.subarray(start, nl));
      const line = this.pending.length === 1 ? this.pending[0]! : Buffer.concat(this.pending, this.pendingBytes + nl - start);
      this.pending = [];
      this.pendingBytes = 0;
      start = nl + 1;
      this.answer(line);
    }
    if (this.child !== child || start === chunk.length) return;
    this.pending.push(chunk.subarray(start));
    this.pendingBytes += chunk.length - start;
    if (this.pendingBytes > MAX_ANSWER_BYTES) {
      this.options.onLog?.("engine worker answered more than 256 MiB; replacing it");
      this.replace("answered too much");
    }
  }

  private answer(line: Buffer): void {
    const job = this.job;
    const m = ANSWER_HEAD.exec(line.toString("latin1", 0, Math.min(line.length, HEAD_BYTES)));
    if (!job || !m || m[1] !== String(job.id) || line[line.length - 1] !== CLOSING_BRACE) {
      this.options.onLog?.("engine worker answered out of turn; replacing it");
      this.replace("answered out of turn");
      return;
    }
    const value = line.subarray(m[0].length, line.length - 1);
    this.finish(m[2] === "true" ? { kind: "result", json: value } : { kind: "error", message: JSON.parse(value.toString("utf8")) as string });
  }

  private finish(outcome: EngineOutcome): void {
    const job = this.job;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.job = null;
    job?.resolve(outcome);
    this.pool.idle(this);
  }

  private timedOut(): void {
    const job = this.job;
    this.job = null;
    this.options.onLog?.("engine call ran past its time limit; replacing its worker");
    job?.resolve({ kind: "timeout" });
    this.replace("timed out");
  }

  private replace(reason: string): void {
    const child = this.child;
    this.child = null;
    child?.removeAllListeners("exit");
    child?.kill("SIGKILL");
    this.died(null, reason);
  }

  private died(child: ChildProcessWithoutNullStreams | null, reason: string): void {
    if (child !== null && child !== this.child) return; // an old process, already replaced
    this.child = null;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const job = this.job;
    this.job = null;
    if (job) {
      this.options.onLog?.(`engine worker ${reason} during a call`);
      job.resolve({ kind: "failed", message: `The engine stopped while working (${reason}).` });
    }
    if (this.pool.closed) return;
    // A worker that cannot even start is retried after a pause, not in a loop.
    const pause = Date.now() - this.startedAt < 1000 && !job ? 1000 : 0;
    setTimeout(() => {
      if (this.pool.closed) return;
      this.start();
      this.pool.idle(this);
    }, pause).unref();
  }

  stop(): void {
    const child = this.child;
    this.child = null;
    if (this.timer) clearTimeout(this.timer);
    child?.removeAllListeners("exit");
    child?.stdin.end();
    child?.kill("SIGTERM");
  }
}

export class EnginePool {
  private readonly workers: Worker[];
  private readonly queue: Job[] = [];
  private nextId = 1;
  private killNext = false;
  closed = false;

  constructor(options: PoolOptions) {
    this.workers = Array.from({ length: options.size }, () => new Worker(this, options));
  }

  /** Runs one command; `argsJson` must be the JSON text of an object. */
  call(command: string, argsJson: string): Promise<EngineOutcome> {
    if (this.closed) return Promise.resolve({ kind: "failed", message: "The engine is shutting down." });
    const id = this.nextId++;
    // JSON text has line breaks only between tokens, so blanks stand in for
    // them and the request stays one line without changing a single value.
    const args = argsJson.replace(/[\r\n]/g, " ");
    const line = `{"id":${id},"command":${JSON.stringify(command)},"args":${args}}\n`;
    return new Promise((resolve) => {
      this.queue.push({ id, line, resolve });
      this.dispatch();
    });
  }

  idle(_worker: Worker): void {
    this.dispatch();
  }

  private dispatch(): void {
    for (const worker of this.workers) {
      if (this.queue.length === 0) return;
      if (worker.ready) {
        worker.run(this.queue.shift()!, this.killNext);
        this.killNext = false;
      }
    }
  }

  /** Makes the worker that takes the next call die as soon as it has it. */
  killNextCall(): void {
    this.killNext = true;
  }

  close(): void {
    this.closed = true;
    for (const job of this.queue.splice(0)) job.resolve({ kind: "failed", message: "The engine is shutting down." });
    for (const worker of this.workers) worker.stop();
  }
}
