#include "gas/blend_command.hpp"

#include <functional>
#include <vector>

namespace quorvane::gas {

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
  static const auto sources = json::list_of(std::cref(source_cylinder_reader()));
  static const auto reader =
      json::RecordReader<BlendingSupply>("BlendingSupply")
          .required("targetSizeL", &BlendingSupply::targetSizeL, json::read_f64)
          .defaulted("oxygenSources", &BlendingSupply::oxygenSources, sources, std::vector<SourceCylinder>{})
          .defaulted("heliumSources", &BlendingSupply::heliumSources, sources, std::vector<SourceCylinder>{})
          .defaulted("topUpSources", &BlendingSupply::topUpSources, sources, std::vector<SourceCylinder>{});
  return reader;
}

const json::RecordReader<BlendingInput>& blending_input_reader() {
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

BlendPlan calculate_gas_blend(const BlendingInput& input) {
  // The mixes and pressures go in as typed: the blending formulas themselves
  // turn an impossible request into a warning.
  BlendPlan plan = blend_steps(input.current.o2Percent, input.current.hePercent, input.current.pressureBar,
                               input.target.o2Percent, input.target.hePercent, input.targetPressureBar);
  const double start = blend_start_pressure(plan, input.current.pressureBar);
  if (input.supply) {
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

json::Value decant_to_json(const DecantPlan& decant) {
  json::Value out = json::Value::object();
  out.push("gas", supply_gas_name(decant.gas));
  out.push("achievable", decant.achievable);
  out.push("achievedPressureBar", decant.achievedPressureBar);
  out.push("shortfallBar", decant.shortfallBar);
  json::Value stages = json::Value::array();
  for (const DecantStage& s : decant.stages) {
    json::Value stage = json::Value::object();
    stage.push("sourceIndex", s.sourceIndex);
    stage.push("sourceSizeL", s.sourceSizeL);
    stage.push("sourceStartBar", s.sourceStartBar);
    stage.push("sourceAfterBar", s.sourceAfterBar);
    stage.push("transferredBar", s.transferredBar);
    stage.push("transferredVolumeL", s.transferredVolumeL);
    stage.push("targetAfterBar", s.targetAfterBar);
    stages.push_back(std::move(stage));
  }
  out.push("stages", std::move(stages));
  return out;
}

json::Value step_to_json(const BlendStep& step) {
  json::Value out = json::Value::object();
  out.push("number", step.number);
  out.push("action", step.action);
  out.push("amountBar", step.amountBar);
  out.push("afterO2Percent", step.afterO2Percent);
  out.push("afterHePercent", step.afterHePercent);
  out.push("afterPressureBar", step.afterPressureBar);
  out.push("instruction", step.instruction);
  if (step.decant) out.push("decant", decant_to_json(*step.decant));
  if (step.fillToBar) out.push("fillToBar", *step.fillToBar);
  return out;
}

json::Value supply_report_to_json(const SupplyReport& report) {
  json::Value out = json::Value::object();
  out.push("achievable", report.achievable);
  json::Value remaining = json::Value::array();
  for (const SourceRemaining& r : report.remaining) {
    json::Value row = json::Value::object();
    row.push("gas", supply_gas_name(r.gas));
    row.push("sourceIndex", r.sourceIndex);
    row.push("sizeL", r.sizeL);
    row.push("startPressureBar", r.startPressureBar);
    row.push("remainingPressureBar", r.remainingPressureBar);
    row.push("deliveredVolumeL", r.deliveredVolumeL);
    remaining.push_back(std::move(row));
  }
  out.push("remaining", std::move(remaining));
  write_warning_list(out, report.warnings);
  return out;
}

}  // namespace

json::Value blend_plan_to_json(const BlendPlan& plan) {
  json::Value out = json::Value::object();
  json::Value steps = json::Value::array();
  for (const BlendStep& step : plan.steps) steps.push_back(step_to_json(step));
  out.push("steps", std::move(steps));
  out.push("finalO2Percent", plan.finalO2Percent);
  out.push("finalHePercent", plan.finalHePercent);
  out.push("finalN2Percent", plan.finalN2Percent);
  out.push("finalPressureBar", plan.finalPressureBar);
  out.push("isValid", plan.isValid);
  if (!plan.warnings.empty()) write_warning_list(out, plan.warnings);
  if (plan.bleedToBar) out.push("bleedToBar", *plan.bleedToBar);
  if (plan.supplyReport) out.push("supplyReport", supply_report_to_json(*plan.supplyReport));
  if (plan.addedVolumes) {
    json::Value volumes = json::Value::object();
    volumes.push("oxygenL", plan.addedVolumes->oxygenL);
    volumes.push("heliumL", plan.addedVolumes->heliumL);
    volumes.push("topUpL", plan.addedVolumes->topUpL);
    out.push("addedVolumes", std::move(volumes));
  }
  if (plan.fillToBar) out.push("fillToBar", *plan.fillToBar);
  return out;
}

}  // namespace quorvane::gas
