#include "deco/frontier_search.hpp"

#include <algorithm>
#include <cmath>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>

#include "deco/frontier_grid.hpp"
#include "plan/quantities.hpp"

namespace quorvane::deco {
namespace {

using planner::PlannerGas;

constexpr double kCeilingToleranceM = 0.1;   // a hold clears the next stop this far below it
constexpr double kLastStopToleranceM = 0.1;  // ascents from this close to the last stop go at the surface rate
constexpr double kMinAscentRateMPerMin = 0.1;
constexpr double kZeroLambda = 1e-9;          // below this only the shortest feasible hold is kept
constexpr double kMinStopS = 0.1;             // shorter holds are no stop
constexpr double kDuplicateRuntimeS = 0.5;    // rows closer than this in runtime are one
constexpr std::size_t kPairTestsPerClockReading = 4096;

// Finite values first in ascending order, then every non-finite one; equal
// values are equivalent, so a stable sort keeps their order.
bool finite_first_less(double a, double b) {
  const bool fa = std::isfinite(a);
  const bool fb = std::isfinite(b);
  if (fa != fb) return fa;
  return fa && a < b;
}

double alveolar(double ambient_bar) { return std::fmax(ambient_bar - planner::kWaterVapourPressureBar, 0.0); }

// Inspired inert pressures of gas `g` at alveolar pressure `alveolar_bar`.
InertPressures inspired_of(const PlannerGas& g, double alveolar_bar) {
  const double f_n2 = planner::nitrogen_fraction(g.o2Fraction, g.heFraction).value();
  auto pp = [](double v) {
    return planner::PartialPressureBar::make(v).expect(planner::invariant::kAlveolarInert).value();
  };
  return {pp(f_n2 * alveolar_bar), pp(g.heFraction * alveolar_bar)};
}

// One lambda run over the shared inputs, on Thalmann model TM.
template <class TM>
class LambdaSearch {
 public:
  LambdaSearch(const FrontierSearchInputs& in, const MonotonicClock& clock, double lambda)
      : in_(in),
        clock_(clock),
        lambda_(lambda),
        plan_surface_(planner::planner_surface_pressure_from_bar(in.surfaceBar)) {}

  LambdaRun run() {
    const std::chrono::nanoseconds started = clock_();
    const std::vector<double>& depths = in_.stopDepths;
    const std::size_t n = depths.size();
    std::vector<std::vector<LabelIndex>> lists(n);
    const std::vector<DwellSeconds> dwells = dwell_candidates(in_.frontier.dwellStepS, in_.frontier.maxDwellPerStopS);

    SearchLabel root;
    root.state = in_.start;
    root.depthM = n > 0 ? depths[0] : 0.0;
    set_ratios(root, ambient(root.depthM));
    root.gasIndex = in_.startGas;
    root.runtimeS = in_.startRuntimeS;
    arena_.push_back(root);
    if (n > 0) lists[0].push_back(0);
    run_.labelsCreated = 1;

    const std::function<bool()> out_of_time = [&] { return elapsed_ms(started) > in_.frontier.maxRuntimeMs; };
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (out_of_time()) {
        run_.timedOut = true;
        break;
      }
      if (lists[i].empty()) continue;
      if (!step(depths[i], depths[i + 1], lists[i], lists[i + 1], dwells, out_of_time)) {
        run_.timedOut = true;
        break;
      }
    }

    if (n > 0) keep_best_path(lists[n - 1]);
    run_.lambda = lambda_;
    run_.runtimeMs = elapsed_ms(started);
    return std::move(run_);
  }

