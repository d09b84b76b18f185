#pragma once
// What an open-circuit dive becomes when a decompression cylinder cannot be
// used: the dive planned again without each deco gas in turn and without all
// of them, for the whole dive and, with turn points, as if it ended after
// each earlier level. An ascent that grows too long to be survivable gets a
// warning of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/plan_input.hpp"
#include "plan/scenario_options.hpp"
#include "scenarios/scenario_requests.hpp"

namespace quorvane::scenarios {

// Indices of the gases whose loss is planned (`DecoGas` and `OcBailout`), in
// list order.
std::vector<uint64_t> deco_gas_indices(const std::vector<plan::PlannedGas>& gases);

// The scenarios of `input` (no-decompression levels resolved here), each
// scoped by `scope_fn`; only the whole dive when `no_turn_points`. An invalid
// request, a rebreather plan or one without a `DecoGas`/`OcBailout` gas has
// none.
std::vector<plan::GasLossOption> loss_of_deco_scenarios(const plan::PlanInput& input,
                                                           const GasLossScopeFn& scope_fn, bool no_turn_points,
                                                           const ScenarioPlanners& planners = engine_planners());

// Whether one of the scenarios of `input` (turn points included) has the id
// `id`, told without planning: its levels, gases and circuit say.
bool is_gas_loss_scenario_id(const plan::PlanInput& input, std::string_view id);

// The one scenario of `input` whose id is `id` (turn points included),
// planned with a `lossOfDeco` scope; none when no scenario has that id.
std::optional<plan::GasLossOption> find_gas_loss_scenario(const plan::PlanInput& input, const std::string& id,
                                                             const ScenarioPlanners& planners = engine_planners());

}  // namespace quorvane::scenarios
