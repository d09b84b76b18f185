#pragma once
// The values one planner run keeps so that it need not compute them again. A
// plan repeats some computations with the same inputs over and over (a stop
// asks for the same gas, inspired pressures, factor and ceiling minute after
// minute, and breathes the same few ppO2s trial after trial). Every value is
// looked up by the whole of what it was computed from, so a kept value is the
// very number the computation gives: keeping them changes no answer.
//
// The run owns them (PlanRun::caches) and hands them to what it calls, so no
// value outlives the run or is shared between threads. A copy of a run (a
// solver's trial taking over a planned bottom) takes the values kept so far
// along. What outlives the run (decay factors, row buffers) is the scratch of
// the thread that plans it, which the plan's context names.
#include <bit>
#include <cstdint>
#include <optional>

#include "deco/inspired_gas.hpp"
#include "deco/oxygen_exposure.hpp"
#include "deco/recent_values.hpp"
#include "plan/planner_gas.hpp"

namespace quorvane::deco {

// What the ascent under way keeps. Its first stop (which the factors depend
// on), its gases and the tissues it starts from are its own, so each ascent
// starts with none kept.
struct AscentCaches {
  // The ceiling last computed and the factor it was computed at (bits); the
  // ascent forgets it whenever the tissues move.
  std::optional<double> ceiling;
  uint64_t ceiling_factor = 0;
  // The gas chosen last, by the depth (bits) and the gas it came from.
  struct GasKey {
    uint64_t depth = 0;
    const plan::PlannerGas* from = nullptr;
    bool operator==(const GasKey&) const = default;
  };
  RecentValues<GasKey, const plan::PlannerGas*, 1> gas;
  // The open-circuit inspired pressures computed last, by the gas and the
  // ambient pressure (bits) they were computed at.
  struct InspiredKey {
    const plan::PlannerGas* gas = nullptr;
    uint64_t ambient = 0;
    bool operator==(const InspiredKey&) const = default;
  };
  RecentValues<InspiredKey, InspiredGas, 1> inspired;
  // The gradient factor given last, by the depth (bits) it was asked for.
  RecentValues<uint64_t, double, 1> factor;
};

class WorkerScratch;  // deco/worker_scratch.hpp

struct RunCaches {
  AscentCaches ascent;
  OtuRates otu_rates;
  // The planning thread's scratch (the context's); none: computed afresh.
  WorkerScratch* scratch = nullptr;
};

}  // namespace quorvane::deco
