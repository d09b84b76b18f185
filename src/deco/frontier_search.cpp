#include "deco/frontier_search.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include "core/saturating.hpp"
#include "deco/frontier_grid.hpp"
#include "deco/hybrid_breathing.hpp"
#include "deco/request_budget.hpp"
#include "deco/worker_scratch.hpp"
#include "plan/quantities.hpp"

namespace quorvane::deco {
namespace {

using plan::PlannerGas;

constexpr double kCeilingToleranceM = 0.1;   // a hold clears the next stop this far below it
constexpr double kLastStopToleranceM = 0.1;  // ascents from this close to the last stop go at the surface rate
constexpr double kMinAscentRateMPerMin = 0.1;
constexpr double kZeroLambda = 1e-9;          // below this only the shortest feasible hold is kept
constexpr double kMinStopS = 0.1;             // shorter holds are no stop
constexpr double kDuplicateRuntimeS = 0.5;    // rows closer than this in runtime are one
// Labels one task of the parallel expansion takes; a label tries every dwell
// candidate, some microseconds of work.
constexpr std::size_t kExpandGrain = 2;

// Finite values first in ascending order, then every non-finite one; equal
// values are equivalent, so a stable sort keeps their order.
bool finite_first_less(double a, double b) {
  const bool fa = std::isfinite(a);
  const bool fb = std::isfinite(b);
  if (fa != fb) return fa;
  return fa && a < b;
}

// Runs the parallel loop of one step of a run so that a thread waiting for
// it only takes work of that loop: were it to take another whole run while it
// waits, the step (and the run behind it) would wait for that run to end.
template <class Body>
void in_isolation(Body&& body) {
  oneapi::tbb::this_task_arena::isolate(std::forward<Body>(body));
}

// What the dominance filter compares, side by side in memory.
struct DominanceKey {
  double cost;
  double buhlmann;
  double thalmann;
};

bool covers(const DominanceKey& a, const DominanceKey& b, double eps) {
  return a.cost <= b.cost + eps && a.buhlmann <= b.buhlmann + eps && a.thalmann <= b.thalmann + eps;
}

// A removes B: A covers B and B does not cover A.
bool removes(const DominanceKey& a, const DominanceKey& b, double eps) {
  return covers(a, b, eps) && !covers(b, a, eps);
}

// Which labels stay, with the result of the one-after-another rule: taken in
// order, a label still kept removes every kept label it removes. A label is
// still kept at its turn exactly when no earlier label that acted removes it,
// and kept at the end when no label that acted removes it. So the labels that
// act are found block by block (each block against the actors before it in
// parallel, then within itself in order), and the survivors in one parallel
// pass against them.
constexpr std::size_t kDominanceBlock = 256;
constexpr std::size_t kDominanceGrain = 16;

std::optional<std::vector<char>> kept_by_dominance(const std::vector<DominanceKey>& keys, double eps,
                                                   const std::function<bool()>& out_of_time) {
  const std::size_t n = keys.size();
  std::vector<std::size_t> actors;
  std::vector<char> removed_before(n, 0);
  auto removed_by_actors = [&](std::size_t b, std::size_t actor_count) {
    for (std::size_t i = 0; i < actor_count; ++i) {
      const std::size_t a = actors[i];
      if (a != b && removes(keys[a], keys[b], eps)) return true;
    }
    return false;
  };
  for (std::size_t begin = 0; begin < n; begin += kDominanceBlock) {
    if (out_of_time()) return std::nullopt;
    const std::size_t end = std::min(n, begin + kDominanceBlock);
    const std::size_t earlier = actors.size();
    in_isolation([&] {
      oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(begin, end, kDominanceGrain),
                                [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
                                  for (std::size_t b = r.begin(); b != r.end(); ++b) {
                                    removed_before[b] = removed_by_actors(b, earlier) ? 1 : 0;
                                  }
                                });
    });
    for (std::size_t b = begin; b < end; ++b) {
      if (removed_before[b]) continue;
      bool removed = false;
      for (std::size_t i = earlier; i < actors.size() && !removed; ++i) removed = removes(keys[actors[i]], keys[b], eps);
      if (!removed) actors.push_back(b);
    }
  }
  if (out_of_time()) return std::nullopt;
  std::vector<char> kept(n, 0);
  in_isolation([&] {
    oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, n, kDominanceGrain),
                              [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
                                for (std::size_t b = r.begin(); b != r.end(); ++b) {
                                  kept[b] = removed_by_actors(b, actors.size()) ? 0 : 1;
                                }
                              });
  });
  return kept;
}

