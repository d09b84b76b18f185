// The frontier search: the dominance filter and the cap, the runs' budgets,
// the rows and their choices, and results that do not depend on the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include "deco/frontier_fixture.hpp"
#include "deco/frontier_search.hpp"
#include "json/write.hpp"
#include "plan/result_json.hpp"

namespace quorvane::deco {
namespace {

using plan::FrontierChoice;

// ---------------------------------------------------------------------------
// Dominance filter and cap

SearchLabel label(double cost, double b_ratio, double t_ratio) {
  SearchLabel l;
  l.cost = cost;
  l.buhlmann_ratio = b_ratio;
  l.thalmann_ratio = t_ratio;
  return l;
}

const std::function<bool()> kNeverLate = [] { return false; };

TEST(DominanceFilter, RemovesACoveredLabelKeepsMutuallyCoveringOnes) {
  LabelArena arena{label(100, 0.9, 0.8), label(100.00005, 0.95, 0.8), label(100.00002, 0.9, 0.80003)};
  std::vector<LabelIndex> list{0, 1, 2};
  // B (index 1) is covered by A and does not cover it back; A and C cover
  // each other within 0.0001 and both stay.
  EXPECT_EQ(dominance_filter(list, arena, 0.0001, kNeverLate), 1u);
  EXPECT_EQ(list, (std::vector<LabelIndex>{0, 2}));
}

TEST(DominanceFilter, StopsUntouchedWhenTheBudgetRunsOut) {
  LabelArena arena;
  std::vector<LabelIndex> list;
  for (LabelIndex i = 0; i < 600; ++i) {
    arena.push_back(label(i, 1.0 - i * 0.001, 0.5));  // none covers another
    list.push_back(i);
  }
  const std::vector<LabelIndex> before = list;
  int readings = 0;
  EXPECT_FALSE(dominance_filter(list, arena, 0.0, [&] { return ++readings > 2; }));
  EXPECT_EQ(readings, 3);
  EXPECT_EQ(list, before);
}

// The filter as the rule reads, one label after another: a label still in
// the list removes every label still in it that it covers without being
// covered back.
std::vector<LabelIndex> filtered_one_by_one(std::vector<LabelIndex> list, const LabelArena& arena, double eps) {
  auto covers = [&](const SearchLabel& a, const SearchLabel& b) {
    return a.cost <= b.cost + eps && a.buhlmann_ratio <= b.buhlmann_ratio + eps &&
           a.thalmann_ratio <= b.thalmann_ratio + eps;
  };
  std::vector<char> kept(list.size(), 1);
  for (std::size_t a = 0; a < list.size(); ++a) {
    if (!kept[a]) continue;
    for (std::size_t b = 0; b < list.size(); ++b) {
      if (b != a && kept[b] && covers(arena[list[a]], arena[list[b]]) && !covers(arena[list[b]], arena[list[a]])) {
        kept[b] = 0;
      }
    }
  }
  std::vector<LabelIndex> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (kept[i]) out.push_back(list[i]);
  }
  return out;
}

// Lists of up to a few blocks whose values lie on a coarse grid, so that
// labels cover each other within epsilon, one way or both, in every pattern.
TEST(DominanceFilter, KeepsWhatOneLabelAfterAnotherKeepsOnEveryPool) {
  const oneapi::tbb::global_control threads(oneapi::tbb::global_control::max_allowed_parallelism, 8);
  uint64_t seed = 12345;
  auto next = [&](int levels) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>((seed >> 33) % static_cast<uint64_t>(levels));
  };
  for (std::size_t n : {2, 3, 40, 255, 256, 257, 700}) {
    for (double eps : {0.0, 0.5}) {
      LabelArena arena;
      std::vector<LabelIndex> list;
      for (std::size_t i = 0; i < n; ++i) {
        arena.push_back(label(next(40), next(12) * 0.5, next(12) * 0.5));
        list.push_back(static_cast<LabelIndex>(n - 1 - i));  // not in arena order
      }
      const std::vector<LabelIndex> expected = filtered_one_by_one(list, arena, eps);
      for (int size : {1, 2, 8}) {
        oneapi::tbb::task_arena pool(size);
        std::vector<LabelIndex> got = list;
        std::optional<std::size_t> removed;
        pool.execute([&] { removed = dominance_filter(got, arena, eps, kNeverLate); });
        EXPECT_EQ(got, expected) << n << " labels, epsilon " << eps << ", pool of " << size;
        EXPECT_EQ(removed, n - expected.size());
      }
    }
  }
}

