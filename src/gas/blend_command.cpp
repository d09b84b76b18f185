/*
 * Turns a request to blend gas in a cylinder into a fill plan and writes that plan as JSON. The
 * readers fill nested records, the calculation passes one plan through the blending, decanting,
 * volume and temperature stages, and the member lists at the end describe its output. Each stage
 * adds to the plan the earlier ones left, so their order is part of the result. A request without
 * a supply skips decanting and has no supply report.
 */
#include "gas/blend_command.hpp"
#include "json/members.hpp"

#include <functional>
#include <vector>

namespace quorvane::gas {

// Like the other readers here, a function-local static: built on the first call and then handed
// out by reference. A reader that refers to another one calls its function, which builds it in
// time, so no start-up order has to be kept.
const json::RecordReader<TankState>& tank_state_reader() {
  static const auto reader = json::RecordReader<TankState>("TankState")
                                 .required("o2Percent", &TankState::o2Percent, json::read_f64)
                                 .required("hePercent", &TankState::hePercent, json::read_f64)
                                 .required("pressureBar", &TankState::pressureBar, json::read_f64);
  return reader;
}

const json::RecordReader<SourceCylinder>& source_cylinder_reader() {
  static const auto reader = json::RecordReader<SourceCylinder>("SourceCylinder")
                                 .required("sizeL", &SourceCylinder::sizeL, json::read_f64)
                                 .required("pressureBar", &SourceCylinder::pressureBar, json::read_f64);
  return reader;
}

const json::RecordReader<BlendingSupply>& blending_supply_reader() {
  // One list reader serves all three gases. It is static, like the reader that uses it, and must
  // be declared before it.
  static const auto sources = json::list_of(std::cref(source_cylinder_reader()));
  // A list left out of the supply reads as empty, so a supply may name only the gases it has.
  static const auto reader =
      json::RecordReader<BlendingSupply>("BlendingSupply")
          .required("targetSizeL", &BlendingSupply::targetSizeL, json::read_f64)
          .defaulted("oxygenSources", &BlendingSupply::oxygenSources, sources, std::vector<SourceCylinder>{})
          .defaulted("heliumSources", &BlendingSupply::heliumSources, sources, std::vector<SourceCylinder>{})
          .defaulted("topUpSources", &BlendingSupply::topUpSources, sources, std::vector<SourceCylinder>{});
  return reader;
}

const json::RecordReader<BlendingInput>& blending_input_reader() {
  // An absent supply stays without a value, which is different from a supply whose lists are
  // empty: only the latter goes through decanting and gets a report.
  static const auto reader =
      json::RecordReader<BlendingInput>("BlendingInput")
          .required("current", &BlendingInput::current, std::cref(tank_state_reader()))
          .required("target", &BlendingInput::target, std::cref(gas_mix_reader()))
          .required("targetPressureBar", &BlendingInput::targetPressureBar, json::read_f64)
          .optional("supply", &BlendingInput::supply, std::cref(blending_supply_reader()))
          .optional("cylinderSizeL", &BlendingInput::cylinderSizeL, json::read_f64)
          .optional("fillTemperatureC", &BlendingInput::fillTemperatureC, json::read_f64)
          .optional("settledTemperatureC", &BlendingInput::settledTemperatureC, json::read_f64);
  return reader;
}

// Runs the stages on a single plan that is changed along the way. The optional cylinder size and
// temperatures are handed on as they came, absent or not, so the stage that takes them has to deal
// with a missing value.
BlendPlan calculate_gas_blend(const BlendingInput& input) {
  // The mixes and pressures go in as typed: the blending formulas themselves
  // turn an impossible request into a warning.
  BlendPlan plan = blend_steps(input.current.o2Percent, input.current.hePercent, input.current.pressureBar,
                               input.target.o2Percent, input.target.hePercent, input.targetPressureBar);
  // Taken from the plan as well as the typed pressure, and worked out once so that decanting and
  // volumes count from the same starting point.
  const double start = blend_start_pressure(plan, input.current.pressureBar);
  if (input.supply) {
    // A working copy for this one calculation, since the input is const. The report is made after
    // decanting has gone through the steps, and it takes the supply by move, so nothing may use
    // the supply after that.
    PreparedSupply supply = prepare_supply(*input.supply);
    decant_steps(supply, plan.steps, start);
    plan.supplyReport = supply_report(std::move(supply), plan.steps);
  }
  // Volumes and decanting work on the settled pressures; only the figures to
  // fill to carry the temperature correction.
  plan.addedVolumes = added_volumes(plan, start, input.cylinderSizeL);
  apply_fill_temperature(plan, input.fillTemperatureC, input.settledTemperatureC);
  return plan;
}

namespace {

// The records' members in the order the blend answer has always listed them.

constexpr auto decant_stage_members = [](auto& o, const DecantStage& s) {
  // The member lists run from the innermost record outwards, because each must be declared before
  // the one that names it.
  o.put("sourceIndex", s.sourceIndex);
  o.put("sourceSizeL", s.sourceSizeL);
  o.put("sourceStartBar", s.sourceStartBar);
  o.put("sourceAfterBar", s.sourceAfterBar);
  o.put("transferredBar", s.transferredBar);
  o.put("transferredVolumeL", s.transferredVolumeL);
  o.put("targetAfterBar", s.targetAfterBar);
};

// A shortfall does not remove the decant entry: it is written with achievable, the pressure
// reached and the missing bar side by side.
constexpr auto decant_members = [](auto& o, const DecantPlan& d) {
  o.put("gas", supply_gas_name(d.gas));
  o.put("achievable", d.achievable);
  o.put("achievedPressureBar", d.achievedPressureBar);
  o.put("shortfallBar", d.shortfallBar);
  o.objects("stages", d.stages, decant_stage_members);
};

// Used for each entry of the plan's steps. The first seven members are written for every step; the
// decant details and the fill figure appear only when they were set.
constexpr auto step_members = [](auto& o, const BlendStep& step) {
  o.put("number", step.number);
  o.put("action", step.action);
  o.put("amountBar", step.amountBar);
  o.put("afterO2Percent", step.afterO2Percent);
  o.put("afterHePercent", step.afterHePercent);
  o.put("afterPressureBar", step.afterPressureBar);
  o.put("instruction", step.instruction);
  // The test guards the dereference inside the lambda, which refers to the step by reference.
  if (step.decant) o.object("decant", [&](auto& d) { decant_members(d, *step.decant); });
  if (step.fillToBar) o.put("fillToBar", *step.fillToBar);
};

constexpr auto source_remaining_members = [](auto& o, const SourceRemaining& r) {
  o.put("gas", supply_gas_name(r.gas));
  o.put("sourceIndex", r.sourceIndex);
  o.put("sizeL", r.sizeL);
  o.put("startPressureBar", r.startPressureBar);
  o.put("remainingPressureBar", r.remainingPressureBar);
  o.put("deliveredVolumeL", r.deliveredVolumeL);
};

// The warnings are handed on here even when the list is empty, unlike those of the plan itself.
constexpr auto supply_report_members = [](json::TreeMembers& o, const SupplyReport& report) {
  o.put("achievable", report.achievable);
  o.objects("remaining", report.remaining, source_remaining_members);
  warning_list_member(o, report.warnings);
};

// The six members from steps to isValid, leaving out the warnings, are written for every plan. A
// plan without warnings, bleed, supply, volumes or fill figure therefore has exactly those six.
constexpr auto blend_plan_members = [](json::TreeMembers& o, const BlendPlan& plan) {
  o.objects("steps", plan.steps, step_members);
  o.put("finalO2Percent", plan.finalO2Percent);
  o.put("finalHePercent", plan.finalHePercent);
  o.put("finalN2Percent", plan.finalN2Percent);
  o.put("finalPressureBar", plan.finalPressureBar);
  o.put("isValid", plan.isValid);
  // Left out when empty, so a reader of the answer must take a missing list as no warnings.
  if (!plan.warnings.empty()) warning_list_member(o, plan.warnings);
  if (plan.bleedToBar) o.put("bleedToBar", *plan.bleedToBar);
  if (plan.supplyReport) o.object("supplyReport", [&](auto& r) { supply_report_members(r, *plan.supplyReport); });
  // These three volumes have no member list of their own, so they are written in place, and as a
  // group: all three or none.
  if (plan.addedVolumes) {
    o.object("addedVolumes", [&](auto& v) {
      v.put("oxygenL", plan.addedVolumes->oxygenL);
      v.put("heliumL", plan.addedVolumes->heliumL);
      v.put("topUpL", plan.addedVolumes->topUpL);
    });
  }
  // The figure for the whole plan, separate from the one that each step may carry under the same
  // name.
  if (plan.fillToBar) o.put("fillToBar", *plan.fillToBar);
};

}  // namespace

// AsBuilt keeps the members in the order of the put calls above, so moving a line there changes
// the answer.
json::Value blend_plan_to_json(const BlendPlan& plan) {
  return json::tree_object(plan, blend_plan_members, json::KeyOrder::AsBuilt);
}

}  // namespace quorvane::gas
