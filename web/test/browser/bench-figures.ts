// How the browser benchmarks (bench/) print their figures: each measure's
// median, minimum and maximum over the samples, in milliseconds.

export const median = (xs: number[]): number => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2]! : (s[s.length / 2 - 1]! + s[s.length / 2]!) / 2;
};

/** One line of a benchmark's report: the measure's name and its spread. */
export const figureLine = (name: string, xs: number[]): string =>
  `  ${name.padEnd(40)} median ${median(xs).toFixed(1).padStart(7)} ms   min ${Math.min(...xs).toFixed(1).padStart(7)}   max ${Math.max(...xs).toFixed(1).padStart(7)}`;