TEST(SortLabelsByCost, AscendingStableAndNonFiniteLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  LabelArena arena{label(5, 0, 0), label(nan, 0, 0), label(2, 0, 0), label(5, 0, 0),
                   label(std::numeric_limits<double>::infinity(), 0, 0), label(2, 0, 0)};
  std::vector<LabelIndex> list{0, 1, 2, 3, 4, 5};
  sort_labels_by_cost(list, arena);
  EXPECT_EQ(list, (std::vector<LabelIndex>{2, 5, 0, 3, 1, 4}));
}

// ---------------------------------------------------------------------------
// Rows and their choices

plan::FrontierLabel row(double lambda, double runtime_s, double disagreement_m = 0) {
  plan::FrontierLabel r;
  r.lambda = lambda;
  r.totalRuntimeS = runtime_s;
  r.maxModelDisagreementM = disagreement_m;
  return r;
}

std::vector<FrontierChoice> choices(const std::vector<plan::FrontierLabel>& rows) {
  std::vector<FrontierChoice> out;
  for (const auto& r : rows) out.push_back(r.label);
  return out;
}

TEST(FrontierRows, DuplicateRuntimesKeepTheFirstLambda) {
  const auto one = choose_frontier_rows({row(0, 1000.0), row(1, 1000.4)});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].lambda, 0);
  EXPECT_EQ(one[0].label, FrontierChoice::Balanced);

  const auto two = choose_frontier_rows({row(0, 1000.6), row(1, 1000.0)});
  EXPECT_EQ(choices(two), (std::vector{FrontierChoice::Fast, FrontierChoice::Conservative}));
  EXPECT_EQ(two[0].lambda, 1);
}

TEST(FrontierRows, RobustIsTheInteriorRowThatDisagreesLeast) {
  const auto three = choose_frontier_rows({row(0, 100, 0.3), row(1, 200, 0.1), row(2, 300, 0.5)});
  EXPECT_EQ(choices(three), (std::vector{FrontierChoice::Fast, FrontierChoice::Robust, FrontierChoice::Conservative}));
  // Collected out of runtime order, ordered by runtime; interior tie: the first is Robust.
  const auto four = choose_frontier_rows({row(0, 400, 0.0), row(1, 200, 0.2), row(2, 100, 0.9), row(3, 300, 0.2)});
  EXPECT_EQ(choices(four), (std::vector{FrontierChoice::Fast, FrontierChoice::Robust, FrontierChoice::Balanced,
                                        FrontierChoice::Conservative}));
  EXPECT_EQ(four[1].lambda, 1);
}

// ---------------------------------------------------------------------------
// Searches from the fixtures' bottom states

// Virtual time: never moves, or moves one millisecond per reading.
MonotonicClock frozen_clock() {
  return [] { return std::chrono::nanoseconds(0); };
}
MonotonicClock ticking_clock() {
  auto ticks = std::make_shared<std::atomic<int64_t>>(0);
  return [ticks] { return std::chrono::nanoseconds(std::chrono::milliseconds(ticks->fetch_add(1))); };
}

struct Search {
  test::FrontierStart start = test::fixture_bottom_state("plan_trimix_two_deco.json", 0);
  FrontierConfig config;

