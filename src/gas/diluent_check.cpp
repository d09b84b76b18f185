/*
 * Judges a diluent by what the diver would breathe after flushing the loop with it at a given
 * depth. check_diluent refuses input out of range, derives the surface pressure and pressure per
 * metre, runs the open-circuit analysis at the flush limit and adds the surface, minimum and flush
 * limit figures. The reader supplies its input and diluent_check_to_json writes out its result.
 */
#include "gas/diluent_check.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "gas/analysis.hpp"
#include "json/write.hpp"
#include "plan/tool_site.hpp"

namespace quorvane::gas {
namespace {

// The refusal text in check_diluent spells this number out, so the two have to change together.
constexpr double kMaxDiluentDepthM = 300;
// Flush limit depths beyond this are not reported.
constexpr double kReportedFlushDepthM = 2000;

}  // namespace

// Built once, on the first call. std::cref makes it refer to the nested readers instead of copying
// them, so they must live as long as this one.
const json::RecordReader<DiluentCheckInput>& diluent_check_input_reader() {
  static const auto reader =
      json::RecordReader<DiluentCheckInput>("DiluentCheckInput")
          .required("gas", &DiluentCheckInput::gas, std::cref(gas_mix_reader()))
          .required("depthM", &DiluentCheckInput::depthM, json::read_f64)
          .required("setpointBar", &DiluentCheckInput::setpointBar, json::read_f64)
          .required("waterType", &DiluentCheckInput::waterType, std::cref(plan::water_type_reader()))
          .optional("altitudeM", &DiluentCheckInput::altitudeM, json::read_f64)
          .optional("gasTemperatureC", &DiluentCheckInput::gasTemperatureC, json::read_f64);
  return reader;
}

// Solves (surface + depth × bar per metre) × oxygen fraction = limit for the depth. With 1.0 bar
// at the surface, 0.1 bar per metre and 32 % oxygen, 1.6 / 0.32 is 5 bar, which is 40 m. No oxygen
// means no limit, hence infinity; a limit already met at the surface gives 0.
double flush_limit_depth(double surface_pressure_bar, double bar_per_metre, double o2_percent) {
  const double f_o2 = o2_percent / 100;
  if (f_o2 <= 0) return std::numeric_limits<double>::infinity();
  const double d = (kFlushLimitBar / f_o2 - surface_pressure_bar) / bar_per_metre;
  if (d <= 0) return 0;
  // Rounds down to the shallower whole metre; the small addition keeps a 40 that came out as
  // 39.9999999999 from turning into 39.
  return std::isfinite(d) ? std::floor(d + 1e-9) : d;
}

Result<DiluentCheck> check_diluent(const DiluentCheckInput& input) {
  const double o2 = input.gas.o2Percent;
  const double he = input.gas.hePercent;
  QV_TRY(validate_gas_mix(o2, he));
  if (!std::isfinite(input.depthM) || input.depthM < 0 || input.depthM > kMaxDiluentDepthM) {
    return Error{"Depth must be between 0 and 300 m."};
  }
  if (!std::isfinite(input.setpointBar) || !(input.setpointBar > 0) || input.setpointBar > 3) {
    return Error{"Setpoint must be more than 0 and at most 3.0 bar."};
  }
  QV_TRY_ASSIGN(env, gas_tool_environment(input.waterType, input.altitudeM, input.gasTemperatureC));
  const double ps = env.surface_pressure_bar;
  const double k = env.bar_per_metre;

  // A flush fills the loop with diluent, so the open-circuit analysis of the
  // diluent against the 1.6 bar flush limit says what the diver breathes.
  GasAnalysisRequest request;
  request.altitude_m = input.altitudeM;
  request.gas_temperature_c = input.gasTemperatureC;
  request.o2_percent = o2;
  request.he_percent = he;
  request.depth_m = input.depthM;
  request.max_ppo2 = kFlushLimitBar;
  request.water_type = input.waterType;
  GasAnalysis analysis = analyze_gas_mix(request);
  // Works on the analysis's own warning list, so it has to run before that list is moved into the
  // answer.
  check_helium_free_depth(analysis.warnings, true, he, input.depthM);

  QV_TRY_ASSIGN(min_depth, min_breathable_depth(ps, k, o2));

  DiluentCheck out;
  out.flushPpo2Bar = analysis.ppo2;
  // Exactly the limit is not an error, while a value that is not a number is, because the test is
  // negated.
  if (!(out.flushPpo2Bar <= kFlushLimitBar)) {
    out.flushStatus = CheckStatus::Error;
  } else if (out.flushPpo2Bar > kLoopAdvisoryBar) {
    out.flushStatus = CheckStatus::Warning;
  }
  out.surfacePpo2Bar = ps * (o2 / 100);
  out.hypoxicAtSurface = out.surfacePpo2Bar < kPpo2FloorBar;
  out.minBreathableDepthM = min_depth;
  const double flush_depth = flush_limit_depth(ps, k, o2);
  // Drops the infinity of an oxygen-free mix and depths too great to matter: 0.5 % oxygen at 1.0
  // bar and 0.1 bar per metre gives 3190 m, so the member keeps its default.
  if (std::isfinite(flush_depth) && flush_depth <= kReportedFlushDepthM) out.flushLimitDepthM = flush_depth;
  out.endM = analysis.endM;
  out.densityGl = analysis.densityGl;
  out.warnings = std::move(analysis.warnings);
  return out;
}

json::Value diluent_check_to_json(const DiluentCheck& check) {
  // The members in the order this answer has always listed them.
  constexpr auto members = [](json::TreeMembers& o, const DiluentCheck& c) {
    o.put("flushPpo2Bar", c.flushPpo2Bar);
    o.put("surfacePpo2Bar", c.surfacePpo2Bar);
    o.put("hypoxicAtSurface", c.hypoxicAtSurface);
    o.put("minBreathableDepthM", c.minBreathableDepthM);
    o.put("flushLimitDepthM", c.flushLimitDepthM);
    // check_diluent does not set this limit or the advisory below it; both are the defaults of
    // DiluentCheck.
    o.put("flushLimitBar", c.flushLimitBar);
    o.put("loopAdvisoryBar", c.loopAdvisoryBar);
    o.put("endM", c.endM);
    o.put("densityGl", c.densityGl);
    o.put("flushStatus", check_status_name(c.flushStatus));
    warning_list_member(o, c.warnings);
  };
  return json::tree_object(check, members, json::KeyOrder::AsBuilt);
}

}  // namespace quorvane::gas
