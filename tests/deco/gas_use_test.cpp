/*
 * Checks how a dive schedule becomes litres and bar for each cylinder. Rows carry an end time, and
 * each pair of neighbouring rows is breathed at the pressure of its mean depth, at the working
 * rate before the decompression start and at the lower rate after it. The tests move from volumes
 * by gas label, through cylinder rows on open and closed circuit, to the loop budget inputs and
 * the consumption and ledger after a bailout. Many schedules stay at 0 m, so that pressure is
 * constant and the expected volume is just minutes times rate times surface pressure.
 */
#include "deco/gas_use.hpp"

#include <gtest/gtest.h>

#include "deco/bailout_gas.hpp"

namespace quorvane::deco {
namespace {

using plan::GasRole;
using plan::PlannedGasUse;
using plan::ScheduleStep;
using plan::StepType;

// Surface pressure in bar. Together with the bar per metre below it gives the pressure at depth d
// as kPs + kK * d, for example 1.01325 + 0.1005181625 * 40 = 5.034 bar at 40 m.
constexpr double kPs = 1.01325;
constexpr double kK = 0.1005181625;

// The time is when the row ends, so a row has a duration only through the row before it, and a
// schedule needs two rows to use any gas. The type matters because the first Stop row is what
// marks the start of decompression.
ScheduleStep row(double t, double d, const char* gas, StepType type = StepType::Level) {
  ScheduleStep s;
  s.timeMin = t;
  s.depthM = d;
  s.gas = gas;
  s.stepType = type;
  return s;
}

// Oxygen and helium are fractions here (0.21), while the rows report percent (21.0). Size and fill
// stay unset unless given, which is a different case from a size of 0; both cases are tested
// below.
plan::PlannerGas cylinder(double o2, double he, PlannedGasUse use, std::optional<double> size = std::nullopt,
                             std::optional<double> fill = std::nullopt) {
  plan::PlannerGas g;
  g.o2_fraction = o2;
  g.he_fraction = he;
  g.use_type = use;
  g.tank_size_l = size;
  g.working_pressure_bar = fill;
  return g;
}

// The two rates differ on purpose: any minute booked to the wrong phase changes the expected
// volume by 5 L at surface pressure. Closed-circuit tests start from this too and then set
// ccrMode.
plan::PlanConfig oc_config() {
  plan::PlanConfig c;
  c.workingSacLPerMin = 20;
  c.decoSacLPerMin = 15;
  return c;
}

// A descent is charged at its mean depth: one minute from 0 to 10 m counts as 5 m, so 20 *
// (1.01325 + 0.1005181625 * 5) = 30.3168 L. With no decompression start given, the working rate
// applies throughout.
TEST(GasUse, DescentMinuteOnAir) {
  const std::vector<ScheduleStep> steps{row(0, 0, "air"), row(1, 10, "air")};
  const auto volume = volume_by_label(steps, kPs, kK, open_circuit_rates(oc_config()), std::nullopt, std::nullopt);
  ASSERT_EQ(volume.size(), 1u);
  EXPECT_DOUBLE_EQ(volume.at("air"), 30.31681625);
  // Ties the literal above to its formula without calling the code under test, so a changed
  // constant shows up here as a wrong expectation rather than as a wrong volume.
  EXPECT_DOUBLE_EQ(20 * (1.01325 + 0.1005181625 * 5), 30.31681625);
}

TEST(GasUse, WorkingRateUntilTheRowBeforeTheFirstStop) {
  // Rows every 5 minutes; the first Stop row ends at 30 min after a row at 25 min.
  std::vector<ScheduleStep> steps;
  // Everything lies at 0 m, so the volume depends only on how minutes are shared between the two
  // rates: 25 min at 20 and 10 min at 15 give 650 * 1.01325 = 658.61 L.
  for (int t = 0; t <= 25; t += 5) steps.push_back(row(t, 0, "air"));
  steps.push_back(row(30, 0, "air", StepType::Stop));
  steps.push_back(row(35, 0, "air", StepType::Stop));
  ASSERT_EQ(decompression_start(steps), 25.0);
  const auto volume = volume_by_label(steps, kPs, kK, BreathingRates{20, 15}, decompression_start(steps), std::nullopt);
  EXPECT_DOUBLE_EQ(volume.at("air"), (25 * 20 + 10 * 15) * kPs);
  // A pair that straddles the split is divided.
  const auto split = volume_by_label(steps, kPs, kK, BreathingRates{20, 15}, 27.0, std::nullopt);
  EXPECT_DOUBLE_EQ(split.at("air"), (27 * 20 + 8 * 15) * kPs);
  // No Stop row: no decompression phase.
  EXPECT_FALSE(decompression_start(std::vector<ScheduleStep>{row(0, 0, "air"), row(5, 10, "air")}));
}

TEST(GasUse, OpenCircuitRows) {
  // Two cylinders of air each show the whole volume; a gas never breathed has no row.
  std::vector<plan::PlannerGas> gases{cylinder(0.21, 0, PlannedGasUse::BottomGas, 12, 200),
                                         cylinder(0.21, 0, PlannedGasUse::BottomGas),
                                         cylinder(0.5, 0, PlannedGasUse::DecoGas, 7, 200)};
  // Only this cylinder gets an id, so the row must copy it from the cylinder and not from the gas
  // label that both air cylinders share.
  gases[0].id = "back";
  const std::vector<ScheduleStep> steps{row(0, 0, "air"), row(1, 10, "air")};
  const auto rows = summarize_gas_use(steps, gases, oc_config(), kPs, kK);
  // Three cylinders give two rows: usage is looked up by gas label, and no schedule row names the
  // 50% mix. The volume is repeated on both air rows, not divided between them, so adding the rows
  // up would count the air twice.
  ASSERT_EQ(rows.size(), 2u);
  const auto& full = rows[0];
  EXPECT_DOUBLE_EQ(full.volumeLiters, 30.31681625);
  EXPECT_EQ(full.gasIndex, 0u);
  EXPECT_EQ(full.gasIndices, std::vector<uint64_t>{0});
  EXPECT_EQ(full.gasId, "back");
  EXPECT_EQ(full.o2Percent, 21.0);
  EXPECT_EQ(full.role, GasRole::OpenCircuit);
  EXPECT_EQ(full.effectiveSizeL, 12.0);
  EXPECT_EQ(full.fillPressureBar, 200.0);
  EXPECT_EQ(full.openingVolumeL, 2400.0);
  // Pressure falls by volume over size: 30.3168 L from 12 L is 2.526 bar, leaving 197.47 of 200
  // bar. In litres that is 2400 - 30.32 = 2369.68 L, and with gas to spare the deficit stays unset
  // instead of being 0.
  EXPECT_DOUBLE_EQ(*full.remainingBar, 200 - 30.31681625 / 12);
  EXPECT_DOUBLE_EQ(*full.endVolumeL, 2400 - 30.31681625);
  EXPECT_FALSE(full.deficitL);
  // Without size or fill: gas, index, id, volume and role only.
  const auto& bare = rows[1];
  EXPECT_EQ(bare.gasIndex, 1u);
  EXPECT_DOUBLE_EQ(bare.volumeLiters, 30.31681625);
  EXPECT_FALSE(bare.remainingBar);
  EXPECT_FALSE(bare.effectiveSizeL);
  EXPECT_FALSE(bare.remainingFraction);
}

// A size of 0 is set but is treated like a missing one. Turning litres into bar divides by the
// size, so all pressure figures must stay empty, while the row itself is still listed.
TEST(GasUse, CylinderOfNoSizeReportsNoPressures) {
  const std::vector<plan::PlannerGas> gases{cylinder(0.21, 0, PlannedGasUse::BottomGas, 0, 200)};
  const auto rows = summarize_gas_use(std::vector<ScheduleStep>{row(0, 0, "air"), row(1, 10, "air")}, gases,
                                      oc_config(), kPs, kK);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].remainingBar);
  EXPECT_FALSE(rows[0].deficitBar);
  EXPECT_FALSE(rows[0].effectiveSizeL);
}