  FrontierSearchInputs inputs() const {
    return frontier_search_inputs(start.state, start.context.gases, start.gas, start.context.config(),
                                  start.runtimeS, start.depthM, config, start.context.site.surface_bar,
                                  start.context.site.bar_per_metre);
  }
  FrontierSearchResult run(const FrontierExecution& execution) const {
    return run_frontier_search(inputs(), execution);
  }
  std::vector<LambdaRun> runs(const FrontierExecution& execution) const {
    return evaluate_lambda_runs(config.lambdaValues, inputs(), execution);
  }
};

// The rows and statistics as the result document writes them, with the
// machine-dependent runtime left out.
std::string written(FrontierSearchResult r) {
  plan::HybridOutput out;
  out.frontier = std::move(r.rows);
  out.solverStats = r.stats;
  out.solverStats.runtimeMs = 0;
  return json::write(plan::hybrid_output_to_json(out), json::KeyOrder::Sorted);
}

TEST(FrontierSearch, SameRowsAndStatisticsOnEveryPoolSize) {
  const Search search;
  const oneapi::tbb::global_control threads(oneapi::tbb::global_control::max_allowed_parallelism, 8);
  std::string first;
  for (int size : {1, 2, 8}) {
    oneapi::tbb::task_arena pool(size);
    const FrontierSearchResult result = search.run({frozen_clock(), &pool});
    EXPECT_FALSE(result.stats.timeoutHit);
    EXPECT_EQ(result.stats.frontierRuns, 7u);
    EXPECT_FALSE(result.rows.empty());
    const std::string text = written(result);
    if (first.empty()) first = text;
    EXPECT_EQ(text, first) << "pool of " << size;
  }
}

TEST(FrontierSearch, RowsAreSchedulesFromTheStartToTheSurface) {
  const Search search;
  const FrontierSearchResult result = search.run({frozen_clock(), nullptr});
  ASSERT_FALSE(result.rows.empty());
  for (const plan::FrontierLabel& r : result.rows) {
    double deco = 0;
    double previous = search.start.depthM + 1;
    for (const plan::FrontierStop& s : r.stops) {
      EXPECT_LT(s.depthM, previous);
      EXPECT_GE(s.durationS, 0.1);
      deco += s.durationS;
      previous = s.depthM;
    }
    EXPECT_EQ(r.totalDecoS, deco);
    // Every second of the ascent is a hold or a climb at 3 m/min (1 m/min
    // from the last stop): 57 m at 3 and 3 m at 1 take 22 minutes.
    EXPECT_NEAR(r.totalRuntimeS - r.totalDecoS, 22 * 60.0, 1e-6);
    EXPECT_NEAR(r.hybridRisk, 0.5 * r.buhlmannRisk + 0.5 * r.thalmannRisk, 1e-12);
  }
  // A 60 m trimix dive of 25 minutes needs stops, the first on the bottom gas.
  EXPECT_GT(result.rows.front().totalDecoS, 0);
  EXPECT_EQ(result.rows.front().stops.front().gasLabel, "18/45");
  for (std::size_t i = 1; i < result.rows.size(); ++i) {
    EXPECT_GE(result.rows[i].totalRuntimeS, result.rows[i - 1].totalRuntimeS + 0.5);
  }
}

TEST(FrontierSearch, RunsComeBackInLambdaOrderWhenTheFirstIsSlowest) {
  Search search;
  // Only the shortest hold counts at lambda 0: that run ends first.
  search.config.lambdaValues = {6, 0, 0.3, 0};
  const oneapi::tbb::global_control threads(oneapi::tbb::global_control::max_allowed_parallelism, 8);
  oneapi::tbb::task_arena pool(8);
  const std::vector<LambdaRun> runs = search.runs({frozen_clock(), &pool});
  ASSERT_EQ(runs.size(), 4u);
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].lambda, search.config.lambdaValues[i]);
  EXPECT_GT(runs[0].labels_created, runs[1].labels_created);
  EXPECT_EQ(runs[1].labels_created, runs[3].labels_created);
}

