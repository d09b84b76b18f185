#include "scenarios/tissue_loading.hpp"

#include <cmath>
#include <optional>

#include "deco/model_descriptor.hpp"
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
Result<TissueLoadingSummary> summary_on(const M& model, const plan::PlanContext& plan,
                                        std::optional<double> gf_high) {
  const deco::SeriesState<M> series = deco::plan_preceding_dives(model, plan);
  if (series.rows.empty()) return Error{"The previous dive could not be replayed."};

  // The loading is read at the surface the tissues settle to.
  const double surface = plan.site.plan_surface_bar;
  const deco::SitePressures site = deco::site_pressures(surface, plan.site.bar_per_metre);
  const std::vector<plan::CompartmentReport> rows = model.compartment_report(series.entry.tissues, surface, site);

  TissueLoadingSummary summary;
  summary.cns_after_dive_percent = series.rows.back().exitCnsPercent;
  summary.cns_now_percent = series.entry.exposure.cns_percent;
  summary.otu = series.entry.exposure.otu;
  summary.leading_loading_percent = leading_loading_percent(rows, surface, gf_high);
  return summary;
}

}  // namespace

double leading_loading_percent(const std::vector<plan::CompartmentReport>& rows, double surface_bar,
                               std::optional<double> gf_high) {
  double leading = 0.0;
  for (const plan::CompartmentReport& row : rows) {
    const double limit = gf_high ? surface_bar + *gf_high * (row.mValue - surface_bar) : row.mValue;
    const double loading = limit > kNoLimitBar ? (row.n2Loading + row.heLoading) / limit * 100.0 : 0.0;
    // A loading that is not a number does not compare and is passed over.
    if (loading > leading) leading = loading;
  }
  return leading;
}

Result<TissueLoadingSummary> tissue_loading_summary(const plan::PlanInput& input, deco::WorkerScratch* scratch) {
  const std::optional<deco::TissueModel> tissues = deco::describe(input.config.algorithm).own_tissues;
  if (tissues) {
    switch (*tissues) {
      case deco::TissueModel::Buhlmann:
        return summary_on(deco::ZhL16cModel{}, plan::make_plan_context(input, scratch), input.config.gfHigh);
      case deco::TissueModel::Thalmann:
        // The Thalmann sets carry no gradient factors: the limit is the set's
        // own M-value at the surface.
        return deco::visit_thalmann_model(input.config.thalmannVariant, [&](const auto& model) {
          return summary_on(model, plan::make_plan_context(input, scratch), std::nullopt);
        });
    }
  }
  return Error{"Repetitive loading is available for Bühlmann and Thalmann only.", ErrorKind::Unsupported};
}

}  // namespace quorvane::scenarios