// Asks 300 L of a 1 L cylinder at 200 bar, which holds 200 L. Delivery stops at the 200 L
// available and the end figures stop at 0 instead of going negative. The missing 100 L is reported
// separately, as 100 bar for this 1 L size.
TEST(GasUse, DeficitWhenTheCylinderIsTooSmall) {
  plan::CylinderUsage r;
  fill_cylinder_figures(r, 300, 1, 200);
  EXPECT_EQ(r.deliveredL, 200.0);
  EXPECT_EQ(r.endVolumeL, 0.0);
  EXPECT_EQ(r.remainingFraction, 0.0);
  EXPECT_EQ(r.remainingBar, 0.0);
  EXPECT_EQ(r.deficitL, 100.0);
  EXPECT_EQ(r.deficitBar, 100.0);
}

// Each cylinder's role decides where its volume comes from: diluent and oxygen rows take the loop
// summaries, bailout rows take the open-circuit cost of the whole dive. No Stop row exists, so the
// bailout rate of 30 L/min applies to all 30 minutes.
TEST(GasUse, ClosedCircuitRows) {
  plan::PlanConfig config = oc_config();
  config.ccrMode = true;
  config.ccrBailoutWorkingSacLPerMin = 30;
  const std::vector<plan::PlannerGas> gases{cylinder(0.21, 0.35, PlannedGasUse::CcrDiluent, 3, 200),
                                               cylinder(1.0, 0, PlannedGasUse::CcrOxygen, 3, 200),
                                               cylinder(0.5, 0, PlannedGasUse::OcBailout, 7, 200),
                                               cylinder(0.21, 0, PlannedGasUse::DiluentBailout, 11, 200)};
  const std::vector<ScheduleStep> steps{row(0, 0, "21/35"), row(4, 40, "21/35"), row(24, 40, "21/35"),
                                        row(30, 0, "21/35")};
  const auto rows = summarize_gas_use(steps, gases, config, kPs, kK);
  const GasRunSummaries loop = gas_run_summaries(steps, gases, config, kPs, kK);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].role, GasRole::LoopDiluent);
  EXPECT_EQ(rows[0].volumeLiters, loop.required_by_label.at("21/35"));
  EXPECT_GT(rows[0].volumeLiters, 0.0);
  EXPECT_EQ(rows[1].role, GasRole::LoopOxygen);
  EXPECT_EQ(rows[1].volumeLiters, loop.oxygen_required_l);
  EXPECT_EQ(rows[1].volumeLiters, 95.0);  // 30 min × 3 L/min and filling 5 L to 0.7 bar, up to 5 L
  double bailout = 0;
  // Rebuilds the bailout volume by hand, pair by pair at mean depth: 4 min at 20 m, 20 min at 40 m
  // and 6 min at 20 m, about 363 + 3020 + 544 = 3927 L. It starts at 1 because each pair needs the
  // row before it.
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const double dt = steps[i].timeMin - steps[i - 1].timeMin;
    bailout += dt * 30 * (kPs + kK * (steps[i - 1].depthM + steps[i].depthM) / 2);
  }
  EXPECT_EQ(rows[2].role, GasRole::Bailout);
  EXPECT_DOUBLE_EQ(rows[2].volumeLiters, bailout);
  // Air was never breathed on the loop: the bailout volume.
  EXPECT_EQ(rows[3].role, GasRole::LoopDiluentAndBailout);
  EXPECT_DOUBLE_EQ(rows[3].volumeLiters, bailout);
  // One row only: no bailout volume, no bailout row; the oxygen row stays.
  const auto single = summarize_gas_use(std::vector<ScheduleStep>{row(0, 0, "21/35")}, gases, config, kPs, kK);
  ASSERT_EQ(single.size(), 3u);
  EXPECT_EQ(single[1].role, GasRole::LoopOxygen);
}

