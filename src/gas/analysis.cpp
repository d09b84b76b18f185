/*
 * Judges one breathing gas at one depth. A JSON argument is read into an input record, copied into
 * a plain request, run through the kernel and written back as JSON. The kernel works out absolute
 * pressure first and derives every gas figure from it, then builds the warnings from the
 * half-filled result, and sets the verdicts last. The order matters because the warning helpers
 * read figures stored earlier in the same result. The breathable-depth search and the helium-free
 * check can also be called on their own.
 */
#include "gas/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "json/write.hpp"
#include "plan/tool_site.hpp"

namespace quorvane::gas {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr char kNeverBreathable[] = "This mix never carries enough oxygen to breathe.";

// Marks the place for the helium-free warning, which goes in before the first match. A new density
// or narcosis code must be added here to keep that order.
bool is_density_or_narcosis(PlanIssueCode code) {
  return code == PlanIssueCode::MixDensityAboveLimit || code == PlanIssueCode::MixDensityAboveAdvisory ||
         code == PlanIssueCode::MixEadAboveAdvisory;
}

// What first and second mean depends on the kind: mostly the measured value and then its limit,
// but for ModShallowerThanDepth the MOD and then the depth. The third number and the diluent flag
// are left for the caller to set.
MixAdvisory advisory(MixAdvisoryKind kind, double first, double second) {
  MixAdvisory a;
  a.kind = kind;
  a.first = first;
  a.second = second;
  return a;
}

// The warnings of steps 1 to 5 of the analysis, in their fixed order.
std::vector<Warning> mix_limit_warnings(const GasAnalysis& r, double depth_m, double max_ppo2, double mod_m) {
  std::vector<Warning> out;
  // Each else-if pair gives at most one warning, the graver one first: 0.15 bar is Hypoxic, 0.17
  // bar NearHypoxic. The comparisons are strict, so a value exactly on a limit raises nothing.
  if (r.ppo2 < kPpo2FloorBar) {
    MixAdvisory a = advisory(MixAdvisoryKind::Hypoxic, r.ppo2, kPpo2FloorBar);
    // Zero here can also mean that no breathable depth was found, so the number alone does not
    // tell the two cases apart.
    a.third = r.minDepthM;
    out.push_back(advisory_to_warning(std::move(a)));
  } else if (r.ppo2 < kPpo2AdvisoryFloorBar) {
    out.push_back(advisory_to_warning(advisory(MixAdvisoryKind::NearHypoxic, r.ppo2, kPpo2AdvisoryFloorBar)));
  }
  // The fixed limit is tested before the diver's target, so a target above 1.6 bar can never
  // produce the target warning.
  if (r.ppo2 > kPpo2LimitBar) {
    out.push_back(advisory_to_warning(advisory(MixAdvisoryKind::Ppo2AboveAbsolute, r.ppo2, kPpo2LimitBar)));
  } else if (r.ppo2 > max_ppo2) {
    out.push_back(advisory_to_warning(advisory(MixAdvisoryKind::Ppo2AboveTarget, r.ppo2, max_ppo2)));
  }
  if (depth_m > mod_m) {
    out.push_back(advisory_to_warning(advisory(MixAdvisoryKind::ModShallowerThanDepth, mod_m, depth_m)));
  }
  if (r.densityGl > kDensityLimitGl) {
    out.push_back(advisory_to_warning(advisory(MixAdvisoryKind::DensityAboveLimit, r.densityGl, kDensityLimitGl)));
  } else if (r.densityGl > kDensityAdvisoryGl) {
    out.push_back(
        advisory_to_warning(advisory(MixAdvisoryKind::DensityAboveAdvisory, r.densityGl, kDensityAdvisoryGl)));
  }
  // Independent of the density pair above, so a dense and narcotic mix gets both warnings.
  if (r.eadM > kNarcosisAdvisoryM) {
    out.push_back(advisory_to_warning(advisory(MixAdvisoryKind::EadAboveAdvisory, r.eadM, kNarcosisAdvisoryM)));
  }
  return out;
}

}  // namespace