 private:
  // One stop's step: every label of `here` held and moved to `next`, then
  // `next` thinned. False when the budget or the arena cap stopped it; the
  // run is then left as it was when the step began.
  bool step(double d, double d_next, const std::vector<LabelIndex>& here, std::vector<LabelIndex>& next,
            const std::vector<DwellSeconds>& dwells, const std::function<bool()>& out_of_time) {
    const std::size_t arena_mark = arena_.size();
    const uint64_t created_mark = run_.labelsCreated;
    const uint64_t pruned_mark = run_.labelsPruned;
    auto stop = [&] {
      arena_.resize(arena_mark);
      next.clear();
      run_.labelsCreated = created_mark;
      run_.labelsPruned = pruned_mark;
      return false;
    };

    for (LabelIndex li : here) {
      if (out_of_time()) return stop();
      if (!expand(li, d, d_next, next, dwells)) return stop();
    }
    if (next.size() >= 2) {
      const std::optional<std::size_t> removed =
          dominance_filter(next, arena_, in_.frontier.dominanceEpsilon, out_of_time);
      if (!removed) return stop();
      run_.labelsPruned += *removed;
      const uint64_t cap = in_.frontier.maxLabelsPerDepth;
      if (next.size() > cap) {
        sort_labels_by_cost(next, arena_);
        run_.labelsPruned += next.size() - cap;
        next.resize(static_cast<std::size_t>(cap));
      }
    }
    run_.maxLabelsAtDepth = std::max<uint64_t>(run_.maxLabelsAtDepth, next.size());
    return true;
  }

  // Every dwell candidate of label `li` at depth d; a hold whose ceilings clear
  // d_next gives a label there. False when the arena is full.
  bool expand(LabelIndex li, double d, double d_next, std::vector<LabelIndex>& next,
              const std::vector<DwellSeconds>& dwells) {
    // The deque keeps `from` in place while labels are appended.
    const SearchLabel& from = arena_[li];
    const double p = ambient(d);
    const double p_next = ambient(d_next);
    const TM model;

    const std::size_t hold_gas = gas_at(from.gasIndex, d);
    const InertPressures hold_inspired = inspired_of(in_.gases[hold_gas], alveolar(p));
    const std::size_t ascent_gas = gas_at(from.gasIndex, d_next);
    const InertPressures ascent_start = inspired_of(in_.gases[ascent_gas], alveolar(p));
    const InertPressures ascent_end = inspired_of(in_.gases[ascent_gas], alveolar(p_next));

    const bool surface_rate = d_next == 0.0 || (d <= in_.lastStopDepthM + kLastStopToleranceM && d_next < d);
    const double rate = surface_rate ? in_.lastStopToSurfaceRate : in_.betweenStopsRate;
    double ascent_min = std::fmax(d - d_next, 0.0) / std::fmax(rate, kMinAscentRateMPerMin);
    if (!std::isfinite(ascent_min)) ascent_min = 0.0;
    const double ascent_s = 60.0 * ascent_min;
    const FrontierConfig& fc = in_.frontier;

    for (const DwellSeconds dwell : dwells) {
      const double t = dwell.value();
      HybridTissueState s = from.state;
      if (t > 0.0) {
        double minutes = t / 60.0;
        if (std::isinf(minutes)) minutes = 0.0;
        hybrid_hold(model, s, minutes, hold_inspired, p);
      }
      const double ceiling = std::fmax(buhlmann_ceiling_depth(s, in_.gfLow, in_.surfaceBar, in_.barPerMetre),
                                       thalmann_ceiling_depth(model, s, in_.surfaceBar, in_.barPerMetre));
      if (ceiling > d_next + kCeilingToleranceM) continue;

      const double risk_b = buhlmann_loading(s, p_next).risk;
      const double risk_t = thalmann_loading(model, s, p_next, plan_surface_).risk;
      const double step_cost = lambda_ * (fc.buhlmannWeight * risk_b + fc.thalmannWeight * risk_t) * ascent_s + t +
                               ascent_s;

      hybrid_ramp(model, s, ascent_min, ascent_start, ascent_end, p, p_next);

      SearchLabel label;
      label.parent = li;
      label.state = s;
      label.depthM = d_next;
      label.cost = from.cost + step_cost;
      set_ratios(label, p_next);
      label.gasIndex = ascent_gas;
      label.dwellS = t;
      label.runtimeS = from.runtimeS + t + ascent_s;
      arena_.push_back(std::move(label));
      next.push_back(static_cast<LabelIndex>(arena_.size() - 1));
      ++run_.labelsCreated;
      if (arena_.size() >= kMaxArenaLabels) return false;

      if (lambda_ < kZeroLambda) break;
    }
    return true;
  }

