/*
 * Computes the gas a team needs to solve a problem at depth, ascend and make a stop, and the
 * cylinder pressure that holds it. The calculator checks the input first, since the formula
 * divides by several fields without guards. It then runs the formula for the site's surface
 * pressure and for the standard one, and keeps the larger need. Unlike the consumption commands,
 * it refuses values out of range with a message for the user.
 */
#include "tools/minimum_gas.hpp"
#include "json/members.hpp"

#include <algorithm>
#include <cmath>


namespace quorvane::tools {
namespace {

// A stop is never reckoned shallower than this: a "surface" target still
// means a stop at 3 m.
constexpr double kShallowestStopM = 3.0;
constexpr double kPressureStepBar = 5.0;

// Returns the first failure, so the order of the tests decides which message appears when several
// fields are wrong. Finite tests come before or with the comparisons, because a NaN would slip
// through a plain "less than".
Status validate(const MinimumGasInput& in) {
  if (!std::isfinite(in.depthM) || !std::isfinite(in.targetDepthM)) {
    return make_error("Enter both the depth and the target depth.");
  }
  if (in.targetDepthM < 0.0) return make_error("Target depth must be 0 metres or deeper.");
  // Equal depths are refused too, so the ascent has a positive length.
  if (!(in.targetDepthM < in.depthM)) return make_error("Depth must be deeper than the target depth.");
  if (!std::isfinite(in.rmvLPerMin) || !(in.rmvLPerMin > 0.0)) {
    return make_error("RMV must be more than 0 litres per minute.");
  }
  if (!std::isfinite(in.stressFactor) || in.stressFactor < 1.0) return make_error("Stress factor must be 1 or more.");
  if (in.divers == 0) return make_error("Use at least one diver.");
  if (!std::isfinite(in.problemSolvingMin) || in.problemSolvingMin < 0.0) {
    return make_error("Problem-solving time must be 0 minutes or more.");
  }
  // The rate divides the ascent distance, so zero has to be refused here.
  if (!std::isfinite(in.ascentRateMPerMin) || !(in.ascentRateMPerMin > 0.0)) {
    return make_error("Ascent rate must be more than 0 metres per minute.");
  }
  if (!std::isfinite(in.stopMin) || in.stopMin < 0.0) return make_error("Stop time must be 0 minutes or more.");
  if (!std::isfinite(in.cylinderSizeL) || !(in.cylinderSizeL > 0.0)) {
    return make_error("Cylinder size must be more than 0 litres.");
  }
  // Together with the size check this keeps the total cylinder volume, a divisor later, above
  // zero.
  if (in.cylinderCount == 0) return make_error("Use at least one cylinder.");
  if (in.altitudeM && (!std::isfinite(*in.altitudeM) || *in.altitudeM < 0.0)) {
    return make_error("Altitude must be 0 metres (sea level) or higher.");
  }
  return ok_status();
}

}  // namespace

// x is the surface pressure in bar. Taking 0.1 bar per metre and x = 1, an ascent from 30 m to 0
// at 10 m/min averages 2.5 bar for 3 minutes (7.5), a 3 minute stop at 3 m adds 3.9 and 1 minute
// of problem solving at 4 bar adds 4. Two divers at 20 L/min and a stress factor of 1 need 40 ×
// 15.4 = 616 litres.
MinimumGasResult minimum_gas(const MinimumGasInput& in, double x) {
  const double k = plan::water_pressure_per_metre(in.waterType);
  const double bottom = in.depthM * k + x;
  // Pressure is linear in depth and the ascent rate constant, so the mean of the two ends is the
  // true average.
  const double ascent_mean = (in.targetDepthM * k + x + bottom) * 0.5;
  const double ascent_time = (in.depthM - in.targetDepthM) / in.ascentRateMPerMin;
  // The 3 m floor applies to the stop alone; the ascent above still runs to the real target depth.
  const double stop = in.stopMin > 0.0 ? std::max(in.targetDepthM, kShallowestStopM) * k + x : 0.0;
  // Litres at 1 bar; at altitude the surface volume is referred to the site's
  // lower pressure, which makes the need larger there.
  const double gas = static_cast<double>(in.divers) * (in.rmvLPerMin * in.stressFactor) *
                     (in.stopMin * stop + ascent_mean * ascent_time + bottom * in.problemSolvingMin) /
                     std::min(x, 1.0);

  MinimumGasResult out;
  // Rounds up to a whole litre, with a small allowance so that noise above a whole number does not
  // add one.
  out.volumeL = std::ceil(gas - 1e-9);
  const double cylinders_l = static_cast<double>(in.cylinderCount) * in.cylinderSizeL;
  // Starts from the rounded volume, so that must be set first. 616 litres in one 12 litre cylinder
  // are 51.3 bar, or 10.27 steps, which become 11 steps and 55 bar.
  out.pressureBar = kPressureStepBar * std::ceil(out.volumeL / cylinders_l / kPressureStepBar - 1e-9);
  out.ascentTimeMin = ascent_time;
  out.avgAscentAmbientBar = ascent_mean;
  return out;
}

Result<MinimumGasResult> minimum_gas_calculator(const MinimumGasInput& in) {
  QV_TRY(validate(in));
  const MinimumGasResult site = minimum_gas(in, plan::site_surface_pressure(in.altitudeM));
  // While x is 1 or more the divisor stays at 1 and the need grows with x, so a site just under
  // the standard pressure can come out below sea level. Taking the larger result stops altitude
  // from lowering the answer.
  const MinimumGasResult sea = minimum_gas(in, plan::kStandardSurfacePressureBar);
  // Ascent time and mean ambient pressure stay those of the site, even when the volume or pressure
  // below comes from the sea level run.
  MinimumGasResult out = site;
  out.volumeL = std::max(site.volumeL, sea.volumeL);
  out.pressureBar = std::max(site.pressureBar, sea.pressureBar);
  return out;
}

// The members in the order this answer has always listed them.
json::Value minimum_gas_json(const MinimumGasResult& r) {
  constexpr auto members = [](auto& o, const MinimumGasResult& m) {
    o.put("volumeL", m.volumeL);
    o.put("pressureBar", m.pressureBar);
    o.put("ascentTimeMin", m.ascentTimeMin);
    o.put("avgAscentAmbientBar", m.avgAscentAmbientBar);
  };
  // The order is passed explicitly because these keys are not sorted; a sorted object would list
  // them differently.
  return json::tree_object(r, members, json::KeyOrder::AsBuilt);
}

// The diver and cylinder counts are read as unsigned integers, which leaves zero as the one count
// for validate() to refuse. An absent altitude is accepted and goes on as an empty value.
const json::RecordReader<MinimumGasInput>& minimum_gas_input_reader() {
  using M = MinimumGasInput;
  static const auto reader = json::RecordReader<M>("MinimumGasInput")
                                 .required("depthM", &M::depthM, json::read_f64)
                                 .required("targetDepthM", &M::targetDepthM, json::read_f64)
                                 .required("rmvLPerMin", &M::rmvLPerMin, json::read_f64)
                                 .required("stressFactor", &M::stressFactor, json::read_f64)
                                 .required("divers", &M::divers, json::read_u32)
                                 .required("problemSolvingMin", &M::problemSolvingMin, json::read_f64)
                                 .required("ascentRateMPerMin", &M::ascentRateMPerMin, json::read_f64)
                                 .required("stopMin", &M::stopMin, json::read_f64)
                                 .required("cylinderSizeL", &M::cylinderSizeL, json::read_f64)
                                 .required("cylinderCount", &M::cylinderCount, json::read_u32)
                                 .required("waterType", &M::waterType, std::cref(plan::water_type_reader()))
                                 .optional("altitudeM", &M::altitudeM, json::read_f64);
  return reader;
}

}  // namespace quorvane::tools