template <class Labels>
std::optional<std::size_t> filter_dominated(std::vector<LabelIndex>& list, const Labels& labels, double epsilon,
                                            const std::function<bool()>& out_of_time) {
  std::vector<DominanceKey> keys;
  keys.reserve(list.size());
  for (LabelIndex i : list) {
    const SearchLabel& l = labels[i];
    keys.push_back({l.cost, l.buhlmann_ratio, l.thalmann_ratio});
  }
  const std::optional<std::vector<char>> kept = kept_by_dominance(keys, epsilon, out_of_time);
  if (!kept) return std::nullopt;
  std::size_t w = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if ((*kept)[i]) list[w++] = list[i];
  }
  const std::size_t removed = list.size() - w;
  list.resize(w);
  return removed;
}

template <class Labels>
void sort_by_cost(std::vector<LabelIndex>& indices, const Labels& labels) {
  std::stable_sort(indices.begin(), indices.end(),
                   [&](LabelIndex a, LabelIndex b) { return finite_first_less(labels[a].cost, labels[b].cost); });
}

// The deepest ceiling a hold must clear: the search's own (both models, the
// Bühlmann one at GF low) and the plan's hybrid ceiling, which the flown rows
// show, whichever is deeper.
template <class TM>
double hold_ceiling(const TM& model, const HybridTissueState& s, const FrontierSearchInputs& in, double hybrid_gf) {
  const double b = buhlmann_ceiling_depth(s, in.gf_low, in.surface_bar, in.bar_per_metre);
  const double t = thalmann_ceiling_depth(model, s, in.surface_bar, in.bar_per_metre);
  const double b_hybrid = hybrid_gf == in.gf_low ? b : buhlmann_ceiling_depth(s, hybrid_gf, in.surface_bar, in.bar_per_metre);
  return std::fmax(std::fmax(b, t), hybrid_ceiling_of(in.hybrid, b_hybrid, t));
}

// One lambda run over the shared inputs, on Thalmann model TM.
template <class TM>
class LambdaSearch {
 public:
  LambdaSearch(const FrontierSearchInputs& in, const MonotonicClock& clock, double lambda,
               std::span<WorkerScratch> scratch, RequestBudget* request)
      : in_(in),
        clock_(clock),
        request_(request),
        lambda_(lambda),
        workers_(scratch),
        plan_surface_(plan::planner_surface_pressure_from_bar(in.surface_bar)),
        breathing_(in.config, in.gases, in.surface_bar, in.bar_per_metre, in.start_depth_m),
        hybrid_gf_(hybrid_buhlmann_gf(in.hybrid, in.gf_low)),
        budget_(frontier_work_budget(in.frontier.maxRuntimeMs)),
        guard_ms_(frontier_clock_guard_ms(in.frontier.maxRuntimeMs)) {}

  LambdaRun run() {
    const std::chrono::nanoseconds started = clock_();
    const std::vector<double>& depths = in_.stop_depths;
    const std::size_t n = in_.gases.empty() || in_.start_gas >= in_.gases.size() ? 0 : depths.size();
    std::vector<std::vector<LabelIndex>> lists(n);
    dwells_ = dwell_candidates(in_.frontier.dwellStepS, in_.frontier.maxDwellPerStopS);

    SearchLabel root;
    root.state = in_.start;
    root.depth_m = n > 0 ? depths[0] : 0.0;
    set_ratios(root, ambient(root.depth_m));
    root.gas_index = in_.start_gas;
    if (n > 0 && breathing_.loop()) root.diluent_index = breathing_.diluent_at(root.depth_m);
    root.runtime_s = in_.start_runtime_s;
    arena_.push_back(root);
    if (n > 0) lists[0].push_back(0);
    run_.labels_created = 1;

    const std::function<bool()> out_of_time = [&] {
      if (elapsed_ms(started) <= guard_ms_) return false;
      run_.clock_stopped = true;
      return true;
    };
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (lists[i].empty()) continue;
      if (!step(depths[i], depths[i + 1], lists[i], lists[i + 1], out_of_time)) {
        run_.timed_out = true;
        break;
      }
    }

