// The service's time. Tests move it forward through the test control plug-in
// to see codes, challenges, sessions and rate-limit windows expire.
export class Clock {
  private offsetMs = 0;
  now(): number {
    return Date.now() + this.offsetMs;
  }
  advance(ms: number): void {
    this.offsetMs += ms;
  }
  reset(): void {
    this.offsetMs = 0;
  }
}

export const MINUTE = 60_000;
export const iso = (ms: number) => new Date(ms).toISOString();
