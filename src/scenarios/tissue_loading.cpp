#include "scenarios/tissue_loading.hpp"

#include <cmath>
#include <optional>

#include "deco/plan_entry.hpp"
#include "deco/site.hpp"
#include "deco/thalmann_model.hpp"
#include "deco/zhl16c.hpp"
#include "plan/quantities.hpp"

namespace quorvane::scenarios {
namespace {

constexpr double kNoLimitBar = 1e-9;

// The summary on model M; `gf_high` scales the surfacing limit on models with
// gradient factors, without one the report's M-value is the limit itself.
template <deco::DecoModel M>
Result<TissueLoadingSummary> summary_on(const M& model, const planner::PlanInput& input,
                                        std::optional<double> gf_high) {
  const double surface = planner::planner_surface_pressure(input.config.altitudeM);
  const deco::SeriesState<M> series = deco::plan_preceding_dives(model, input, surface);
  if (series.rows.empty()) return Error{"The previous dive could not be replayed."};

  const deco::SitePressures site =
      deco::site_pressures(surface, planner::water_pressure_per_metre(input.config.waterType));
  const std::vector<planner::CompartmentReport> rows = model.compartment_report(series.entry.tissues, surface, site);

  TissueLoadingSummary summary;
  summary.cnsAfterDivePercent = series.rows.back().exitCnsPercent;
  summary.cnsNowPercent = series.entry.exposure.cnsPercent;
  summary.otu = series.entry.exposure.otu;
  summary.leadingLoadingPercent = leading_loading_percent(rows, surface, gf_high);
  return summary;
}

}  // namespace

double leading_loading_percent(const std::vector<planner::CompartmentReport>& rows, double surface_bar,
                               std::optional<double> gf_high) {
  double leading = 0.0;
  for (const planner::CompartmentReport& row : rows) {
    const double limit = gf_high ? surface_bar + *gf_high * (row.mValue - surface_bar) : row.mValue;
    const double loading = limit > kNoLimitBar ? (row.n2Loading + row.heLoading) / limit * 100.0 : 0.0;
    // A loading that is not a number does not compare and is passed over.
    if (loading > leading) leading = loading;
  }
  return leading;
}

Result<TissueLoadingSummary> tissue_loading_summary(const planner::PlanInput& input) {
  switch (input.config.algorithm) {
    case planner::DecoAlgorithm::Buhlmann:
      return summary_on(deco::ZhL16cModel{}, input, input.config.gfHigh);
    case planner::DecoAlgorithm::Thalmann:
      // The Thalmann sets carry no gradient factors: the limit is the set's
      // own M-value at the surface.
      return deco::visit_thalmann_model(input.config.thalmannVariant, [&](const auto& model) {
        return summary_on(model, input, std::nullopt);
      });
    default:
      break;
  }
  return Error{"Repetitive loading is available for Bühlmann and Thalmann only.", ErrorKind::Unsupported};
}

}  // namespace quorvane::scenarios