// On bailout the lower rate starts ten minutes after the usual decompression start: the row before
// the first Stop ends at 20, so the split moves to 30. That gives 600 L at 20 L/min and 450 at 15,
// times kPs. A split left at 20 would give 1000 * kPs instead of 1050 * kPs.
TEST(GasUse, BailoutSplitMovesTenMinutesLater) {
  plan::PlanConfig config = oc_config();
  config.ccrMode = true;
  const std::vector<plan::PlannerGas> gases{cylinder(0.5, 0, PlannedGasUse::OcBailout)};
  const std::vector<ScheduleStep> steps{row(0, 0, "21/35"), row(20, 0, "21/35"), row(25, 0, "21/35", StepType::Stop),
                                        row(60, 0, "21/35", StepType::Stop)};
  const auto rows = summarize_gas_use(steps, gases, config, kPs, kK);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(rows[0].volumeLiters, (20 * 20 + 5 * 20 + 5 * 20 + 30 * 15) * kPs);
}

// A DecoGas cylinder is open-circuit gas, yet in closed-circuit mode it still earns a row when it
// is the air-break cylinder, and its role says so.
TEST(GasUse, AirBreakCylinderOnTheLoop) {
  plan::PlanConfig config = oc_config();
  config.ccrMode = true;
  config.airBreaks = plan::AirBreakConfig{true, std::nullopt, 0.0, 20, 5, 1, std::nullopt};
  const std::vector<plan::PlannerGas> gases{cylinder(0.21, 0.35, PlannedGasUse::CcrDiluent),
                                               cylinder(0.21, 0, PlannedGasUse::DecoGas)};
  const std::vector<ScheduleStep> steps{row(0, 0, "21/35"), row(5, 6, "air", StepType::Stop)};
  const auto rows = summarize_gas_use(steps, gases, config, kPs, kK);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].role, GasRole::AirBreak);
  // The second argument is the number of gases, used as a bound: index 1 exists in a list of two
  // but lies past the end of a list of one, where the answer is empty rather than an index that
  // would be read out of range.
  EXPECT_EQ(air_break_gas_index(config, 2), 1u);
  EXPECT_EQ(air_break_gas_index(config, 1), std::nullopt);
}