TEST(FrontierSearch, AnExceptionInARunReachesTheCallerAndThePoolCarriesOn) {
  const Search search;
  auto readings = std::make_shared<std::atomic<int>>(0);
  const MonotonicClock failing = [readings] {
    if (readings->fetch_add(1) == 40) throw std::runtime_error("clock failed");
    return std::chrono::nanoseconds(0);
  };
  oneapi::tbb::task_arena pool(2);
  EXPECT_THROW(search.run({failing, &pool}), std::runtime_error);
  EXPECT_FALSE(search.run({frozen_clock(), &pool}).rows.empty());
}

TEST(FrontierSearch, NoLambdaValuesNoRunsNoRows) {
  Search search;
  search.config.lambdaValues = {};
  const FrontierSearchResult result = search.run({frozen_clock(), nullptr});
  EXPECT_TRUE(result.rows.empty());
  EXPECT_EQ(result.stats, plan::FrontierSolverStats{});
}

TEST(FrontierSearch, ZeroBudgetStopsEveryRunAtItsFirstStep) {
  Search search;
  search.config.maxRuntimeMs = 0;
  const FrontierSearchResult result = search.run({ticking_clock(), nullptr});
  EXPECT_TRUE(result.rows.empty());
  EXPECT_TRUE(result.stats.timeoutHit);
  EXPECT_EQ(result.stats.labelsCreated, 7u);  // the roots alone
  for (const LambdaRun& run : search.runs({ticking_clock(), nullptr})) {
    EXPECT_TRUE(run.timed_out);
    EXPECT_EQ(run.labels_created, 1u);
    EXPECT_TRUE(run.path.empty());
  }
}

TEST(FrontierSearch, StartAtTheSurfaceGivesNoRow) {
  Search search;
  search.start.depthM = 0;
  const FrontierSearchResult result = search.run({frozen_clock(), nullptr});
  EXPECT_TRUE(result.rows.empty());
  EXPECT_EQ(result.stats.frontierRuns, 7u);
  EXPECT_EQ(result.stats.labelsCreated, 7u);
  EXPECT_EQ(result.stats.maxLabelsAtDepth, 0u);
  EXPECT_FALSE(result.stats.timeoutHit);
}

TEST(FrontierSearch, CapOfOneKeepsOneLabelPerDepth) {
  Search search;
  search.config.maxLabelsPerDepth = 1;
  const std::vector<LambdaRun> runs = search.runs({frozen_clock(), nullptr});
  for (const LambdaRun& run : runs) {
    EXPECT_EQ(run.max_labels_at_depth, 1u) << run.lambda;
    EXPECT_EQ(run.surfaced_labels, 1u) << run.lambda;
  }
}

TEST(FrontierSearch, CapOfZeroEmptiesCrowdedDepthsWhileALambdaZeroChainSurfaces) {
  Search search;
  search.config.maxLabelsPerDepth = 0;
  search.config.lambdaValues = {0, 1};
  const std::vector<LambdaRun> runs = search.runs({frozen_clock(), nullptr});
  EXPECT_FALSE(runs[0].path.empty());
  EXPECT_EQ(runs[0].labels_pruned, 0u);
  EXPECT_TRUE(runs[1].path.empty());
  EXPECT_GT(runs[1].labels_pruned, 0u);
  const FrontierSearchResult result = search.run({frozen_clock(), nullptr});
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].lambda, 0);
}

// Virtual time shared by every run: each reading is `step` later, so that
// runs on more threads see time go faster, as on a busy machine.
MonotonicClock shared_ticking_clock(std::chrono::nanoseconds step) {
  auto ticks = std::make_shared<std::atomic<int64_t>>(0);
  return [ticks, step] { return std::chrono::nanoseconds(step * ticks->fetch_add(1)); };
}

