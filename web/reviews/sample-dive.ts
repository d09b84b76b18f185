// The dive a review is previewed against when the diver has no recorded dive
// for the plan yet: one fixed recording, the same for every plan, so that it
// reads as an example of the comparison and never as a forecast of the
// diver's own dive. It is a single-gas decompression dive of the kind this
// planner makes: down to about 39 m, 20 minutes there, an ascent at 9 m/min
// and stops at 9, 6 and 3 m, with the small wander of a real recording.
//
// It is used as it was recorded, not stretched to the plan: stretching a
// profile in depth or time changes its ascent rates and its stop depths, and
// so makes differences no dive ever had.

import type { ActualSample } from "./adherence";

/** Seconds between the recording's samples. */
const INTERVAL_SEC = 30;

const DEPTHS_M: readonly number[] = [
  // descent
  0, 9.2, 18.5, 27.4, 35.1, 38.6,
  // on the bottom until 20 min
  39.2, 38.8, 38.1, 37.6, 37.9, 38.4, 39.0, 39.6, 39.3, 38.7, 38.2, 37.5, 37.0, 36.8, 37.2, 37.9,
  38.3, 38.0, 37.4, 36.9, 36.6, 37.1, 37.8, 38.5, 38.9, 38.6, 38.0, 37.3, 36.8, 36.5, 36.9, 37.4,
  37.2, 36.7, 36.2,
  // ascent to the first stop
  31.8, 27.3, 22.9, 18.6, 14.2, 10.4,
  // 9 m
  9.1, 9.0, 8.8, 9.2, 8.9,
  // 6 m
  6.1, 6.0, 5.8, 6.2, 6.1, 5.9, 6.0, 6.0,
  // 3 m
  3.2, 3.0, 2.8, 3.1, 3.3, 3.0, 2.9, 2.7, 3.0, 3.2, 3.1, 2.9, 3.0, 2.8, 3.0, 3.1, 2.9, 3.0,
  // to the surface
  1.4, 0,
];

export interface SampleDive {
  samples: readonly ActualSample[];
  maxDepthM: number;
  durationMin: number;
}

export const SAMPLE_DIVE: SampleDive = {
  samples: DEPTHS_M.map((depthM, i) => ({ timeMin: (i * INTERVAL_SEC) / 60, depthM })),
  maxDepthM: Math.max(...DEPTHS_M),
  durationMin: Math.round(((DEPTHS_M.length - 1) * INTERVAL_SEC) / 60),
};
