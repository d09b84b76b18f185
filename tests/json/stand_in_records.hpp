/*
 * Defines plain structs and, for each record, a function that returns one shared reader for it. A
 * reader is built by chaining one call per field, giving the JSON key, the member to fill, the
 * reader for the value and, where wanted, a fallback. The order of the calls is part of the
 * format: it sets the positions in the array form and which missing field is reported first.
 * Larger readers are put together from smaller ones, with PlanInput and SwitchCheck at the top.
 */
#pragma once
// Small records shaped like the planner's and the commands' real ones, used to
// exercise the record readers (and by the JSON fuzz target) without depending
// on the planner.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/read.hpp"

namespace quorvane::json::stand_in {

// The order must match the name list given to EnumReader, which links names to enumerators by
// position alone.
enum class TimeMode : uint8_t { Minutes, NoDeco };

struct DiveLevel {
  double depth_m = 0;
  double bottom_time_min = 0;
  TimeMode time_mode = TimeMode::Minutes;
  // Starts at 0 while the reader's fallback is 3.0, so a test can tell whether the fallback was
  // applied.
  double ndl_margin_min = 0;
};

// The reader is a function-local static: it is built on the first call, and the returned reference
// stays valid for the rest of the program, which lets other readers refer to it.
inline const RecordReader<DiveLevel>& dive_level_reader() {
  static const auto reader = RecordReader<DiveLevel>("DiveLevel")
                                 .required("depthM", &DiveLevel::depth_m, read_f64)
                                 .required("bottomTimeMin", &DiveLevel::bottom_time_min, read_f64)
                                 .defaulted("timeMode", &DiveLevel::time_mode,
                                            EnumReader<TimeMode>({"minutes", "noDeco"}), TimeMode::Minutes)
                                 .defaulted("ndlMarginMin", &DiveLevel::ndl_margin_min, read_f64, 3.0);
  return reader;
}

// Seven enumerators, in the same order as the seven names in planned_gas_reader; inserting one in
// only one of the two places would shift the meaning of the names after it.
enum class GasUse : uint8_t { BottomGas, DecoGas, TravelGas, OcBailout, CcrDiluent, DiluentBailout, CcrOxygen };

struct GasCircuitLimits {
  std::optional<double> max_ppo2;
  std::optional<double> switch_depth_m;
};

struct PlannedGas {
  std::optional<std::string> id;
  double o2_percent = 0;
  double he_percent = 0;
  std::optional<double> switch_depth_m;
  GasUse use_type = GasUse::BottomGas;
  std::optional<double> tank_size_l;
  std::optional<double> working_pressure_bar;
  std::optional<std::string> color;
  double volume_multiplier = 0;
  std::optional<double> max_ppo2;
  std::optional<GasCircuitLimits> limits_oc;
  std::optional<GasCircuitLimits> limits_ccr;
  // Set to the opposite of the reader's fallback, false, so a fallback that was not stored would
  // show.
  bool offboard_diluent = true;
};

// Uses all four kinds of field. They differ when a value is absent: required fails, defaulted
// stores its fallback, and optional leaves nullopt, as does optional_positional in an object. In
// an array, optional_positional must have its place filled, with null if there is no value.
inline const RecordReader<PlannedGas>& planned_gas_reader() {
  // Static because the reader below holds it through std::cref, twice, and must not outlive it.
  // Being declared first, it is also built first and destroyed last.
  static const auto limits = RecordReader<GasCircuitLimits>("GasCircuitLimits")
                                 .optional("maxPpo2", &GasCircuitLimits::max_ppo2, read_f64)
                                 .optional("switchDepthM", &GasCircuitLimits::switch_depth_m, read_f64);
  static const auto reader =
      RecordReader<PlannedGas>("PlannedGas")
          .optional("id", &PlannedGas::id, read_string)
          .required("o2Percent", &PlannedGas::o2_percent, read_f64)
          .required("hePercent", &PlannedGas::he_percent, read_f64)
          .optional_positional("switchDepthM", &PlannedGas::switch_depth_m, read_f64)
          .required("useType", &PlannedGas::use_type,
                    EnumReader<GasUse>({"BottomGas", "DecoGas", "TravelGas", "OcBailout", "CcrDiluent",
                                        "DiluentBailout", "CcrOxygen"}))
          .optional_positional("tankSizeL", &PlannedGas::tank_size_l, read_f64)
          .optional_positional("workingPressureBar", &PlannedGas::working_pressure_bar, read_f64)
          .optional_positional("color", &PlannedGas::color, read_string)
          .defaulted("volumeMultiplier", &PlannedGas::volume_multiplier, read_f64, 1.0)
          .optional("maxPpo2", &PlannedGas::max_ppo2, read_f64)
          .optional("limitsOc", &PlannedGas::limits_oc, std::cref(limits))
          .optional("limitsCcr", &PlannedGas::limits_ccr, std::cref(limits))
          .defaulted("offboardDiluent", &PlannedGas::offboard_diluent, read_bool, false);
  return reader;
}

enum class Algorithm : uint8_t { Buhlmann, Thalmann, Hybrid };
enum class WaterType : uint8_t { Salt, Fresh };

struct AscentRates {
  double max_depth_to_first_stop = 0;
  double between_stops = 0;
  double last_stop_to_surface = 0;
};

// The numeric members start at 0 and the reader supplies the real fallbacks, such as 85.0 for
// gf_high and 8 for max_labels_per_depth.
struct Config {
  Algorithm algorithm = Algorithm::Buhlmann;
  AscentRates ascent_rates;
  uint32_t ccr_mask_clear_count = 0;
  double gf_high = 0;
  std::size_t max_labels_per_depth = 0;
  std::optional<uint64_t> max_runtime_ms;
  WaterType water_type = WaterType::Salt;
};

inline const RecordReader<Config>& config_reader() {
  static const auto ascent = RecordReader<AscentRates>("AscentRates")
                                 .required("maxDepthToFirstStop", &AscentRates::max_depth_to_first_stop, read_f64)
                                 .required("betweenStops", &AscentRates::between_stops, read_f64)
                                 .required("lastStopToSurface", &AscentRates::last_stop_to_surface, read_f64);
  // Only algorithm is required, and it is declared first, so a one-element array is enough. The
  // AscentRates fallback lists its values in member order: 9 to the first stop, 3 between stops
  // and 1 to the surface.
  static const auto reader =
      RecordReader<Config>("Config")
          .required("algorithm", &Config::algorithm, EnumReader<Algorithm>({"Buhlmann", "Thalmann", "Hybrid"}))
          .defaulted("ascentRates", &Config::ascent_rates, ascent, AscentRates{9, 3, 1})
          .defaulted("ccrMaskClearCount", &Config::ccr_mask_clear_count, read_u32, 0u)
          .defaulted("gfHigh", &Config::gf_high, read_f64, 85.0)
          .defaulted("maxLabelsPerDepth", &Config::max_labels_per_depth, read_usize, std::size_t{8})
          .optional("maxRuntimeMs", &Config::max_runtime_ms, read_u64)
          .defaulted("waterType", &Config::water_type, EnumReader<WaterType>({"Salt", "Fresh"}), WaterType::Salt);
  return reader;
}

// The offset comes first here and is required, whereas in PlanInput it is optional and comes after
// the lists, so the array forms of the two differ.
struct PrecedingDive {
  double start_offset_min = 0;
  std::vector<DiveLevel> levels;
  std::vector<PlannedGas> gases;
  std::optional<Config> config;
};

struct PlanInput {
  std::vector<DiveLevel> levels;
  std::vector<PlannedGas> gases;
  Config config;
  std::vector<PrecedingDive> preceding_dives;
  std::optional<double> start_offset_min;
  std::optional<double> surface_interval_override_min;
};

// Calling the other reader functions inside the initializers makes sure that those readers are
// built before this one refers to them.
inline const RecordReader<PlanInput>& plan_input_reader() {
  // The list readers are shared by PlanInput and PrecedingDive, so levels and gases follow the
  // same rules in both places.
  static const auto levels = list_of(std::cref(dive_level_reader()));
  static const auto gases = list_of(std::cref(planned_gas_reader()));
  static const auto preceding = RecordReader<PrecedingDive>("PrecedingDive")
                                    .required("startOffsetMin", &PrecedingDive::start_offset_min, read_f64)
                                    .required("levels", &PrecedingDive::levels, levels)
                                    .required("gases", &PrecedingDive::gases, gases)
                                    .optional("config", &PrecedingDive::config, std::cref(config_reader()));
  // A missing precedingDives becomes an empty vector, but null is refused because the field is
  // defaulted, not optional. The two offsets accept null and become nullopt.
  static const auto reader =
      RecordReader<PlanInput>("PlanInput")
          .required("levels", &PlanInput::levels, levels)
          .required("gases", &PlanInput::gases, gases)
          .required("config", &PlanInput::config, std::cref(config_reader()))
          .defaulted("precedingDives", &PlanInput::preceding_dives, list_of(preceding), std::vector<PrecedingDive>{})
          .optional("startOffsetMin", &PlanInput::start_offset_min, read_f64)
          .optional("surfaceIntervalOverrideMin", &PlanInput::surface_interval_override_min, read_f64);
  return reader;
}

// Command argument records.
struct GasMix {
  double o2_percent = 0;
  double he_percent = 0;
};

// Holds the same record once as a required and once as an optional member, which lets tests follow
// a rule into nested objects.
struct SwitchCheck {
  GasMix from_gas;
  double depth_m = 0;
  std::optional<GasMix> to_gas;
  std::vector<uint8_t> record_address;
};

inline const RecordReader<GasMix>& gas_mix_reader() {
  static const auto reader = RecordReader<GasMix>("GasMix")
                                 .required("o2Percent", &GasMix::o2_percent, read_f64)
                                 .required("hePercent", &GasMix::he_percent, read_f64);
  return reader;
}

// Nothing here selects a discipline; it is passed in with each read, so the same reader can serve
// both rules. A missing recordAddress gives an empty vector.
inline const RecordReader<SwitchCheck>& switch_check_reader() {
  static const auto reader = RecordReader<SwitchCheck>("SwitchCheck")
                                 .required("fromGas", &SwitchCheck::from_gas, std::cref(gas_mix_reader()))
                                 .required("depthM", &SwitchCheck::depth_m, read_f64)
                                 .optional("toGas", &SwitchCheck::to_gas, std::cref(gas_mix_reader()))
                                 .defaulted("recordAddress", &SwitchCheck::record_address, read_byte_list,
                                            std::vector<uint8_t>{});
  return reader;
}

}  // namespace quorvane::json::stand_in