  // The cheapest surfaced label (the first of equal costs) and its ancestors,
  // root first. The arena goes with the run's end.
  void keep_best_path(const std::vector<LabelIndex>& surfaced) {
    run_.surfacedLabels = surfaced.size();
    if (surfaced.empty()) return;
    LabelIndex best = surfaced.front();
    for (LabelIndex i : surfaced) {
      if (finite_first_less(arena_[i].cost, arena_[best].cost)) best = i;
    }
    for (std::optional<LabelIndex> at = best; at; at = arena_[*at].parent) run_.path.push_back(arena_[*at]);
    std::reverse(run_.path.begin(), run_.path.end());
    arena_.clear();
  }

  void set_ratios(SearchLabel& l, double ambient_bar) const {
    l.buhlmannRatio = buhlmann_loading(l.state, ambient_bar).ratio;
    l.thalmannRatio = thalmann_loading(TM{}, l.state, ambient_bar, plan_surface_).ratio;
  }

  double ambient(double depth_m) const {
    return planner::ambient_pressure_at_depth(in_.surfaceBar, depth_m, in_.barPerMetre).value();
  }

  std::size_t gas_at(std::size_t current, double depth_m) const {
    return frontier_gas_at_depth(in_.gases, current, depth_m, in_.surfaceBar, in_.barPerMetre, in_.maxPpo2Deco);
  }

  uint64_t elapsed_ms(std::chrono::nanoseconds started) const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - started).count();
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
  }

  const FrontierSearchInputs& in_;
  const MonotonicClock& clock_;
  double lambda_;
  double plan_surface_;  // PsPlan: the surface of the Thalmann M-value lines
  LabelArena arena_;
  LambdaRun run_;
};

template <class TM>
std::vector<LambdaRun> evaluate_runs(const TM&, const std::vector<double>& lambdas, const FrontierSearchInputs& in,
                                     const FrontierExecution& execution) {
  std::vector<LambdaRun> runs(lambdas.size());
  if (lambdas.empty()) return runs;
  const MonotonicClock clock = execution.clock ? execution.clock : steady_monotonic_clock();
  oneapi::tbb::task_arena& pool = execution.pool ? *execution.pool : frontier_pool();
  pool.execute([&] {
    // Grain 1 with the simple partitioner: the lambda range is halved down to
    // single runs, each one task writing its own slot.
    oneapi::tbb::parallel_for(
        oneapi::tbb::blocked_range<std::size_t>(0, lambdas.size(), 1),
        [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
          for (std::size_t i = r.begin(); i != r.end(); ++i) runs[i] = LambdaSearch<TM>(in, clock, lambdas[i]).run();
        },
        oneapi::tbb::simple_partitioner());
  });
  return runs;
}

