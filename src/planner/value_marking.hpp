#pragma once
// Marking of result numbers: 12 bits of a keyed hash in the lowest mantissa
// bits of a number, only where the number still reads the same at every
// rounding from 0 to 6 decimals (integer part, ceiling, half-up rounding).
namespace quorvane::planner {

// The number marked, or unchanged when it is not finite, zero, subnormal,
// below 0.001 in magnitude, or too close to a rounding boundary.
double mark_plan_value(double value);

}  // namespace quorvane::planner