// Only going deeper adds to the descent gain: 0 to 40 m gives 40 * 0.1005181625 = 4.0207 bar,
// credited to 21/35. The 50% mix is first breathed on the way up, so it has no entry at all, not
// an entry of 0.
TEST(Tally, DescentGainMinutesAndDepths) {
  const std::vector<ScheduleStep> steps{row(0, 0, "21/35"), row(4, 40, "21/35"), row(10, 40, "21/35"),
                                        row(12, 21, "50%"), row(15, 21, "50%", StepType::Stop)};
  const StepGasTally t = tally_step_gas_use(steps, kPs, kK);
  EXPECT_EQ(t.deepest_depth_m, 40.0);
  EXPECT_NEAR(t.descent_pressure_gain_bar.at("21/35"), 4.0207, 5e-5);
  EXPECT_FALSE(t.descent_pressure_gain_bar.contains("50%"));
  // Minutes belong to the type of the row that ends them: only 12 to 15 min is a Stop, and the 12
  // minutes before count as other. Likewise a label's deepest depth is taken from its own rows, so
  // 50% shows 21 m although its first row sets off from 40 m.
  EXPECT_EQ(t.stop_minutes, 3.0);
  EXPECT_EQ(t.other_minutes, 12.0);
  EXPECT_EQ(t.deepest_depth_by_label_m.at("21/35"), 40.0);
  EXPECT_EQ(t.deepest_depth_by_label_m.at("50%"), 21.0);
}