// The row of one run's path, or none for a path that never left the surface.
template <class TM>
std::optional<FrontierLabel> frontier_row(const TM& model, const LambdaRun& run, const FrontierSearchInputs& in) {
  if (run.path.size() < 2) return std::nullopt;
  const double ps = in.surfaceBar;
  const double k = in.barPerMetre;
  const double p0 = planner::ambient_pressure_at_depth(ps, 0.0, k).value();
  const double plan_surface = planner::planner_surface_pressure_from_bar(ps);
  const SearchLabel& root = run.path.front();
  const SearchLabel& best = run.path.back();

  FrontierLabel row;
  row.label = planner::FrontierChoice::Balanced;
  row.lambda = run.lambda;
  row.totalRuntimeS = best.runtimeS - root.runtimeS;
  row.buhlmannRisk = buhlmann_loading(best.state, p0).risk;
  row.thalmannRisk = thalmann_loading(model, best.state, p0, plan_surface).risk;
  row.hybridRisk = in.frontier.buhlmannWeight * row.buhlmannRisk + in.frontier.thalmannWeight * row.thalmannRisk;
  row.totalPlRisk = best.cost;
  for (std::size_t j = 0; j + 1 < run.path.size(); ++j) {
    const SearchLabel& o = run.path[j];
    const SearchLabel& nx = run.path[j + 1];
    if (nx.dwellS < kMinStopS) continue;
    planner::FrontierStop stop;
    stop.depthM = o.depthM;
    stop.durationS = nx.dwellS;
    stop.gasLabel = o.gasIndex < in.gases.size()
                        ? planner::gas_label(in.gases[o.gasIndex].o2Fraction, in.gases[o.gasIndex].heFraction)
                        : std::string("unknown");
    stop.buhlmannCeilingBeforeM = buhlmann_ceiling_depth(o.state, in.gfLow, ps, k);
    stop.buhlmannCeilingAfterM = buhlmann_ceiling_depth(nx.state, in.gfLow, ps, k);
    stop.thalmannCeilingBeforeM = thalmann_ceiling_depth(model, o.state, ps, k);
    stop.thalmannCeilingAfterM = thalmann_ceiling_depth(model, nx.state, ps, k);
    stop.controllingModel = controlling_model(stop.buhlmannCeilingBeforeM, stop.thalmannCeilingBeforeM);
    row.totalDecoS += stop.durationS;
    row.buhlmannCeilingMaxM = std::max(row.buhlmannCeilingMaxM, stop.buhlmannCeilingBeforeM);
    row.thalmannCeilingMaxM = std::max(row.thalmannCeilingMaxM, stop.thalmannCeilingBeforeM);
    row.maxModelDisagreementM =
        std::max(row.maxModelDisagreementM, std::fabs(stop.buhlmannCeilingBeforeM - stop.thalmannCeilingBeforeM));
    row.stops.push_back(std::move(stop));
  }
  return row;
}

}  // namespace

MonotonicClock steady_monotonic_clock() {
  return [] { return std::chrono::steady_clock::now().time_since_epoch(); };
}

oneapi::tbb::task_arena& frontier_pool() {
  static oneapi::tbb::task_arena pool(oneapi::tbb::info::default_concurrency());
  return pool;
}

std::vector<LambdaRun> evaluate_lambda_runs(const std::vector<double>& lambdas, const FrontierSearchInputs& inputs,
                                            const FrontierExecution& execution) {
  return visit_thalmann_model(inputs.start.thalmann.variant, [&](const auto& model) {
    return evaluate_runs(model, lambdas, inputs, execution);
  });
}

void sort_labels_by_cost(std::vector<LabelIndex>& indices, const LabelArena& arena) {
  std::stable_sort(indices.begin(), indices.end(),
                   [&](LabelIndex a, LabelIndex b) { return finite_first_less(arena[a].cost, arena[b].cost); });
}

std::optional<std::size_t> dominance_filter(std::vector<LabelIndex>& list, const LabelArena& arena, double epsilon,
                                            const std::function<bool()>& out_of_time) {
  auto covers = [&](const SearchLabel& a, const SearchLabel& b) {
    return a.cost <= b.cost + epsilon && a.buhlmannRatio <= b.buhlmannRatio + epsilon &&
           a.thalmannRatio <= b.thalmannRatio + epsilon;
  };
  std::vector<char> kept(list.size(), 1);
  std::size_t removed = 0;
  std::size_t tests = 0;
  for (std::size_t a = 0; a < list.size(); ++a) {
    if (!kept[a]) continue;
    const SearchLabel& la = arena[list[a]];
    for (std::size_t b = 0; b < list.size(); ++b) {
      if (b == a || !kept[b]) continue;
      if (++tests % kPairTestsPerClockReading == 0 && out_of_time()) return std::nullopt;
      const SearchLabel& lb = arena[list[b]];
      if (covers(la, lb) && !covers(lb, la)) {
        kept[b] = 0;
        ++removed;
      }
    }
  }
  std::size_t w = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (kept[i]) list[w++] = list[i];
  }
  list.resize(w);
  return removed;
}

