#pragma once
// The frontier search: the decompression part of a hybrid schedule found as a
// search over stop depths and hold times, once per value of the risk weight
// lambda.
//
// One run per lambda is a label-setting search from the start depth to the
// surface: at each stop every label (a partial ascent) is held for every
// dwell candidate, a hold that lets both models' ceilings reach the next stop
// makes a new label there, and the new labels are thinned by a dominance
// filter and a cap. The runs are independent; they run in parallel on a
// data-parallel pool, each one sequential, and each run's cheapest surfaced
// ascent becomes one schedule row.
//
// Every run ends in bounded time and memory: its time budget is checked at
// each stop, before each label is expanded and during the dominance filter,
// and its label arena is capped. A run stopped inside a stop's step ends as if
// it had stopped when that step began.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include "deco/hybrid_state.hpp"
#include "plan/plan_config.hpp"
#include "plan/plan_result.hpp"
#include "plan/planner_gas.hpp"

namespace quorvane::deco {

using planner::FrontierConfig;
using planner::FrontierLabel;
using planner::FrontierSolverStats;

using LabelIndex = uint32_t;

// One node of a run: where the diver stands after an ascent, the tissues on
// arrival and how the ascent got there.
struct SearchLabel {
  std::optional<LabelIndex> parent;  // none for the root
  HybridTissueState state;
  double depthM = 0;
  double cost = 0;           // accumulated from the root
  double buhlmannRatio = 0;  // peak Bühlmann loading ratio on arrival
  double thalmannRatio = 0;  // peak Thalmann loading ratio on arrival
  std::size_t gasIndex = 0;  // gas of the ascent to this depth
  double dwellS = 0;         // the hold at the previous depth that led here
  double runtimeS = 0;       // on arrival
};

// Labels of one run, referred to by index. A deque: it grows without moving
// what it holds, so the arena never needs twice its size while it grows.
using LabelArena = std::deque<SearchLabel>;

// A run's most labels. Past it the run stops as on its time budget.
inline constexpr std::size_t kMaxArenaLabels = 250000;

// The result of one run. The run keeps only the path of its cheapest surfaced
// label (root first); empty when nothing surfaced.
struct LambdaRun {
  double lambda = 0;
  std::vector<SearchLabel> path;
  std::size_t surfacedLabels = 0;
  uint64_t runtimeMs = 0;
  uint64_t labelsCreated = 0;
  uint64_t labelsPruned = 0;
  uint64_t maxLabelsAtDepth = 0;
  bool timedOut = false;  // the time budget or the arena cap stopped it
};

// A monotonic clock reading. Production reads std::chrono::steady_clock;
// tests pass virtual time. Called from the pool's threads at once.
using MonotonicClock = std::function<std::chrono::nanoseconds()>;
MonotonicClock steady_monotonic_clock();

// Where and against what the runs execute: a clock (the steady clock when
// empty) and a pool (the process-wide frontier pool when null).
struct FrontierExecution {
  MonotonicClock clock;
  oneapi::tbb::task_arena* pool = nullptr;
  // Counts the searches run, when given (tests of who searches).
  std::atomic<uint64_t>* searches = nullptr;
};

// The process-wide pool, created on first use with one worker per processor.
oneapi::tbb::task_arena& frontier_pool();

// What every run reads and none changes.
struct FrontierSearchInputs {
  HybridTissueState start;
  double startRuntimeS = 0;
  std::vector<double> stopDepths;  // deepest first, ending at 0 m
  std::vector<planner::PlannerGas> gases;
  std::size_t startGas = 0;  // an index of `gases`
  double gfLow = 0;          // fraction
  double betweenStopsRate = 3;       // m/min
  double lastStopToSurfaceRate = 1;  // m/min
  double lastStopDepthM = 3;
  double maxPpo2Deco = 1.6;
  FrontierConfig frontier;
  double surfaceBar = planner::kStandardSurfacePressureBar;
  double barPerMetre = 0.1005181625;
};

// One run per lambda value, in the order given, whatever order they finish in.
// An exception in a run is rethrown here once every run has ended.
std::vector<LambdaRun> evaluate_lambda_runs(const std::vector<double>& lambdas, const FrontierSearchInputs& inputs,
                                            const FrontierExecution& execution = {});

// Orders label indices by cost, ascending; equal costs keep their order, and a
// cost that is not finite comes after every finite one.
void sort_labels_by_cost(std::vector<LabelIndex>& indices, const LabelArena& arena);

// Removes from `list` every label another label covers without being covered
// back: A covers B when A is no worse than B within `epsilon` in cost and in
// both loading ratios. Labels covering each other both stay; the result
// depends on the list's order, as covering within epsilon is not transitive.
// `out_of_time` is asked every 4,096 comparisons; when it answers true the
// filter stops and gives none, leaving `list` as it was. Otherwise it gives the
// number removed.
std::optional<std::size_t> dominance_filter(std::vector<LabelIndex>& list, const LabelArena& arena, double epsilon,
                                            const std::function<bool()>& out_of_time);

// The result of the whole search: the rows, fastest first, and the runs'
// statistics added up.
struct FrontierSearchResult {
  std::vector<FrontierLabel> rows;
  FrontierSolverStats stats;
};

// The inputs of a search from `start` at `start_depth_m`, breathing gas
// `start_gas` (an index of `gases`), `start_runtime_s` into the dive: the
// plan's settings, the frontier settings (their defaults when absent) and the
// stop depths.
FrontierSearchInputs frontier_search_inputs(const HybridTissueState& start,
                                            const std::vector<planner::PlannerGas>& gases, std::size_t start_gas,
                                            const planner::PlanConfig& config, double start_runtime_s,
                                            double start_depth_m, const std::optional<FrontierConfig>& frontier,
                                            double surface_bar, double bar_per_metre);

// One run per lambda value of the settings, made into rows. No rows when no
// run surfaced.
FrontierSearchResult run_frontier_search(const FrontierSearchInputs& inputs, const FrontierExecution& execution = {});

// The same from the planners' arguments.
inline FrontierSearchResult run_frontier_search(const HybridTissueState& start,
                                                const std::vector<planner::PlannerGas>& gases, std::size_t start_gas,
                                                const planner::PlanConfig& config, double start_runtime_s,
                                                double start_depth_m, const std::optional<FrontierConfig>& frontier,
                                                double surface_bar, double bar_per_metre,
                                                const FrontierExecution& execution = {}) {
  return run_frontier_search(frontier_search_inputs(start, gases, start_gas, config, start_runtime_s, start_depth_m,
                                                    frontier, surface_bar, bar_per_metre),
                             execution);
}

// Rows collected in lambda order made into the frontier: a row within 0.5 s
// of the runtime of an earlier one is dropped, the rest ordered by runtime
// and named Fast, Balanced, Robust and Conservative.
std::vector<FrontierLabel> choose_frontier_rows(std::vector<FrontierLabel> rows);

}  // namespace quorvane::deco
