// Readers of the plan request, its levels, preceding dives and gases.
#include "json/read.hpp"
#include "plan/plan_read.hpp"
#include "plan/plan_read_detail.hpp"

namespace quorvane::plan {
namespace {

using json::Discipline;
using json::RecordReader;
using read_detail::enum_of;

// Built on the first call and shared from then on. The static lives until the program ends, so
// other readers can hold it through std::cref without copying it.
const RecordReader<GasCircuitLimits>& gas_circuit_limits_reader() {
  static const auto reader = RecordReader<GasCircuitLimits>("GasCircuitLimits")
                                 .optional("maxPpo2", &GasCircuitLimits::maxPpo2, json::read_f64)
                                 .optional("switchDepthM", &GasCircuitLimits::switchDepthM, json::read_f64);
  return reader;
}

// The order of the entries gives the positions counted below: id is 0, switchDepthM 3, useType 4,
// color 7 and volumeMultiplier 8. Inserting an entry in the middle would shift those behind it.
// The defaults 1.0 and false repeat the member initialisers of PlannedGas and have to change with
// them.
const RecordReader<PlannedGas>& planned_gas_reader() {
  // Positions 3, 5, 6 and 7 may hold null but must be present in the array
  // form; position 0 and 8 onwards may be left out.
  static const auto reader =
      RecordReader<PlannedGas>("PlannedGas")
          .optional("id", &PlannedGas::id, json::read_string)
          .required("o2Percent", &PlannedGas::o2Percent, json::read_f64)
          .required("hePercent", &PlannedGas::hePercent, json::read_f64)
          .optional_positional("switchDepthM", &PlannedGas::switchDepthM, json::read_f64)
          .required("useType", &PlannedGas::useType, enum_of<PlannedGasUse>(kPlannedGasUseNames))
          .optional_positional("tankSizeL", &PlannedGas::tankSizeL, json::read_f64)
          .optional_positional("workingPressureBar", &PlannedGas::workingPressureBar, json::read_f64)
          .optional_positional("color", &PlannedGas::color, json::read_string)
          .defaulted("volumeMultiplier", &PlannedGas::volumeMultiplier, json::read_f64, 1.0)
          .optional("maxPpo2", &PlannedGas::maxPpo2, json::read_f64)
          .optional("limitsOc", &PlannedGas::limitsOc, std::cref(gas_circuit_limits_reader()))
          .optional("limitsCcr", &PlannedGas::limitsCcr, std::cref(gas_circuit_limits_reader()))
          .defaulted("offboardDiluent", &PlannedGas::offboardDiluent, json::read_bool, false);
  return reader;
}

// bottomTimeMin is required whatever the time mode, so a noDeco level has to carry one too. The
// defaults, minutes and 3.0, match the member initialisers of DiveLevel.
const RecordReader<DiveLevel>& dive_level_reader() {
  static const auto reader =
      RecordReader<DiveLevel>("DiveLevel")
          .required("depthM", &DiveLevel::depthM, json::read_f64)
          .required("bottomTimeMin", &DiveLevel::bottomTimeMin, json::read_f64)
          .defaulted("timeMode", &DiveLevel::timeMode, enum_of<LevelTimeMode>(kLevelTimeModeNames),
                     LevelTimeMode::Minutes)
          .defaulted("ndlMarginMin", &DiveLevel::ndlMarginMin, json::read_f64, 3.0);
  return reader;
}

// Levels and gases go through the same list readers as those of the request itself, so both follow
// one set of rules. There is no entry for further preceding dives, which keeps a series one level
// deep. Without a config the member stays empty, and replay_request then uses the plan's.
const RecordReader<PrecedingDive>& preceding_dive_reader() {
  static const auto reader = RecordReader<PrecedingDive>("PrecedingDive")
                                 .required("startOffsetMin", &PrecedingDive::startOffsetMin, json::read_f64)
                                 .required("levels", &PrecedingDive::levels, read_dive_levels)
                                 .required("gases", &PrecedingDive::gases, read_planned_gases)
                                 .optional("config", &PrecedingDive::config, deserialize_plan_config);
  return reader;
}

// Without precedingDives the list is empty, so make_plan_context has no replays to build. The two
// optional times stay empty when left out, which keeps a missing value distinct from 0.
const RecordReader<PlanInput>& plan_input_reader() {
  static const auto reader =
      RecordReader<PlanInput>("PlanInput")
          .required("levels", &PlanInput::levels, read_dive_levels)
          .required("gases", &PlanInput::gases, read_planned_gases)
          .required("config", &PlanInput::config, deserialize_plan_config)
          .defaulted("precedingDives", &PlanInput::precedingDives, read_preceding_dives,
                     std::vector<PrecedingDive>{})
          .optional("startOffsetMin", &PlanInput::startOffsetMin, json::read_f64)
          .optional("surfaceIntervalOverrideMin", &PlanInput::surfaceIntervalOverrideMin, json::read_f64);
  return reader;
}

}  // namespace

Result<PlanInput> deserialize_plan_input(const json::Value& v) { return plan_input_reader()(v, Discipline::Planner); }

Result<std::vector<DiveLevel>> read_dive_levels(const json::Value& v) {
  // The nested readers are handed over as functions of the value alone, so each of these list
  // functions names the discipline itself rather than receiving it from its caller.
  return json::list_of(std::cref(dive_level_reader()))(v, Discipline::Planner);
}

Result<std::vector<PrecedingDive>> read_preceding_dives(const json::Value& v) {
  return json::list_of(std::cref(preceding_dive_reader()))(v, Discipline::Planner);
}

Result<std::vector<PlannedGas>> read_planned_gases(const json::Value& v) {
  return json::list_of(std::cref(planned_gas_reader()))(v, Discipline::Planner);
}

Result<std::optional<GasCircuitLimits>> read_gas_circuit_limits(const json::Value& v) {
  // The nullable wrapper is what lets the result be an empty optional, unlike the bare reader,
  // which yields a GasCircuitLimits.
  return json::nullable(std::cref(gas_circuit_limits_reader()))(v, Discipline::Planner);
}

// The index of the matching name is cast to the enum, so the name table and PlannedGasUse must
// keep the same order: "OcBailout" is found at index 3, the value of PlannedGasUse::OcBailout. The
// match is exact, including case, and a name outside the table gives an error rather than a
// default role.
Result<PlannedGasUse> read_planned_gas_use(std::string_view name) {
  for (std::size_t i = 0; i < kPlannedGasUseNames.size(); ++i) {
    if (kPlannedGasUseNames[i] == name) return static_cast<PlannedGasUse>(i);
  }
  return json::unknown_variant(name, kPlannedGasUseNames);
}

}  // namespace quorvane::plan