// Follows loop gas from cylinders and tally to budget inputs. Only the diluent and the diluent
// bailout pass through, so two inputs come from three cylinders. Depths round up to a tenth of a
// metre, 60.04 to 60.1, and a multiplier below 1 does not shrink the cylinder: 3 L at 200 bar
// stays 600 L.
TEST(Tally, LoopGasInputsAndBudgetDefaults) {
  plan::PlanConfig config;
  config.ccrMode = true;
  config.ccrSetpoints = {plan::CcrSetpoint{1.3, {}}};
  std::vector<plan::PlannerGas> gases{cylinder(0.21, 0.35, PlannedGasUse::CcrDiluent, 3, 200),
                                         cylinder(0.21, 0, PlannedGasUse::DiluentBailout, 11, 200),
                                         cylinder(0.5, 0, PlannedGasUse::OcBailout, 7, 200)};
  gases[1].switch_depth_m = 30.0;
  gases[0].volume_multiplier = 0.5;  // counts as 1 in the budget
  const std::vector<ScheduleStep> steps{row(0, 0, "21/35"), row(4, 60.04, "21/35"), row(20, 60.04, "21/35")};
  const StepGasTally tally = tally_step_gas_use(steps, kPs, kK);
  const auto inputs = loop_gas_inputs(gases, tally);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].gas_index, 0u);
  EXPECT_EQ(inputs[0].depth_m, 60.1);
  EXPECT_TRUE(inputs[0].on_loop);
  EXPECT_EQ(inputs[0].effective_size_l, 3.0);
  EXPECT_EQ(inputs[0].available_l, 600.0);
  EXPECT_EQ(inputs[1].gas_index, 1u);
  EXPECT_EQ(inputs[1].depth_m, 30.0);  // never breathed: its switch depth
  EXPECT_FALSE(inputs[1].on_loop);
  EXPECT_EQ(inputs[1].descent_pressure_gain_bar, 0.0);

  const deco::CcrGasBudgetInput in = ccr_budget_inputs(inputs, config, 20, 0, kPs);
  EXPECT_EQ(in.loop_volume_l, 5.0);
  EXPECT_EQ(in.mask_clear_volume_l, 1.0);
  EXPECT_EQ(in.mask_clear_count, 2u);
  EXPECT_EQ(in.flush_count, 1u);
  EXPECT_EQ(in.loop_volumes_per_flush, 2.0);
  EXPECT_TRUE(in.wing_from_loop_gas);
  EXPECT_FALSE(in.suit_from_loop_gas);
  EXPECT_EQ(in.loop_fill_target_bar, 1.3);
  EXPECT_EQ(in.reserve_multiple, 2.0);
  EXPECT_EQ(in.working_workload, plan::Workload::Effort);
  EXPECT_EQ(in.deco_workload, plan::Workload::Rest);
  EXPECT_FALSE(in.metabolic_o2_l_per_min);
  ASSERT_EQ(in.gases.size(), 2u);
  // Despite its name, this field carries the pressure gained on the descent and not the 200 bar in
  // the cylinder. The cylinder's contents travel separately as available litres.
  EXPECT_EQ(in.gases[0].fill_pressure_bar, inputs[0].descent_pressure_gain_bar);
  EXPECT_TRUE(in.gases[0].loop_gas);

  // With no setpoints the loop fill target falls back to 0.7 bar. A reserve multiple of 0.5 and a
  // loop volume of 0 are not accepted as given either, and return to the defaults of 2 and 5 L.
  config.ccrSetpoints.clear();
  config.ccrGasReserveMultiple = 0.5;
  config.ccrLoopVolumeL = 0.0;
  const deco::CcrGasBudgetInput fallback = ccr_budget_inputs(inputs, config, 20, 0, kPs);
  EXPECT_EQ(fallback.loop_fill_target_bar, 0.7);
  EXPECT_EQ(fallback.reserve_multiple, 2.0);
  EXPECT_EQ(fallback.loop_volume_l, 5.0);
}

