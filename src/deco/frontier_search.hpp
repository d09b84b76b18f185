#pragma once
// The frontier search: the decompression part of a hybrid schedule found as a
// search over stop depths and hold times, once per value of the risk weight
// lambda.
//
// One run per lambda is a label-setting search from the start depth to the
// surface: at each stop every label (a partial ascent) is held for every
// dwell candidate, a hold that lets the ceilings reach the next stop makes a
// new label there, and the new labels are thinned by a dominance filter and a
// cap. The runs are independent and run side by side on a data-parallel pool;
// inside a run the labels of one stop are expanded, and the dominance filter
// compares them, in parallel too. Whatever the pool, the answer is the same.
//
// The search breathes what the Hybrid Frontier flight breathes
// (hybrid_breathing.hpp): a gas is chosen where the diver stops, and a loop
// is flown at its setpoint on its diluent. So a row's stops are the stops the
// diver makes, on the gas the diver is on.
//
// Every run ends in bounded work: its budget is counted in holds tried (see
// kWorkUnitsPerMs), so the same request is answered the same on any machine
// under any load. A wall clock stays behind it as a last guard against a
// machine far slower than any the budget was set for; a run the guard stops
// is marked, and the planners tell the diver that the answer depended on the
// machine. A run stopped inside a stop's step ends as if it had stopped when
// that step began.
//
// The same work counts against the budget of the request the search is made
// for (request_budget.hpp), all runs together: a run stops once that is spent
// too, and the request is then refused.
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

using plan::FrontierConfig;
using plan::FrontierLabel;
using plan::FrontierSolverStats;

using LabelIndex = uint32_t;

// One node of a run: where the diver stands after an ascent, the tissues on
// arrival and how the ascent got there.
struct SearchLabel {
  std::optional<LabelIndex> parent;  // none for the root
  HybridTissueState state;
  double depth_m = 0;
  double cost = 0;           // accumulated from the root
  double buhlmann_ratio = 0;  // peak Bühlmann loading ratio on arrival
  double thalmann_ratio = 0;  // peak Thalmann loading ratio on arrival
  std::size_t gas_index = 0;  // open-circuit gas of the hold before and the ascent to this depth
  std::size_t diluent_index = 0;  // on a loop: the diluent of that hold and ascent
  double dwell_s = 0;         // the hold at the previous depth that led here
  double runtime_s = 0;       // on arrival
};

// The labels a run keeps, referred to by index. A deque: it grows without
// moving what it holds, so the arena never needs twice its size while it
// grows. Labels the dominance filter or the cap removes never enter it.
using LabelArena = std::deque<SearchLabel>;

// A run's most labels. Past it the run stops as on its budget.
inline constexpr std::size_t kMaxArenaLabels = 250000;

// The work budget of one run: `maxRuntimeMs` x kWorkUnitsPerMs units. A unit
// is one dwell candidate tried on one label; kPairTestsPerWorkUnit pair tests
// of the dominance filter count as one. A run stops before the step whose
// expansion, or whose filter, would take it past its budget. The rate is what
// one core of an ordinary desktop does in a millisecond, so that the setting
// still reads as about that many milliseconds of search.
inline constexpr uint64_t kWorkUnitsPerMs = 400;
inline constexpr uint64_t kPairTestsPerWorkUnit = 256;

// The wall clock stops a run only kClockGuardFactor times its budget after
// it began (and 1 s after for a budget of 0), on a machine far slower, or far
// busier, than the budget is set for.
inline constexpr uint64_t kClockGuardFactor = 4;
inline constexpr uint64_t kClockGuardMinMs = 1000;

uint64_t frontier_work_budget(uint64_t max_runtime_ms);
uint64_t frontier_clock_guard_ms(uint64_t max_runtime_ms);

// The result of one run. The run keeps only the path of its cheapest surfaced
// label (root first); empty when nothing surfaced.
struct LambdaRun {
  double lambda = 0;
  std::vector<SearchLabel> path;
  std::size_t surfaced_labels = 0;
  uint64_t runtime_ms = 0;
  uint64_t labels_created = 0;
  uint64_t labels_pruned = 0;
  uint64_t max_labels_at_depth = 0;
  uint64_t work = 0;          // work units spent
  bool timed_out = false;      // its budget, the arena cap or the clock stopped it
  bool clock_stopped = false;  // the wall clock did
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
  double start_runtime_s = 0;
  double start_depth_m = 0;          // where the ascent starts: the deepest depth of the dive
  std::vector<double> stop_depths;  // deepest first, ending at 0 m
  std::vector<plan::PlannerGas> gases;
  std::size_t start_gas = 0;  // the gas breathed at the start, an index of `gases`
  double gf_low = 0;          // fraction
  double between_stops_rate = 3;       // m/min
  double last_stop_to_surface_rate = 1;  // m/min
  double last_stop_depth_m = 3;
  // The plan's settings: the oxygen limit of the gas choice, the loop and
  // its setpoints, and the hybrid ceiling every hold must clear too.
  plan::PlanConfig config;
  plan::HybridPlanConfig hybrid;
  FrontierConfig frontier;
  double surface_bar = plan::kStandardSurfacePressureBar;
  double bar_per_metre = 0.1005181625;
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
// both loading ratios. The labels are taken in list order, and a label still
// in the list removes every label still in it that it covers without being
// covered back. Labels covering each other both stay; the result depends on
// the list's order, as covering within epsilon is not transitive. The
// comparisons run in parallel on the calling pool, with the same result as
// one after another. `out_of_time` is asked before every block of labels;
// when it answers true the filter stops and gives none, leaving `list` as it
// was. Otherwise it gives the number removed.
std::optional<std::size_t> dominance_filter(std::vector<LabelIndex>& list, const LabelArena& arena, double epsilon,
                                            const std::function<bool()>& out_of_time);

// The result of the whole search: the rows, fastest first, and the runs'
// statistics added up.
struct FrontierSearchResult {
  std::vector<FrontierLabel> rows;
  FrontierSolverStats stats;
  // The wall-clock guard stopped a run: the rows may differ on another
  // machine (then `stats.timeoutHit` is set too).
  bool clock_stopped = false;
};

// The inputs of a search from `start` at `start_depth_m`, breathing gas
// `start_gas` (an index of `gases`), `start_runtime_s` into the dive: the
// plan's settings, the frontier settings (their defaults when absent) and the
// stop depths.
FrontierSearchInputs frontier_search_inputs(const HybridTissueState& start,
                                            const std::vector<plan::PlannerGas>& gases, std::size_t start_gas,
                                            const plan::PlanConfig& config, double start_runtime_s,
                                            double start_depth_m, const std::optional<FrontierConfig>& frontier,
                                            double surface_bar, double bar_per_metre);

// The stop depths the search walks from `start_depth_m` under the plan's
// increment and last stop (a flight along a row passes the same depths).
std::vector<double> frontier_search_depths(const plan::PlanConfig& config,
                                           const std::vector<plan::PlannerGas>& gases, double start_depth_m);

// One run per lambda value of the settings, made into rows. No rows when no
// run surfaced.
FrontierSearchResult run_frontier_search(const FrontierSearchInputs& inputs, const FrontierExecution& execution = {});

// The same from the planners' arguments.
inline FrontierSearchResult run_frontier_search(const HybridTissueState& start,
                                                const std::vector<plan::PlannerGas>& gases, std::size_t start_gas,
                                                const plan::PlanConfig& config, double start_runtime_s,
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
