// A pool of long-lived `qv-invoke --serve` processes. Each worker runs one
// call at a time: the request goes out as one line, the answer comes back as
// one line. A call that outlives its time limit kills its worker; a worker
// that dies fails the call it was running; either way a fresh worker takes
// its place, so the pool never hangs and never shrinks.

import { type ChildProcessWithoutNullStreams, spawn } from "node:child_process";

export type EngineOutcome =
  | { kind: "result"; json: string }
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

const MAX_ANSWER_CHARS = 256 << 20;
const ANSWER = /^\{"id":(\d+|null),"ok":(true|false),"(?:result|error)":(.*)\}$/s;

class Worker {
  private child: ChildProcessWithoutNullStreams | null = null;
  private buffer = "";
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
    this.buffer = "";
    child.stdout.setEncoding("utf8");
    // Output of a process already replaced must not reach its successor.
    child.stdout.on("data", (chunk: string) => {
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

  private read(chunk: string): void {
    // Only the new piece is searched for the line's end: searching the whole
    // pending answer on every 64 KB piece made a 10 MB answer cost seconds.
    const child = this.child;
    let start = 0;
    for (let nl = chunk.indexOf("\n"); nl >= 0 && this.child === child; nl = chunk.indexOf("\n", start)) {
      const line = this.buffer + chunk.slice(start, nl);
      this.buffer = "";
      start = nl + 1;
      this.answer(line);
    }
    if (this.child !== child) return;
    this.buffer += chunk.slice(start);
    if (this.buffer.length > MAX_ANSWER_CHARS) {
      this.options.onLog?.("engine worker answered more than 256 MiB; replacing it");
      this.replace("answered too much");
    }
  }

  private answer(line: string): void {
    const job = this.job;
    const m = ANSWER.exec(line);
    if (!job || !m || m[1] !== String(job.id)) {
      this.options.onLog?.("engine worker answered out of turn; replacing it");
      this.replace("answered out of turn");
      return;
    }
    this.finish(
      m[2] === "true" ? { kind: "result", json: m[3]! } : { kind: "error", message: JSON.parse(m[3]!) as string },
    );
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