// Cylinders of one mix are pooled into one row: 11 + 7 = 18 L holding 3600 L. After 2000 L, 1600 L
// are left, which is 4/9 of the opening volume and 1600 / 18 = 88.9 bar. The row lists both plan
// indices and uses the first as its own.
TEST(BailoutConsumption, TwoCylindersOfOneMix) {
  plan::PlanConfig config = oc_config();
  config.ccrMode = true;
  const std::vector<plan::PlannerGas> bailout{cylinder(0.5, 0, PlannedGasUse::OcBailout, 11, 200),
                                                 cylinder(0.5, 0, PlannedGasUse::OcBailout, 7, 200)};
  const std::vector<uint64_t> indices{2, 3};
  // 2,000 L of EAN50 after the bailout at 10 min: 100 min at the surface at 20 L/min ≈ 2000 / Ps.
  const double minutes = 2000.0 / (20 * kPs);
  const std::vector<ScheduleStep> steps{row(0, 0, "21/35"), row(10, 0, "21/35"), row(10 + minutes, 0, "50%")};
  const auto rows = gas_consumption_by_segment(steps, 10, bailout, indices, config, kPs, kK, GasRunSummaries{});
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = rows[0];
  EXPECT_NEAR(r.volumeLiters, 2000, 1e-9);
  EXPECT_EQ(r.effectiveSizeL, 18.0);
  EXPECT_EQ(r.fillPressureBar, 200.0);
  EXPECT_EQ(r.openingVolumeL, 3600.0);
  EXPECT_NEAR(*r.deliveredL, 2000, 1e-9);
  EXPECT_NEAR(*r.endVolumeL, 1600, 1e-9);
  EXPECT_NEAR(*r.remainingFraction, 4.0 / 9.0, 1e-12);
  EXPECT_NEAR(*r.remainingBar, 800.0 / 9.0, 1e-9);
  EXPECT_EQ(r.gasIndices, indices);
  EXPECT_EQ(r.gasIndex, 2u);
  EXPECT_EQ(r.o2Percent, 50.0);
  EXPECT_EQ(r.role, GasRole::Bailout);
  EXPECT_FALSE(r.loopDrawL);
}

// Air is held by two cylinders with different roles and fills, pooled to 3000 L in 20 L, hence 150
// bar. The loop has already taken 40 L, which is 2 bar of that pool, and this is added to what is
// breathed after the bailout.
TEST(BailoutConsumption, MixedFillsLoopDrawAndLimits) {
  plan::PlanConfig config = oc_config();
  config.ccrMode = true;
  const std::vector<plan::PlannerGas> bailout{cylinder(0.21, 0, PlannedGasUse::DiluentBailout, 10, 200),
                                                 cylinder(0.21, 0, PlannedGasUse::OcBailout, 10, 100),
                                                 cylinder(1.0, 0, PlannedGasUse::OcBailout, 3, 200),
                                                 cylinder(0.5, 0, PlannedGasUse::OcBailout, 7, 200)};
  const std::vector<uint64_t> indices{0, 1, 2};  // the fourth cylinder has no plan index: ignored
  GasRunSummaries loop;
  loop.required_by_label["air"] = 40;
  loop.breathed_labels.insert("air");
  const std::vector<ScheduleStep> steps{row(0, 0, "air"), row(10, 0, "air"), row(20, 0, "air"),
                                        row(30, 0, "50%")};
  const auto rows = gas_consumption_by_segment(steps, 10, bailout, indices, config, kPs, kK, loop);
  ASSERT_EQ(rows.size(), 1u);  // oxygen is never breathed after the bailout, 50 % has no plan index
  const auto& air = rows[0];
  EXPECT_EQ(air.fillPressureBar, 150.0);
  // A pair is charged to the gas of the row that ends it. So 10 to 20 min counts as air, while 20
  // to 30 min belongs to the 50% row and adds nothing here: 202.65 + 40 = 242.65 L.
  EXPECT_DOUBLE_EQ(air.volumeLiters, 10 * 20 * kPs + 40);  // the pair ending at 10 min does not count
  EXPECT_EQ(air.loopDrawL, 40.0);
  EXPECT_EQ(air.loopDrawBar, 2.0);
  EXPECT_EQ(air.gasIndices, (std::vector<uint64_t>{0, 1}));
  // A schedule of one row yields nothing.
  EXPECT_TRUE(gas_consumption_by_segment(std::vector<ScheduleStep>{row(0, 0, "air")}, 0, bailout, indices, config,
                                         kPs, kK, loop)
                  .empty());
}

// A pair that begins before the bailout and ends after it is charged in full: 10 min and not 5, or
// 202.65 L. This differs from the rate split, which divides a pair it falls into.
TEST(BailoutConsumption, StraddlingPairCountsWhole) {
  plan::PlanConfig config = oc_config();
  config.ccrMode = true;
  const std::vector<plan::PlannerGas> bailout{cylinder(0.5, 0, PlannedGasUse::OcBailout)};
  const std::vector<uint64_t> indices{4};
  const std::vector<ScheduleStep> steps{row(0, 0, "50%"), row(10, 0, "50%")};
  const auto rows = gas_consumption_by_segment(steps, 5, bailout, indices, config, kPs, kK, GasRunSummaries{});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(rows[0].volumeLiters, 10 * 20 * kPs);
}

