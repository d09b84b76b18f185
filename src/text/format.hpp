#pragma once
// Number forms used inside messages and labels. Every function writes a value
// that is not finite as "NaN", "inf" or "-inf".
#include <cstdint>
#include <string>

namespace quorvane::text {

// A count with its digits in groups of three: 250000 -> "250,000".
std::string grouped(uint64_t count);

// Fixed point with `decimals` digits after the point (none and no point for 0),
// rounded to nearest on the exact binary value, an exact half to the even
// neighbour: 0.125 -> "0.12", 0.375 -> "0.38", 2.675 -> "2.67" (its double is
// just below the half). A negative `decimals` counts as 0.
std::string fixed(double value, int decimals);

// Reported depths and pressures rounded up to the next tenth: 0 when the value
// is at most 1e-6, else ceil(10 x - 1e-9) / 10, so exact tenths stay
// (21.0 -> 21.0, 21.04 -> 21.1). NaN stays NaN.
double tenths_up(double value);

// A value within 1e-9 of its nearest whole number (halves away from zero) as
// that whole number without a point, any other value with exactly one
// decimal: 12.0 -> "12", 11.1 -> "11.1", 1.5 -> "1.5".
std::string whole_or_tenth(double value);

// The nearest whole number, an exact half away from zero, without a point:
// 45.5 -> "46", -2.5 -> "-3".
std::string whole_half_away(double value);

// A minute figure as the diver reads it, snapped to the nearest 1e-9 min
// first: a run time built from thirds of a minute lands on 36.49999999999999
// where it stands for 36.5, and must round like it. NaN and infinities stay.
double snap_minutes(double minutes);

// Whole minutes of a snapped minute figure, rounded up: a plan's run time
// and time to surface never read less than the schedule they come from,
// whose rows a diver reads in whole minutes rounded up.
// 36.49999999999999 -> 37, 41.01 -> 42, 91.99999999999999 -> 92.
double whole_minutes_up(double minutes);

// The fewest digits that read back to the same double, always in plain
// notation and without a point for whole numbers: 3.0 -> "3", 4.5 -> "4.5",
// 1e21 -> "1000000000000000000000", 1e-7 -> "0.0000001", -0.0 -> "-0".
std::string shortest(double value);

// A number as a diver typed it, for a sentence that refuses it: shortest()
// from 1e-6 to below 1e15 in size (and 0), past that the shortest digits in
// exponent form, "1e+308", "-2.5e-07", so that no value fills a message with
// hundreds of digits.
std::string as_typed(double value);

// A fraction as a diver typed it, read as a percent for a sentence that
// refuses it: the digits of shortest() with the point moved two places, in the
// forms of as_typed() for the percent's size: 0.0099 -> "0.99", 1.2 -> "120",
// 0.30000000000000004 -> "30.000000000000004", 1e+308 -> "1e+310".
std::string percent_as_typed(double fraction);

}  // namespace quorvane::text