std::vector<FrontierLabel> choose_frontier_rows(std::vector<FrontierLabel> rows) {
  std::vector<FrontierLabel> unique;
  for (FrontierLabel& row : rows) {
    const bool duplicate = std::any_of(unique.begin(), unique.end(), [&](const FrontierLabel& kept) {
      return std::fabs(kept.totalRuntimeS - row.totalRuntimeS) < kDuplicateRuntimeS;
    });
    if (!duplicate) unique.push_back(std::move(row));
  }
  std::stable_sort(unique.begin(), unique.end(), [](const FrontierLabel& a, const FrontierLabel& b) {
    return finite_first_less(a.totalRuntimeS, b.totalRuntimeS);
  });
  for (FrontierLabel& row : unique) row.label = planner::FrontierChoice::Balanced;
  if (unique.size() >= 2) {
    unique.front().label = planner::FrontierChoice::Fast;
    unique.back().label = planner::FrontierChoice::Conservative;
  }
  if (unique.size() >= 3) {
    std::size_t robust = 1;
    for (std::size_t i = 2; i + 1 < unique.size(); ++i) {
      if (finite_first_less(unique[i].maxModelDisagreementM, unique[robust].maxModelDisagreementM)) robust = i;
    }
    unique[robust].label = planner::FrontierChoice::Robust;
  }
  return unique;
}

FrontierSearchInputs frontier_search_inputs(const HybridTissueState& start,
                                            const std::vector<planner::PlannerGas>& gases, std::size_t start_gas,
                                            const planner::PlanConfig& config, double start_runtime_s,
                                            double start_depth_m, const std::optional<FrontierConfig>& frontier,
                                            double surface_bar, double bar_per_metre) {
  FrontierSearchInputs in;
  in.start = start;
  in.startRuntimeS = start_runtime_s;
  in.gases = gases;
  in.startGas = start_gas;
  in.gfLow = config.gfLow;
  in.betweenStopsRate = config.ascentRates.betweenStops;
  in.lastStopToSurfaceRate = config.ascentRates.lastStopToSurface;
  in.lastStopDepthM = config.lastStopDepthM;
  in.maxPpo2Deco = config.maxPpo2Deco;
  in.frontier = frontier.value_or(FrontierConfig{});
  in.surfaceBar = surface_bar;
  in.barPerMetre = bar_per_metre;
  const double last_stop =
      std::isfinite(config.lastStopDepthM) && config.lastStopDepthM > 0.0 ? config.lastStopDepthM : 0.0;
  const double increment =
      std::isfinite(config.stopIncrementM) && config.stopIncrementM > 0.0 ? config.stopIncrementM : 3.0;
  in.stopDepths = frontier_stop_depths(start_depth_m, gas_switch_depths(gases), last_stop, increment);
  return in;
}

FrontierSearchResult run_frontier_search(const FrontierSearchInputs& in, const FrontierExecution& execution) {
  if (execution.searches) ++*execution.searches;
  return visit_thalmann_model(in.start.thalmann.variant, [&](const auto& model) {
    const std::vector<LambdaRun> runs = evaluate_runs(model, in.frontier.lambdaValues, in, execution);
    FrontierSearchResult result;
    std::vector<FrontierLabel> rows;
    for (const LambdaRun& run : runs) {
      result.stats.runtimeMs += run.runtimeMs;
      result.stats.labelsCreated += run.labelsCreated;
      result.stats.labelsPruned += run.labelsPruned;
      result.stats.maxLabelsAtDepth = std::max(result.stats.maxLabelsAtDepth, run.maxLabelsAtDepth);
      result.stats.timeoutHit = result.stats.timeoutHit || run.timedOut;
      if (std::optional<FrontierLabel> row = frontier_row(model, run, in)) rows.push_back(std::move(*row));
    }
    result.stats.frontierRuns = runs.size();
    result.rows = choose_frontier_rows(std::move(rows));
    return result;
  });
}

}  // namespace quorvane::deco