// The budget is counted in work: whatever the pool and however fast the clock
// runs (short of the guard), the same request gets the same rows and
// statistics, also when the budget cuts some runs short.
TEST(FrontierSearch, SameAnswerOnEveryPoolHoweverTheClockRuns) {
  const oneapi::tbb::global_control threads(oneapi::tbb::global_control::max_allowed_parallelism, 8);
  const std::pair<const char*, std::size_t> fixtures[] = {{"plan_trimix_two_deco.json", 0},
                                                          {"plan_ccr_bailout.json", 0}};
  for (const auto& [fixture, gas] : fixtures) {
    for (uint64_t budget_ms : {uint64_t{3000}, uint64_t{40}}) {
      SCOPED_TRACE(testing::Message() << fixture << ", " << budget_ms << " ms");
      Search search;
      search.start = test::fixture_bottom_state(fixture, gas);
      search.config.maxRuntimeMs = budget_ms;
      oneapi::tbb::task_arena one(1);
      const FrontierSearchResult reference = search.run({frozen_clock(), &one});
      EXPECT_FALSE(reference.rows.empty());
      EXPECT_FALSE(reference.clock_stopped);
      EXPECT_EQ(reference.stats.timeoutHit, budget_ms < 3000);
      const std::string expected = written(reference);
      for (int size : {1, 2, 8}) {
        oneapi::tbb::task_arena pool(size);
        EXPECT_EQ(written(search.run({shared_ticking_clock(std::chrono::microseconds(100)), &pool})), expected)
            << "pool of " << size;
      }
    }
  }
}

// Only a clock far past the budget stops a run: then every run stops at its
// next step, and the result says so.
TEST(FrontierSearch, TheClockGuardStopsRunsFarPastTheirBudget) {
  const Search search;
  const FrontierSearchResult result = search.run({shared_ticking_clock(std::chrono::hours(1)), nullptr});
  EXPECT_TRUE(result.clock_stopped);
  EXPECT_TRUE(result.stats.timeoutHit);
  EXPECT_TRUE(result.rows.empty());
  EXPECT_EQ(frontier_clock_guard_ms(3000), 12000u);
  EXPECT_EQ(frontier_clock_guard_ms(0), 1000u);
  EXPECT_EQ(frontier_work_budget(3000), 3000 * kWorkUnitsPerMs);
}

// Settings a hostile request could carry (the plan driver refuses worse):
// every run still ends within its work budget, the same on every pool, with
// a clock that never moves.
TEST(FrontierSearch, HostileSettingsEndOnTheWorkBudget) {
  Search search;
  search.start = test::fixture_bottom_state("plan_ccr_bailout.json", 2);
  search.config.maxLabelsPerDepth = 1000;
  search.config.dominanceEpsilon = 0;
  search.config.dwellStepS = 1;
  search.config.maxDwellPerStopS = 86400;
  search.config.maxRuntimeMs = 200;
  const oneapi::tbb::global_control threads(oneapi::tbb::global_control::max_allowed_parallelism, 8);
  std::string first;
  for (int size : {1, 8}) {
    oneapi::tbb::task_arena pool(size);
    const std::vector<LambdaRun> runs = search.runs({frozen_clock(), &pool});
    std::string summary;
    for (const LambdaRun& run : runs) {
      // Lambda 0 follows a single chain of shortest holds and ends well within
      // its budget; every other run explodes and is stopped.
      EXPECT_EQ(run.timed_out, run.lambda > 0) << run.lambda;
      EXPECT_FALSE(run.clock_stopped) << run.lambda;
      EXPECT_EQ(run.path.empty(), run.lambda > 0) << run.lambda;
      EXPECT_LE(run.work, frontier_work_budget(200)) << run.lambda;
      summary += std::to_string(run.labels_created) + "/" + std::to_string(run.labels_pruned) + "/" +
                 std::to_string(run.work) + " ";
    }
    if (first.empty()) first = summary;
    EXPECT_EQ(summary, first) << "pool of " << size;
  }
}

}  // namespace
}  // namespace quorvane::deco