    if (n > 0) keep_best_path(lists[n - 1]);
    run_.lambda = lambda_;
    run_.runtime_ms = elapsed_ms(started);
    return std::move(run_);
  }

 private:
  // One stop's step: every label of `here` held and moved on, the new labels
  // thinned and the survivors kept as the list of the next depth. False when
  // the budget, the arena cap or the clock stopped it; the run is then left as
  // it was when the step began.
  bool step(double d, double d_next, const std::vector<LabelIndex>& here, std::vector<LabelIndex>& next,
            const std::function<bool()>& out_of_time) {
    const uint64_t expansion = saturating_product(here.size(), dwells_.size());
    if (saturating_sum(run_.work, expansion) > budget_) return false;
    if (out_of_time()) return false;
    if (!charge_request(expansion)) return false;

    // Every label's successors in its own slice, gathered in list order: the
    // same labels in the same order however the pool shares the work out.
    const std::size_t width = dwells_.size();
    // Grown, never shrunk: the slots are written before they are read.
    if (scratch_.size() < here.size() * width) scratch_.resize(here.size() * width);
    counts_.assign(here.size(), 0);
    in_isolation([&] {
      oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, here.size(), kExpandGrain),
                                [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
                                  for (std::size_t j = r.begin(); j != r.end(); ++j) {
                                    counts_[j] = expand(here[j], d, d_next, &scratch_[j * width]);
                                  }
                                });
    });
    std::vector<LabelIndex> fresh;
    for (std::size_t j = 0; j < here.size(); ++j) {
      for (std::size_t c = 0; c < counts_[j]; ++c) fresh.push_back(static_cast<LabelIndex>(j * width + c));
    }
    uint64_t work = saturating_sum(run_.work, expansion);
    const uint64_t created = fresh.size();
    uint64_t pruned = 0;

    if (fresh.size() >= 2) {
      const uint64_t pairs = saturating_product(fresh.size(), fresh.size() - 1);
      work = saturating_sum(work, pairs / kPairTestsPerWorkUnit);
      if (work > budget_) return false;
      if (!charge_request(pairs / kPairTestsPerWorkUnit)) return false;
      const std::optional<std::size_t> removed =
          filter_dominated(fresh, scratch_, in_.frontier.dominanceEpsilon, out_of_time);
      if (!removed) return false;
      pruned += *removed;
      const uint64_t cap = in_.frontier.maxLabelsPerDepth;
      if (fresh.size() > cap) {
        sort_by_cost(fresh, scratch_);
        pruned += fresh.size() - cap;
        fresh.resize(static_cast<std::size_t>(cap));
      }
    }
    if (arena_.size() + fresh.size() > kMaxArenaLabels) return false;

    for (LabelIndex f : fresh) {
      arena_.push_back(scratch_[f]);
      next.push_back(static_cast<LabelIndex>(arena_.size() - 1));
    }
    run_.work = work;
    run_.labels_created += created;
    run_.labels_pruned += pruned;
    run_.max_labels_at_depth = std::max<uint64_t>(run_.max_labels_at_depth, next.size());
    return true;
  }

  // Counts work against the request's budget, when the search is made for
  // one; false once it is spent (the request is then refused).
  bool charge_request(uint64_t units) const { return request_ == nullptr || request_->charge_search(units); }

  // What the diver breathes on one hold and the ascent after it.
  struct Breath {
    std::size_t gas = 0;
    std::size_t diluent = 0;
    InertPressures hold{};
    InertPressures start{};
    InertPressures end{};
  };

  // The breath of label `from` at d held for `t` seconds, then going up to
  // d_next `ascent_s` later. As the flight flies it: a hold is a stop, where
  // the diver takes the gas (or the loop's diluent) of that depth and keeps it
  // until the next stop; without one the ascent goes on as it came.
  Breath breath(const SearchLabel& from, double d, double d_next, double t, double ascent_s) const {
    Breath b;
    b.gas = from.gas_index;
    b.diluent = from.diluent_index;
    if (t > 0.0) {
      b.gas = breathing_.gas_at(d, &from.gas_index);
      if (breathing_.loop()) b.diluent = breathing_.diluent_at(d);
      b.hold = breathing_.inspired(b.gas, b.diluent, d, from.runtime_s / 60.0).inert();
    }
    b.start = breathing_.inspired(b.gas, b.diluent, d, (from.runtime_s + t) / 60.0).inert();
    b.end = breathing_.inspired(b.gas, b.diluent, d_next, (from.runtime_s + t + ascent_s) / 60.0).inert();
    return b;
  }

  // Every dwell candidate of label `li` at depth d; a hold whose ceilings
  // clear d_next gives a label at d_next, written to `out`. Gives how many.
  // Reads the arena and the inputs only: labels of one depth are expanded at
  // once.
  std::size_t expand(LabelIndex li, double d, double d_next, SearchLabel* out) const {
    const SearchLabel& from = arena_[li];
    const double p = ambient(d);
    const double p_next = ambient(d_next);
    const TM model;
    WorkerScratch* scratch = thread_scratch();

    const bool surface_rate = d_next == 0.0 || (d <= in_.last_stop_depth_m + kLastStopToleranceM && d_next < d);
    const double rate = surface_rate ? in_.last_stop_to_surface_rate : in_.between_stops_rate;
    double ascent_min = std::fmax(d - d_next, 0.0) / std::fmax(rate, kMinAscentRateMPerMin);
    if (!std::isfinite(ascent_min)) ascent_min = 0.0;
    const double ascent_s = 60.0 * ascent_min;
    const FrontierConfig& fc = in_.frontier;

    // On open circuit what is breathed does not change with the time of day:
    // one breath without a stop and one with serve every candidate.
    std::optional<Breath> passing;
    std::optional<Breath> stopping;
    std::size_t made = 0;
    for (const DwellSeconds dwell : dwells_) {
      const double t = dwell.value();
      Breath b;
      if (breathing_.loop()) {
        b = breath(from, d, d_next, t, ascent_s);
      } else {
        std::optional<Breath>& kept = t > 0.0 ? stopping : passing;
        if (!kept) kept = breath(from, d, d_next, t, ascent_s);
        b = *kept;
      }
      HybridTissueState s = from.state;
      if (t > 0.0) {
        double minutes = t / 60.0;
        if (std::isinf(minutes)) minutes = 0.0;
        hybrid_hold(model, s, minutes, b.hold, p, scratch);
      }
      if (hold_ceiling(model, s, in_, hybrid_gf_) > d_next + kCeilingToleranceM) continue;

      const double risk_b = buhlmann_loading(s, p_next).risk;
      const double risk_t = thalmann_loading(model, s, p_next, plan_surface_).risk;
      const double step_cost = lambda_ * (fc.buhlmannWeight * risk_b + fc.thalmannWeight * risk_t) * ascent_s + t +
                               ascent_s;

      hybrid_ramp(model, s, ascent_min, b.start, b.end, p, p_next, scratch);

      SearchLabel& label = out[made++];
      label.parent = li;
      label.state = s;
      label.depth_m = d_next;
      label.cost = from.cost + step_cost;
      set_ratios(label, p_next);
      label.gas_index = b.gas;
      label.diluent_index = b.diluent;
      label.dwell_s = t;
      label.runtime_s = from.runtime_s + t + ascent_s;

      if (lambda_ < kZeroLambda) break;
    }
    return made;
  }

  // The cheapest surfaced label (the first of equal costs) and its ancestors,
  // root first. The arena goes with the run's end.
  void keep_best_path(const std::vector<LabelIndex>& surfaced) {
    run_.surfaced_labels = surfaced.size();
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
    l.buhlmann_ratio = buhlmann_loading(l.state, ambient_bar).ratio;
    l.thalmann_ratio = thalmann_loading(TM{}, l.state, ambient_bar, plan_surface_).ratio;
  }

  double ambient(double depth_m) const {
    return plan::ambient_pressure_at_depth(in_.surface_bar, depth_m, in_.bar_per_metre).value();
  }

  uint64_t elapsed_ms(std::chrono::nanoseconds started) const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - started).count();
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
  }

  // The scratch of the calling thread: one per thread of the pool, by its
  // index in the arena; none outside it.
  WorkerScratch* thread_scratch() const {
    const int slot = oneapi::tbb::this_task_arena::current_thread_index();
    if (slot < 0 || static_cast<std::size_t>(slot) >= workers_.size()) return nullptr;
    return &workers_[static_cast<std::size_t>(slot)];
  }

  const FrontierSearchInputs& in_;
  const MonotonicClock& clock_;
  RequestBudget* request_;
  double lambda_;
  std::span<WorkerScratch> workers_;
  double plan_surface_;  // PsPlan: the surface of the Thalmann M-value lines
  HybridBreathing breathing_;
  double hybrid_gf_;
  uint64_t budget_;
  uint64_t guard_ms_;
  std::vector<DwellSeconds> dwells_;
  LabelArena arena_;
  // The successors of one step, a slice of dwell-candidate width per label,
  // kept from step to step.
  std::vector<SearchLabel> scratch_;
  std::vector<std::size_t> counts_;
  LambdaRun run_;
};

