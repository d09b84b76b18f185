#include "dispatch/command_set.hpp"

#include <array>
#include <vector>

namespace quorvane::dispatch {
namespace {

using enum ArgType;
using enum CommandKind;

constexpr ArgSpec record(std::string_view key, std::string_view name, bool optional = false) {
  return ArgSpec{key, Record, name, optional};
}
constexpr ArgSpec scalar(std::string_view key, ArgType type, bool optional = false) {
  return ArgSpec{key, type, {}, optional};
}

constexpr ArgSpec kPlanInput[] = {record("input", "PlanInput")};
constexpr ArgSpec kScenarioTissues[] = {record("input", "PlanInput"), scalar("scenarioId", Text)};
constexpr ArgSpec kAnalysisInput[] = {record("input", "AnalysisInput")};
constexpr ArgSpec kIcdCheckSwitch[] = {record("input", "IcdSwitchInput"),
                                       record("config", "IcdCheckConfig", true)};
constexpr ArgSpec kIcdFindSafeSwitchGas[] = {record("fromGas", "GasMix"), scalar("depthM", Number),
                                             scalar("ceilingM", Number, true),
                                             record("config", "IcdCheckConfig", true)};
constexpr ArgSpec kOptimalMixInput[] = {record("input", "OptimalMixInput")};
constexpr ArgSpec kBlendingInput[] = {record("input", "BlendingInput")};
constexpr ArgSpec kMixLimitsInput[] = {record("input", "MixLimitsInput")};
constexpr ArgSpec kDiluentCheckInput[] = {record("input", "DiluentCheckInput")};
constexpr ArgSpec kRmvFromDiveInput[] = {record("input", "RmvFromDiveInput")};
constexpr ArgSpec kMinimumGasInput[] = {record("input", "MinimumGasInput")};
constexpr ArgSpec kOxygenExposureInput[] = {record("input", "OxygenExposureInput")};
constexpr ArgSpec kNoDecoLimitInput[] = {record("input", "NoDecoLimitInput")};
constexpr ArgSpec kRepetitiveDiveInput[] = {record("input", "RepetitiveDiveInput")};
constexpr ArgSpec kConsumptionCalculate[] = {record("segments", "list of DiveSegment"), record("tank", "Tank"),
                                             record("config", "BreathingConfig")};
constexpr ArgSpec kConsumptionTurnPressure[] = {record("outboundSegments", "list of DiveSegment"),
                                                record("tank", "Tank"), record("config", "BreathingConfig"),
                                                scalar("reserveFraction", Number)};
constexpr ArgSpec kConsumptionWaypointGas[] = {record("remainingSegments", "list of DiveSegment"),
                                               record("tank", "Tank"), record("config", "BreathingConfig"),
                                               scalar("reserveFraction", Number)};
constexpr ArgSpec kConsumptionMaxTime[] = {record("segments", "list of DiveSegment"), record("tank", "Tank"),
                                           record("config", "BreathingConfig"), scalar("reserveFraction", Number)};
constexpr ArgSpec kAnalyzeAdherence[] = {record("planned", "list of PlannedStep"),
                                         record("actual", "list of ActualSample")};
constexpr ArgSpec kTimeout[] = {scalar("timeoutMs", Unsigned)};
constexpr ArgSpec kAddress[] = {scalar("address", Text)};
constexpr ArgSpec kAddressRecord[] = {scalar("address", Text), scalar("recordAddress", ByteList)};
constexpr ArgSpec kStartSync[] = {scalar("address", Text), scalar("skipIds", TextList)};
constexpr ArgSpec kPath[] = {scalar("path", Text)};
constexpr ArgSpec kDataBase64[] = {scalar("dataBase64", Text)};
constexpr ArgSpec kSaveText[] = {scalar("defaultName", Text), scalar("contents", Text)};
constexpr ArgSpec kSaveBinary[] = {scalar("defaultName", Text), scalar("contentsBase64", Text)};
constexpr ArgSpec kHelpContext[] = {scalar("path", Text, true)};
constexpr ArgSpec kStatusBar[] = {scalar("hidden", Boolean)};

constexpr std::span<const ArgSpec> kNone{};

constexpr std::array<CommandSpec, kCommandCount> kCommands = {{
    {"plan_dive", AsyncBlocking, kPlanInput, false, kMaxPlanRequestBytes},
    {"check_gas_set", Sync, kPlanInput, false, kMaxPlanRequestBytes},
    {"plan_ccr_bailout", AsyncBlocking, kPlanInput, false, kMaxPlanRequestBytes},
    {"plan_scenario_tissues", AsyncBlocking, kScenarioTissues, false, kMaxPlanRequestBytes},
    {"analyze_gas", Sync, kAnalysisInput},
    {"icd_check_switch", Sync, kIcdCheckSwitch},
    {"icd_find_safe_switch_gas", Sync, kIcdFindSafeSwitchGas},
    {"compute_optimal_mix", Sync, kOptimalMixInput},
    {"calculate_gas_blend", Sync, kBlendingInput},
    {"tools_mix_limits", Sync, kMixLimitsInput},
    {"tools_diluent_check", Sync, kDiluentCheckInput},
    {"tools_rmv_from_dive", Sync, kRmvFromDiveInput},
    {"tools_minimum_gas", Sync, kMinimumGasInput},
    {"tools_oxygen_exposure", Sync, kOxygenExposureInput},
    {"tools_no_deco_limit", AsyncBlocking, kNoDecoLimitInput},
    {"tools_repetitive_dive", AsyncBlocking, kRepetitiveDiveInput},
    {"consumption_calculate", Async, kConsumptionCalculate},
    {"consumption_turn_pressure", Async, kConsumptionTurnPressure},
    {"consumption_waypoint_gas", Async, kConsumptionWaypointGas},
    {"consumption_max_time", Async, kConsumptionMaxTime},
    {"analyze_adherence", Sync, kAnalyzeAdherence},
    {"scan_for_computers", Async, kTimeout},
    {"scan_all_computers", Async, kTimeout},
    {"connect_device", Async, kAddress},
    {"connection_status", Async, kAddress},
    {"disconnect_computer", Async, kNone, true},
    {"get_manifest", Async, kAddress},
    {"download_dive", Async, kAddressRecord},
    {"scan_for_garmin", Async, kTimeout},
    {"connect_garmin", Async, kAddress},
    {"disconnect_garmin", Async, kNone, true},
    {"list_garmin_dives", Async, kAddress},
    {"garmin_start_sync", Async, kStartSync},
    {"garmin_download_next", Async, kNone, true},
    {"garmin_finish_sync", Async, kNone, true},
    {"download_garmin_dive", Async, kAddressRecord},
    {"import_garmin_fit", AsyncBlocking, kPath},
    {"import_garmin_fit_data", AsyncBlocking, kDataBase64},
    {"save_text_file", AsyncBlocking, kSaveText},
    {"save_binary_file", AsyncBlocking, kSaveBinary},
    // Keeps its call: its work needs the web view the call came from.
    {"close_splashscreen", Async, kNone},
    {"set_help_context", Sync, kHelpContext},
    {"set_status_bar_hidden", Sync, kStatusBar},
}};

// Names run from 9 to 25 bytes; grouping them by length leaves at most seven
// byte comparisons per lookup.
constexpr std::size_t kMaxNameLength = 25;

using ByLength = std::array<std::vector<const CommandSpec*>, kMaxNameLength + 1>;

const ByLength& by_length() {
  static const ByLength index = [] {
    ByLength out;
    for (const CommandSpec& c : kCommands) out[c.name.size()].push_back(&c);
    return out;
  }();
  return index;
}

}  // namespace

std::span<const CommandSpec> command_set() { return kCommands; }

const CommandSpec* find_command(std::string_view name) {
  if (name.size() > kMaxNameLength) return nullptr;
  for (const CommandSpec* c : by_length()[name.size()]) {
    if (c->name == name) return c;
  }
  return nullptr;
}

std::string_view kind_label(CommandKind kind) { return kind == CommandKind::Sync ? "sync" : "async"; }

}  // namespace quorvane::dispatch
