#pragma once
// The repetitive dive calculator: what an earlier dive leaves behind for the
// next one after a surface interval (oxygen clock, tissue loading) and the
// next dive's no-decompression limit with and without that loading.
#include <cstdint>
#include <optional>

#include "core/result.hpp"
#include "gas/gas_mix.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "planner/no_deco_levels.hpp"
#include "scenarios/calculator_dives.hpp"
#include "scenarios/no_deco_limit.hpp"

namespace quorvane::scenarios {

struct NextDive {
  double depthM = 0;
  gas::GasMix gas;
};

struct RepetitiveDiveInput : ToolModelRequest {
  scenarios::PreviousDive previous;
  double surfaceIntervalMin = 0;
  NextDive next;
};

struct RepetitiveDiveAnswer {
  double cnsAfterDivePercent = 0;
  double cnsNowPercent = 0;
  double otu = 0;
  std::optional<uint32_t> nextNdlMin;
  std::optional<uint32_t> freshNdlMin;
  uint32_t capMin = planner::kNoDecoSearchCapMin;
  double leadingLoadingPercent = 0;
};

// Checks, plans and replays; the first failure's text for the user.
Result<RepetitiveDiveAnswer> repetitive_dive_calculator(const RepetitiveDiveInput& input,
                                                        deco::WorkerScratch* scratch = nullptr);

json::Value repetitive_dive_json(const RepetitiveDiveAnswer& answer);

// {depthM, gas}, or an array of the two.
const json::RecordReader<NextDive>& next_dive_reader();
// The nine members, or an array of seven to nine in declaration order.
const json::RecordReader<RepetitiveDiveInput>& repetitive_dive_input_reader();

}  // namespace quorvane::scenarios