template <class TM>
std::vector<LambdaRun> evaluate_runs(const TM&, const std::vector<double>& lambdas, const FrontierSearchInputs& in,
                                     const FrontierExecution& execution) {
  std::vector<LambdaRun> runs(lambdas.size());
  if (lambdas.empty()) return runs;
  const MonotonicClock clock = execution.clock ? execution.clock : steady_monotonic_clock();
  oneapi::tbb::task_arena& pool = execution.pool ? *execution.pool : frontier_pool();
  // Each of the pool's threads keeps its decay factors in its own scratch.
  std::vector<WorkerScratch> scratch(static_cast<std::size_t>(std::max(pool.max_concurrency(), 1)));
  // The runs count against the budget of the request that searches, which
  // belongs to this thread, not to the pool's.
  RequestBudget* request = current_request_budget();
  pool.execute([&] {
    // One task per run; the steps inside a run share their work out on the
    // same pool, so a long run is not left to one thread.
    oneapi::tbb::parallel_for(
        oneapi::tbb::blocked_range<std::size_t>(0, lambdas.size(), 1),
        [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
          for (std::size_t i = r.begin(); i != r.end(); ++i) {
            runs[i] = LambdaSearch<TM>(in, clock, lambdas[i], scratch, request).run();
          }
        },
        oneapi::tbb::simple_partitioner());
  });
  return runs;
}