Result<double> min_breathable_depth(double surface_pressure_bar, double bar_per_metre, double o2_percent) {
  const double f_o2 = o2_percent / 100;
  if (surface_pressure_bar * f_o2 >= kPpo2FloorBar) return 0.0;
  // Also when the comparison cannot be made (NaN).
  if (!((surface_pressure_bar + kBreathableSearchDepthM * bar_per_metre) * f_o2 >= kPpo2FloorBar)) {
    return Error{kNeverBreathable};
  }
  // Bisection that keeps the pressure at lo below the floor and at hi on or above it; the two
  // tests above establish this. With 1 bar at the surface, 0.1 bar per metre and 10 % oxygen, the
  // first mid of 1000 m gives 10.1 bar of oxygen, so hi moves down, and the search closes in on 6
  // m.
  double lo = 0;
  double hi = kBreathableSearchDepthM;
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2;
    // No double is left between lo and hi, so further halving cannot move either; 200 rounds is
    // only an upper bound.
    if (mid <= lo || mid >= hi) break;
    if ((surface_pressure_bar + bar_per_metre * mid) * f_o2 < kPpo2FloorBar) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const double h = std::max(hi, 0.0);
  // Rounds up, since rounding down would give a depth short of the floor. The small subtraction
  // stops floating-point noise from adding a step: 6.00000000000001 gives 6.0, not 6.1.
  if (std::isfinite(h) && h > 1e-6) return std::ceil(10 * h - 1e-9) / 10;
  return 0.0;
}

void check_helium_free_depth(std::vector<Warning>& warnings, bool diluent, double he_percent, double depth_m) {
  // Erasing comes before the early returns, so an old warning disappears even when the new depth
  // or helium content calls for none, and repeated calls never pile up duplicates.
  std::erase_if(warnings, [](const Warning& w) { return w.code == PlanIssueCode::MixHeliumFreeTooDeep; });
  if (!(he_percent < 0.5)) return;
  const double limit = diluent ? 40.0 : 55.0;
  // The slack keeps a depth that is 55 m apart from rounding noise from being warned about.
  if (!std::isfinite(depth_m) || !(depth_m > limit + 1e-6)) return;
  MixAdvisory a = advisory(MixAdvisoryKind::HeliumFreeTooDeep, depth_m, limit);
  a.diluent = diluent;
  // With no density or narcosis warning present this is end(), and the insert becomes an append.
  const auto at = std::find_if(warnings.begin(), warnings.end(),
                               [](const Warning& w) { return is_density_or_narcosis(w.code); });
  warnings.insert(at, advisory_to_warning(std::move(a)));
}

