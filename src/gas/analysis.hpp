#pragma once
// What one breathing gas does at one depth: ppO2, equivalent air and narcotic
// depths, density, maximum operating depth, the shallowest breathable depth,
// four verdicts and the warnings. The kernel is shared with the diluent check
// and the no-decompression calculator, so it takes plain numbers and never
// fails: out-of-range input goes through the same formulas.
#include <optional>
#include <vector>

#include "core/result.hpp"
#include "gas/gas_mix.hpp"
#include "gas/warnings.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "plan/quantities.hpp"

namespace quorvane::gas {

// The fixed limits every analysis is judged against.
inline constexpr double kDensityAdvisoryGl = 5.2;
inline constexpr double kDensityLimitGl = 6.2;
inline constexpr double kNarcosisAdvisoryM = 30;
inline constexpr double kPpo2LimitBar = 1.6;
inline constexpr double kPpo2AdvisoryFloorBar = 0.18;
inline constexpr double kPpo2FloorBar = 0.16;
// Deepest depth searched for the breathable depth.
inline constexpr double kBreathableSearchDepthM = 2000;

struct GasAnalysisRequest {
  std::optional<double> altitude_m;       // used only within 0..6000 m, else sea level
  std::optional<double> gas_temperature_c;  // used only within -5..50 °C
  double o2_percent = 0;
  double he_percent = 0;
  double depth_m = 0;
  double max_ppo2 = 0;
  std::optional<plan::WaterType> water_type;  // absent: salt
};

struct GasAnalysis {
  double ppo2 = 0;
  double eadM = 0;
  double endM = 0;
  double densityGl = 0;
  std::optional<double> modM;
  bool modAboveSurface = false;
  double densityAdvisoryGl = kDensityAdvisoryGl;
  double densityLimitGl = kDensityLimitGl;
  double narcosisAdvisoryM = kNarcosisAdvisoryM;
  double ppo2LimitBar = kPpo2LimitBar;
  double ppo2FloorBar = kPpo2FloorBar;
  double minDepthM = 0;
  CheckStatus ppo2Status = CheckStatus::Ok;
  CheckStatus modStatus = CheckStatus::Ok;
  CheckStatus densityStatus = CheckStatus::Ok;
  CheckStatus narcosisStatus = CheckStatus::Ok;
  std::vector<Warning> warnings;
};

GasAnalysis analyze_gas_mix(const GasAnalysisRequest& request);

// Shallowest depth (0.1 m grid) at which the oxygen percentage gives 0.16 bar:
// 0 when the surface already does; "This mix never carries enough oxygen to
// breathe." when not even 2000 m does.
Result<double> min_breathable_depth(double surface_pressure_bar, double bar_per_metre, double o2_percent);

// Replaces any helium-free warning in `warnings` by the one this depth calls
// for: a mix with less than 0.5 % helium deeper than 55 m on open circuit (40 m
// as a diluent) is warned about, the warning placed before the first density
// or narcosis warning.
void check_helium_free_depth(std::vector<Warning>& warnings, bool diluent, double he_percent, double depth_m);

// ---- The command's argument and answer ---------------------------------------

struct AnalysisInput {
  GasMix mix;
  double depthM = 0;
  double maxPpo2 = 0;
  std::optional<plan::WaterType> waterType;
  std::optional<double> altitudeM;
  std::optional<double> gasTemperatureC;
};

// Object or array of three to six members in declared order.
const json::RecordReader<AnalysisInput>& analysis_input_reader();

GasAnalysisRequest analysis_request(const AnalysisInput& input);

// The 17 members in their fixed order; non-finite numbers and an absent MOD
// become null.
json::Value gas_analysis_to_json(const GasAnalysis& analysis);

}  // namespace quorvane::gas