// The row of one run's path, or none for a path that never left the surface.
template <class TM>
std::optional<FrontierLabel> frontier_row(const TM& model, const LambdaRun& run, const FrontierSearchInputs& in) {
  if (run.path.size() < 2) return std::nullopt;
  const double ps = in.surface_bar;
  const double k = in.bar_per_metre;
  const double p0 = plan::ambient_pressure_at_depth(ps, 0.0, k).value();
  const double plan_surface = plan::planner_surface_pressure_from_bar(ps);
  const HybridBreathing breathing(in.config, in.gases, ps, k, in.start_depth_m);
  const SearchLabel& root = run.path.front();
  const SearchLabel& best = run.path.back();

  FrontierLabel row;
  row.label = plan::FrontierChoice::Balanced;
  row.lambda = run.lambda;
  row.totalRuntimeS = best.runtime_s - root.runtime_s;
  row.buhlmannRisk = buhlmann_loading(best.state, p0).risk;
  row.thalmannRisk = thalmann_loading(model, best.state, p0, plan_surface).risk;
  row.hybridRisk = in.frontier.buhlmannWeight * row.buhlmannRisk + in.frontier.thalmannWeight * row.thalmannRisk;
  row.totalPlRisk = best.cost;
  for (std::size_t j = 0; j + 1 < run.path.size(); ++j) {
    const SearchLabel& o = run.path[j];
    const SearchLabel& nx = run.path[j + 1];
    if (nx.dwell_s < kMinStopS) continue;
    plan::FrontierStop stop;
    stop.depthM = o.depth_m;
    stop.durationS = nx.dwell_s;
    // The gas of the hold, which the label it led to ascended on too: on a
    // loop the diluent, as the flown rows name it.
    const std::size_t named = breathing.named(nx.gas_index, nx.diluent_index);
    stop.gasLabel = named < in.gases.size()
                        ? plan::gas_label(in.gases[named].o2_fraction, in.gases[named].he_fraction)
                        : std::string("unknown");
    stop.buhlmannCeilingBeforeM = buhlmann_ceiling_depth(o.state, in.gf_low, ps, k);
    stop.buhlmannCeilingAfterM = buhlmann_ceiling_depth(nx.state, in.gf_low, ps, k);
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

uint64_t frontier_work_budget(uint64_t max_runtime_ms) { return saturating_product(max_runtime_ms, kWorkUnitsPerMs); }

uint64_t frontier_clock_guard_ms(uint64_t max_runtime_ms) {
  return std::max(saturating_product(max_runtime_ms, kClockGuardFactor), kClockGuardMinMs);
}

void sort_labels_by_cost(std::vector<LabelIndex>& indices, const LabelArena& arena) { sort_by_cost(indices, arena); }

std::optional<std::size_t> dominance_filter(std::vector<LabelIndex>& list, const LabelArena& arena, double epsilon,
                                            const std::function<bool()>& out_of_time) {
  return filter_dominated(list, arena, epsilon, out_of_time);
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
  for (FrontierLabel& row : unique) row.label = plan::FrontierChoice::Balanced;
  if (unique.size() >= 2) {
    unique.front().label = plan::FrontierChoice::Fast;
    unique.back().label = plan::FrontierChoice::Conservative;
  }
  if (unique.size() >= 3) {
    std::size_t robust = 1;
    for (std::size_t i = 2; i + 1 < unique.size(); ++i) {
      if (finite_first_less(unique[i].maxModelDisagreementM, unique[robust].maxModelDisagreementM)) robust = i;
    }
    unique[robust].label = plan::FrontierChoice::Robust;
  }
  return unique;
}

FrontierSearchInputs frontier_search_inputs(const HybridTissueState& start,
                                            const std::vector<plan::PlannerGas>& gases, std::size_t start_gas,
                                            const plan::PlanConfig& config, double start_runtime_s,
                                            double start_depth_m, const std::optional<FrontierConfig>& frontier,
                                            double surface_bar, double bar_per_metre) {
  FrontierSearchInputs in;
  in.start = start;
  in.start_runtime_s = start_runtime_s;
  in.start_depth_m = start_depth_m;
  in.gases = gases;
  in.start_gas = start_gas;
  in.gf_low = config.gfLow;
  in.between_stops_rate = config.ascentRates.betweenStops;
  in.last_stop_to_surface_rate = config.ascentRates.lastStopToSurface;
  in.last_stop_depth_m = config.lastStopDepthM;
  in.config = config;
  in.hybrid = config.hybridConfig.value_or(plan::HybridPlanConfig{});
  in.frontier = frontier.value_or(FrontierConfig{});
  in.surface_bar = surface_bar;
  in.bar_per_metre = bar_per_metre;
  in.stop_depths = frontier_search_depths(config, gases, start_depth_m);
  return in;
}

std::vector<double> frontier_search_depths(const plan::PlanConfig& config,
                                           const std::vector<plan::PlannerGas>& gases, double start_depth_m) {
  const double last_stop =
      std::isfinite(config.lastStopDepthM) && config.lastStopDepthM > 0.0 ? config.lastStopDepthM : 0.0;
  const double increment =
      std::isfinite(config.stopIncrementM) && config.stopIncrementM > 0.0 ? config.stopIncrementM : 3.0;
  return frontier_stop_depths(start_depth_m, gas_switch_depths(gases), last_stop, increment);
}

FrontierSearchResult run_frontier_search(const FrontierSearchInputs& in, const FrontierExecution& execution) {
  if (execution.searches) ++*execution.searches;
  return visit_thalmann_model(in.start.thalmann.variant, [&](const auto& model) {
    const std::vector<LambdaRun> runs = evaluate_runs(model, in.frontier.lambdaValues, in, execution);
    FrontierSearchResult result;
    std::vector<FrontierLabel> rows;
    for (const LambdaRun& run : runs) {
      result.stats.runtimeMs += run.runtime_ms;
      result.stats.labelsCreated += run.labels_created;
      result.stats.labelsPruned += run.labels_pruned;
      result.stats.maxLabelsAtDepth = std::max(result.stats.maxLabelsAtDepth, run.max_labels_at_depth);
      result.stats.timeoutHit = result.stats.timeoutHit || run.timed_out;
      result.clock_stopped = result.clock_stopped || run.clock_stopped;
      if (std::optional<FrontierLabel> row = frontier_row(model, run, in)) rows.push_back(std::move(*row));
    }
    result.stats.frontierRuns = runs.size();
    result.rows = choose_frontier_rows(std::move(rows));
    return result;
  });
}

}  // namespace quorvane::deco