GasAnalysis analyze_gas_mix(const GasAnalysisRequest& q) {
  // Altitude and temperature outside what the tools accept are not errors
  // here: the kernel also serves callers that have validated nothing.
  double altitude = 0;
  // An altitude of 7000 m is worked out as sea level without a warning, unlike a rejected
  // temperature, which is reported.
  if (q.altitude_m && std::isfinite(*q.altitude_m) && *q.altitude_m >= 0 && *q.altitude_m <= 6000) {
    altitude = *q.altitude_m;
  }
  const double ps = plan::surface_pressure_at_altitude(altitude);

  double temperature_factor = 1.0;
  bool temperature_out_of_range = false;
  if (q.gas_temperature_c) {
    const double t = *q.gas_temperature_c;
    if (std::isfinite(t) && t >= plan::kMinDensityTemperatureC && t <= plan::kMaxDensityTemperatureC) {
      // Gas density falls as absolute temperature rises: the factor is 1 at 0 °C and below 1 for
      // warmer gas.
      temperature_factor = plan::kZeroCelsiusK / (t + plan::kZeroCelsiusK);
    } else {
      // The factor stays 1, so density is still worked out, and the flag adds a warning later.
      temperature_out_of_range = true;
    }
  }

  const double k = plan::water_pressure_per_metre(q.water_type.value_or(plan::WaterType::Salt));
  const double o2 = q.o2_percent;
  const double he = q.he_percent;
  const double n2 = 100 - o2 - he;  // not clamped: the formulas take the mix as given
  const double f_o2 = o2 / 100;
  const double f_he = he / 100;
  const double f_n2 = n2 / 100;
  const double depth = q.depth_m;

  GasAnalysis r;
  const double p = ps + k * depth;
  r.ppo2 = f_o2 * p;
  // The depth at which air would have the same nitrogen pressure. It can be negative for a mix
  // poor in nitrogen.
  const double ead = (f_n2 * p / plan::kAirNitrogenFractionForEnd - ps) / k;
  r.eadM = ceil_tenth(ead);
  // Everything except helium counts as narcotic, oxygen included. With 1 bar at the surface and
  // 0.1 bar per metre, 50 % helium at 30 m leaves 2 of 4 bar, which equals 10 m.
  const double end = ((1 - f_he) * p - ps) / k;
  r.endM = ceil_tenth(end);
  r.densityGl = temperature_factor *
                (plan::kOxygenDensityGl * o2 + plan::kHeliumDensityGl * he + plan::kNitrogenDensityGl * n2) *
                p / 100;

  // The values made here are discarded, so the block checks the figures without changing them.
  // Input outside the envelope skips it.
  if (within_validated_envelope(o2, he, depth)) {
    (void)plan::PartialPressureBar::make(r.ppo2).expect(invariant::kPartialPressure);
    (void)plan::GasDensityGramsPerLitre::make(r.densityGl).expect(invariant::kDensity);
    (void)EquivalentAirDepthMeters::make(r.eadM).expect(invariant::kEad);
  }

  // Maximum operating depth for the diver's ppO2 target, whole metres.
  double mod = kInf;
  double mod_offset_m = kInf;  // (Pmax - Ps) / k, negative when the surface is already too deep
  // Without oxygen no depth reaches the target: the MOD stays infinite, cannot trigger the depth
  // warning, and is left out of the result.
  if (f_o2 > 0) {
    const double p_max = q.max_ppo2 / f_o2;
    mod_offset_m = (p_max - ps) / k;
    const double m = mod_offset_m;
    if (m <= 0) {
      mod = 0;
    } else {
      // Whole metres, rounded down to stay within the target. With 1 bar at the surface and 0.1
      // bar per metre, 32 % oxygen and a 1.4 bar target give 4.375 bar, so 33.75 m becomes 33. The
      // small addition keeps 29.9999999999 from dropping to 29.
      mod = std::isfinite(m) ? std::floor(m + 1e-9) : m;
    }
  }
  // Strictly negative: a mix that meets the target exactly at the surface has a MOD of 0 and is
  // not flagged.
  r.modAboveSurface = f_o2 > 0 && mod_offset_m < 0;

  // Repeats the tests of min_breathable_depth, so the search runs only when it has an answer.
  if (ps * f_o2 < kPpo2FloorBar && (ps + kBreathableSearchDepthM * k) * f_o2 >= kPpo2FloorBar) {
    const Result<double> breathable = min_breathable_depth(ps, k, o2);
    r.minDepthM = breathable.ok() ? breathable.value() : 0.0;
  }

  // Needs the pressure, density, air depth and breathable depth already stored in r. The MOD is
  // passed separately because r.modM is not filled until the end.
  r.warnings = mix_limit_warnings(r, depth, q.max_ppo2, mod);
  check_helium_free_depth(r.warnings, false, he, depth);
  if (temperature_out_of_range) {
    r.warnings.push_back(
        advisory_to_warning(advisory(MixAdvisoryKind::GasTemperatureOutOfRange, *q.gas_temperature_c, 0)));
  }
  // A gas that is too rich even at the surface already says so through its
  // MOD status; a depth remark on top would only repeat it.
  if (r.modAboveSurface) {
    std::erase_if(r.warnings, [](const Warning& w) { return w.code == PlanIssueCode::MixModShallowerThanDepth; });
  }

  // Uses the same thresholds as mix_limit_warnings, so change both together. With a 1.4 bar
  // target, 1.5 bar is a Warning and 1.7 bar an Error.
  if (r.ppo2 < kPpo2FloorBar || r.ppo2 > kPpo2LimitBar) {
    r.ppo2Status = CheckStatus::Error;
  } else if (r.ppo2 < kPpo2AdvisoryFloorBar || r.ppo2 > q.max_ppo2) {
    r.ppo2Status = CheckStatus::Warning;
  }
  // The flag is needed at depth 0, where a MOD clamped to 0 is not less than the depth.
  if (r.modAboveSurface || mod < depth) r.modStatus = CheckStatus::Error;
  // Density past the hard limit is still only a warning: the diver may have
  // no better gas, and the warning text says what to do.
  if (r.densityGl > kDensityAdvisoryGl) r.densityStatus = CheckStatus::Warning;
  if (r.eadM > kNarcosisAdvisoryM) r.narcosisStatus = CheckStatus::Warning;

  if (!r.modAboveSurface && std::isfinite(mod)) r.modM = mod;
  return r;
}

