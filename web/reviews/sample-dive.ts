// The dive a review is previewed against when the diver has no recorded dive
// for the plan yet: one fixed recording, the same for every plan, so that it
// reads as an example of the comparison and never as a forecast of the
// diver's own dive. It is the dive most of this planner's divers will know:
// 40 m for 20 minutes on air, flown as the planner schedules it with its
// default settings (ascent at 9 m/min, stops at 15, 12, 9 and 6 m, the last
// one long, and a slow final ascent), with the small wander of a real
// recording. A plan of that kind compares closely with it; any other plan
// shows the differences a review would point out.
//
// It is used as it was recorded, not stretched to the plan: stretching a
// profile in depth or time changes its ascent rates and its stop depths, and
// so makes differences no dive ever had.

import type { ActualSample } from "./adherence";

/** Seconds between the recording's samples. */
const INTERVAL_SEC = 30;

const DEPTHS_M: readonly number[] = [
  // descent
  0, 9.6, 19.8, 29.5, 38.4,
  // on the bottom until 22 min
  38.8, 38.8, 38.7, 38.8, 39.0, 38.4, 37.9, 38.3, 38.0, 37.6, 38.2, 38.2, 38.6, 38.6, 38.8, 38.3, 38.5, 38.9, 39.0, 39.3,
  39.5, 38.9, 39.2, 39.4, 39.1, 38.6, 39.0, 39.0, 39.2, 39.7, 39.8, 39.8, 39.7, 39.8, 39.7, 39.8, 39.8, 39.3, 38.9, 38.5,
  // ascent to the first stop
  34.0, 29.5, 25.0, 20.5, 16.4,
  // 15 m
  15.2, 15.0, 14.8, 15.1, 15.0,
  // 12 m
  12.3, 12.1, 11.9, 12.0, 12.2, 12.0, 12.1,
  // 9 m
  9.4, 9.1, 8.9, 9.0, 9.2, 9.0, 8.8, 9.0, 9.1,
  // 6 m
  6.3, 6.0, 6.0, 6.2, 6.2, 6.2, 6.2, 6.1, 6.1, 6.2, 6.3, 6.1, 6.0, 5.8, 5.9, 6.0, 5.8, 6.1, 6.3, 6.3,
  6.3, 6.1, 5.9, 5.9, 5.7, 5.7, 5.7, 5.7, 5.7, 5.7, 5.9, 5.9, 6.0, 6.0, 6.0, 6.0, 5.9, 6.1, 6.3, 6.3,
  6.3, 6.2, 6.1, 6.0, 5.8, 5.9, 5.8, 6.0, 6.0, 6.2, 6.3, 6.1, 5.9, 6.1, 6.1, 6.3, 6.2, 6.0, 6.1, 6.2,
  6.1, 5.9, 5.8, 6.1, 6.2, 6.0, 5.9, 5.7, 5.7, 5.8, 5.7, 5.7, 5.7, 5.7, 5.8, 5.7, 5.8, 5.7, 5.7, 5.7,
  5.7,
  // to the surface at 1 m/min
  5.5, 5.0, 4.5, 4.0, 3.5, 3.0, 2.5, 2.0, 1.5, 1.0, 0.5, 0,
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