// The row before the first Stop ends at 25 min, and the ten-minute shift makes the split 35. Only
// the decompression bailout rate is configured, so the working rate falls back to the open-circuit
// 20. Counting starts at the bailout time, 20.
TEST(BailoutLedger, SplitPhaseAndOrder) {
  plan::PlanConfig config = oc_config();
  config.ccrBailoutDecoSacLPerMin = 18;
  const std::vector<ScheduleStep> steps{row(0, 0, "x"), row(20, 30, "x"), row(25, 21, "50%"),
                                        row(26, 21, "50%", StepType::Stop)};
  const BailoutBreathingPhase phase = bailout_breathing_phase(config, steps, 20);
  EXPECT_TRUE(phase.split_found);
  EXPECT_EQ(phase.split_time_min, 35.0);  // 10 min after the row before the first stop
  EXPECT_EQ(phase.rates.working, 20.0);
  EXPECT_EQ(phase.rates.decompression, 18.0);
  EXPECT_EQ(phase.count_from_min, 20.0);

  // Three cylinders, 50 %, 100 %, 50 %: two entries in the order of first breath.
  const std::vector<plan::PlannerGas> bailout{cylinder(0.5, 0, PlannedGasUse::OcBailout),
                                                 cylinder(1.0, 0, PlannedGasUse::OcBailout),
                                                 cylinder(0.5, 0, PlannedGasUse::OcBailout)};
  const std::vector<uint64_t> indices{3, 4, 5};
  std::vector<std::string> asked;
  // Returns ledger entries and not text. The callback is asked once for each distinct label, in
  // cylinder order, and the entries are then ordered by first breath. Here both orders agree, so
  // the sorting itself is covered by the next test.
  const auto entries = build_schedule_text(steps, bailout, indices, [&](const std::string& label, auto gases) {
    asked.push_back(label);
    plan::GasLedgerEntry e;
    e.gasName = label;
    for (const auto& g : gases) {
      // The list handed in is filtered by label here, and each element brings its plan index
      // along. That is how the 50% entry ends up with indices 3 and 5, the first and third
      // cylinder.
      if (plan::gas_label(g.gas.o2_fraction, g.gas.he_fraction) == label) e.gasIndices.push_back(g.index);
    }
    if (label == "100%") e.firstBreathedAtMin = 40;
    if (label == "50%") e.firstBreathedAtMin = 25;
    return std::optional<plan::GasLedgerEntry>(e);
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"50%", "100%"}));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].gasName, "50%");
  EXPECT_EQ(entries[0].gasIndices, (std::vector<uint64_t>{3, 5}));
  EXPECT_EQ(entries[1].gasName, "100%");
  // A single row: no ledger, the builder is not asked.
  asked.clear();
  EXPECT_TRUE(build_schedule_text(std::vector<ScheduleStep>{row(0, 0, "x")}, bailout, indices,
                                  [&](const std::string& label, auto) {
                                    asked.push_back(label);
                                    return std::optional<plan::GasLedgerEntry>{};
                                  })
                  .empty());
  EXPECT_TRUE(asked.empty());
}

// An entry without a first breath must sort last. A plain comparison of optionals would put it
// first, since an empty optional is less than any value, so the sort has to treat it separately.
TEST(BailoutLedger, NeverBreathedGoesLast) {
  std::vector<plan::GasLedgerEntry> entries(3);
  entries[0].gasName = "never";
  entries[1].gasName = "late";
  entries[1].firstBreathedAtMin = 30;
  entries[2].gasName = "early";
  entries[2].firstBreathedAtMin = 12;
  sort_by_first_breath(entries);
  EXPECT_EQ(entries[0].gasName, "early");
  EXPECT_EQ(entries[1].gasName, "late");
  EXPECT_EQ(entries[2].gasName, "never");
}

}  // namespace
}  // namespace quorvane::deco