// ---- The command's argument and answer ---------------------------------------

const json::RecordReader<AnalysisInput>& analysis_input_reader() {
  // Built on the first call and then shared.
  static const auto reader =
      json::RecordReader<AnalysisInput>("AnalysisInput")
          .required("mix", &AnalysisInput::mix, std::cref(gas_mix_reader()))
          .required("depthM", &AnalysisInput::depthM, json::read_f64)
          .required("maxPpo2", &AnalysisInput::maxPpo2, json::read_f64)
          .optional("waterType", &AnalysisInput::waterType, std::cref(plan::water_type_reader()))
          .optional("altitudeM", &AnalysisInput::altitudeM, json::read_f64)
          .optional("gasTemperatureC", &AnalysisInput::gasTemperatureC, json::read_f64);
  return reader;
}

// Copies without checking. Absent values stay absent, so the kernel alone chooses the defaults.
GasAnalysisRequest analysis_request(const AnalysisInput& input) {
  GasAnalysisRequest q;
  q.altitude_m = input.altitudeM;
  q.gas_temperature_c = input.gasTemperatureC;
  q.o2_percent = input.mix.o2Percent;
  q.he_percent = input.mix.hePercent;
  q.depth_m = input.depthM;
  q.max_ppo2 = input.maxPpo2;
  q.water_type = input.waterType;
  return q;
}

// The members in the order this answer has always listed them.
json::Value gas_analysis_to_json(const GasAnalysis& a) {
  constexpr auto members = [](json::TreeMembers& o, const GasAnalysis& g) {
    o.put("ppo2", g.ppo2);
    o.put("eadM", g.eadM);
    o.put("endM", g.endM);
    o.put("densityGl", g.densityGl);
    o.put("modM", g.modM);
    o.put("modAboveSurface", g.modAboveSurface);
    o.put("densityAdvisoryGl", g.densityAdvisoryGl);
    o.put("densityLimitGl", g.densityLimitGl);
    o.put("narcosisAdvisoryM", g.narcosisAdvisoryM);
    o.put("ppo2LimitBar", g.ppo2LimitBar);
    o.put("ppo2FloorBar", g.ppo2FloorBar);
    o.put("minDepthM", g.minDepthM);
    o.put("ppo2Status", check_status_name(g.ppo2Status));
    o.put("modStatus", check_status_name(g.modStatus));
    o.put("densityStatus", check_status_name(g.densityStatus));
    o.put("narcosisStatus", check_status_name(g.narcosisStatus));
    warning_list_member(o, g.warnings);
  };
  // AsBuilt makes the order of the put calls the order of the output.
  return json::tree_object(a, members, json::KeyOrder::AsBuilt);
}

}  // namespace quorvane::gas
