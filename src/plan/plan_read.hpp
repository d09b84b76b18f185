#pragma once
// Readers of the plan request records from a parsed JSON value.
//
// Each reader returns the complete record or the first error text, worded as
// the front end expects it ("missing field `levels`", "invalid type: null,
// expected a sequence", ...); the text is the command's whole answer.
//
// Readers check presence and JSON types only: they clamp nothing and check no
// range beyond what a field's type can hold. A record is read from a JSON
// object (one value per key, the last given, visited in ascending key order;
// unknown keys skipped) or from a JSON array holding the fields in declared
// order. Readers returning std::optional give none for JSON null.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "plan/plan_config.hpp"
#include "plan/plan_input.hpp"

namespace quorvane::plan {

// ---- The request -------------------------------------------------------------

Result<PlanInput> deserialize_plan_input(const json::Value& v);
Result<std::vector<DiveLevel>> read_dive_levels(const json::Value& v);
Result<std::vector<PrecedingDive>> read_preceding_dives(const json::Value& v);

// ---- Gases ---------------------------------------------------------------------

Result<std::vector<PlannedGas>> read_planned_gases(const json::Value& v);
Result<std::optional<GasCircuitLimits>> read_gas_circuit_limits(const json::Value& v);
// A role name to its role, or the unknown-variant error listing all seven.
Result<PlannedGasUse> read_planned_gas_use(std::string_view name);

// ---- The configuration -----------------------------------------------------

Result<PlanConfig> deserialize_plan_config(const json::Value& v);

Result<std::vector<DescentSegment>> read_descent_segments(const json::Value& v);
Result<AscentRates> read_ascent_rates(const json::Value& v);
Result<std::vector<CcrSetpoint>> read_ccr_setpoints(const json::Value& v);
Result<SetpointSwitch> read_setpoint_switch(const json::Value& v);

// Also the reader of the gas tools' counter-diffusion settings: same keys
// (kIcdCheckConfigKeys), same minDepthM default.
Result<std::optional<IcdCheckConfig>> read_icd_check_config(const json::Value& v);
// The record reader itself, for the gas commands' "config" argument, which is
// read with the command discipline (a member given twice is refused).
const json::RecordReader<IcdCheckConfig>& icd_check_config_reader();
Result<std::optional<SafetyStopConfig>> read_safety_stop_config(const json::Value& v);
Result<std::optional<AirBreakConfig>> read_air_break_config(const json::Value& v);
Result<std::optional<GasReservePolicy>> read_gas_reserve_policy(const json::Value& v);
Result<std::optional<GasReserveRule>> read_gas_reserve_rule(const json::Value& v);
Result<std::optional<OverrunConfig>> read_overrun_config(const json::Value& v);
Result<std::vector<OverrunRow>> read_overrun_rows(const json::Value& v);

Result<std::optional<HybridPlanConfig>> read_hybrid_plan_config(const json::Value& v);
Result<std::optional<FrontierConfig>> read_frontier_config(const json::Value& v);

// Tagged by "kind"; null is a type error (the configuration supplies Setpoint
// only for a missing key).
Result<LoopMode> read_loop_mode(const json::Value& v);
Result<std::optional<ContingencyConfig>> read_contingency_config(const json::Value& v);
Result<InertSplit> read_inert_split(const json::Value& v);
Result<std::vector<uint64_t>> read_loop_gas_indices(const json::Value& v);

Result<ScrModel> read_scr_model(const json::Value& v);
Result<ScrModelConfig> read_scr_model_config(const json::Value& v);
Result<std::optional<ScrConfig>> read_scr_config(const json::Value& v);

}  // namespace quorvane::plan
