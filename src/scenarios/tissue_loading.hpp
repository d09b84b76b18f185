#pragma once
// How loaded a diver is when the next dive starts: the earlier dives of a
// request are replayed (with the surface intervals between them and before
// the planned dive) by the model the request names, and the oxygen clock and
// the most loaded compartment are read off the state they leave.
#include <optional>
#include <vector>

#include "core/result.hpp"
#include "deco/worker_scratch.hpp"
#include "plan/compartment_report.hpp"
#include "plan/plan_input.hpp"

namespace quorvane::scenarios {

struct TissueLoadingSummary {
  double cns_after_dive_percent = 0;    // at the end of the last replayed dive
  double cns_now_percent = 0;          // after the surface interval
  double otu = 0;                    // over the replayed dives; no decay at the surface
  double leading_loading_percent = 0;  // most loaded compartment, % of what it may take to the surface
  friend bool operator==(const TissueLoadingSummary&, const TissueLoadingSummary&) = default;
};

// The greatest (nitrogen + helium) / limit × 100 over the rows, at least 0;
// the limit of a row is surface + gf_high × (M − surface), or M itself without
// gradient factors (Thalmann). A limit of 1e-9 bar or less counts as no
// loading.
double leading_loading_percent(const std::vector<plan::CompartmentReport>& rows, double surface_bar,
                               std::optional<double> gf_high);

// The replay of `input`'s preceding dives (in practice the request that
// repetitive_plan_input builds), on Bühlmann or on the Thalmann set the
// configuration names.
Result<TissueLoadingSummary> tissue_loading_summary(const plan::PlanInput& input,
                                                    deco::WorkerScratch* scratch = nullptr);

}  // namespace quorvane::scenarios
