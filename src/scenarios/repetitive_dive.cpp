/*
 * Compares the next dive's no-decompression limit after an earlier dive with the limit on clean
 * tissues, and reports the oxygen and tissue figures carried over. The checked request becomes two
 * plan inputs on the same model settings, and one scratch serves both limit searches and the
 * tissue replay in turn. A failed check or step ends the calculation with its own error, so the
 * answer is filled in only once everything has succeeded.
 */
#include "scenarios/repetitive_dive.hpp"

#include <functional>

#include "deco/worker_scratch.hpp"
#include "json/write.hpp"
#include "scenarios/tissue_loading.hpp"
#include "json/members.hpp"

namespace quorvane::scenarios {

Result<RepetitiveDiveAnswer> repetitive_dive_calculator(const RepetitiveDiveInput& input,
                                                        deco::WorkerScratch* scratch) {
  // The earlier dive is reported before the next one.
  QV_TRY(scenarios::validate_previous_dive(input.previous, input.surfaceIntervalMin));
  QV_TRY(scenarios::validate_dive_depth(scenarios::kNextDiveLabel, input.next.depthM));
  QV_TRY(scenarios::validate_dive_gas(scenarios::kNextDiveLabel, input.next.gas));
  QV_TRY_ASSIGN(settings, calculator_model_settings(input));
  // Lives to the end of the function because `scratch` may point into it; it stays empty when the
  // caller lends a scratch.
  std::optional<deco::WorkerScratch> own;  // without the caller's
  if (!scratch) scratch = &own.emplace();

  QV_TRY_ASSIGN(repetitive_request,
                scenarios::repetitive_plan_input(settings, input.previous, input.next.depthM, input.next.gas.o2Percent,
                                                 input.next.gas.hePercent, input.surfaceIntervalMin, scratch));
  // Same settings, depth and gas as the request above but without the earlier dive, so a
  // difference between the two limits comes from that dive's loading.
  const plan::PlanInput fresh_request = scenarios::single_level_plan_input(
      settings, input.next.depthM, 1, input.next.gas.o2Percent, input.next.gas.hePercent);

  QV_TRY_ASSIGN(repetitive, first_level_no_deco_limit(repetitive_request, scratch));
  QV_TRY_ASSIGN(fresh, first_level_no_deco_limit(fresh_request, scratch));
  QV_TRY_ASSIGN(loading, scenarios::tissue_loading_summary(repetitive_request, scratch));

  RepetitiveDiveAnswer answer;
  answer.cnsAfterDivePercent = loading.cns_after_dive_percent;
  answer.cnsNowPercent = loading.cns_now_percent;
  answer.otu = loading.otu;
  answer.nextNdlMin = limit_minutes(repetitive);
  answer.freshNdlMin = limit_minutes(fresh);
  answer.capMin = repetitive.cap;
  answer.leadingLoadingPercent = loading.leading_loading_percent;
  return answer;
}

json::Value repetitive_dive_json(const RepetitiveDiveAnswer& answer) {
  // The members in the order this answer has always listed them.
  constexpr auto members = [](auto& o, const RepetitiveDiveAnswer& a) {
    o.put("cnsAfterDivePercent", a.cnsAfterDivePercent);
    o.put("cnsNowPercent", a.cnsNowPercent);
    o.put("otu", a.otu);
    o.put("nextNdlMin", a.nextNdlMin);
    o.put("freshNdlMin", a.freshNdlMin);
    o.put("capMin", a.capMin);
    o.put("leadingLoadingPercent", a.leadingLoadingPercent);
  };
  // AsBuilt keeps the order of the puts, so moving one changes the text of the answer.
  return json::tree_object(answer, members, json::KeyOrder::AsBuilt);
}

const json::RecordReader<NextDive>& next_dive_reader() {
  static const auto reader = json::RecordReader<NextDive>("NextDive")
                                 .required("depthM", &NextDive::depthM, json::read_f64)
                                 .required("gas", &NextDive::gas, std::cref(gas::gas_mix_reader()));
  return reader;
}

const json::RecordReader<RepetitiveDiveInput>& repetitive_dive_input_reader() {
  using R = RepetitiveDiveInput;
  // Built on the first call and shared afterwards. The three members here and the six of the model
  // make the nine; an array is read by position, so moving one changes what such a request means.
  static const auto reader = [] {
    json::RecordReader<R> r("RepetitiveDiveInput");
    r.required("previous", &R::previous, std::cref(previous_dive_reader()))
        .required("surfaceIntervalMin", &R::surfaceIntervalMin, json::read_f64)
        .required("next", &R::next, std::cref(next_dive_reader()));
    add_tool_model_members(r);
    return r;
  }();
  return reader;
}

}  // namespace quorvane::scenarios
