/*
 * Describes each command as one constant table row: how it runs, which arguments it reads, and how
 * long its request may be. The argument arrays and the table are compile-time constants with
 * static storage, so the spans and pointers handed out stay valid for the whole run. Lookup by
 * name goes through an index that groups the rows by name length and points back into the table;
 * it is built on the first lookup. A check at compile time ties each row's size bound to the serve
 * loop's line limit.
 */
#include "dispatch/command_set.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace quorvane::dispatch {
namespace {

using enum ArgType;
using enum CommandKind;

// Lists of records use this too, with the list spelled out in the name, because the scalar list
// kinds cover only bytes and strings.
constexpr ArgSpec record(std::string_view key, std::string_view name, bool optional = false) {
  return ArgSpec{key, Record, name, optional};
}
// The record name stays empty here, so a scalar can never match a test on that name.
constexpr ArgSpec scalar(std::string_view key, ArgType type, bool optional = false) {
  return ArgSpec{key, type, {}, optional};
}

// The dispatcher compares the first argument's record name with "PlanInput" to word its refusal of
// an oversized request. Renaming the record, or putting another argument in front of it, would
// give planning commands the general sentence instead.
constexpr ArgSpec kPlanInput[] = {record("input", "PlanInput")};
constexpr ArgSpec kScenarioTissues[] = {record("input", "PlanInput"), scalar("scenarioId", Text)};
constexpr ArgSpec kAnalysisInput[] = {record("input", "AnalysisInput")};
// The trailing true marks config as optional: when it is missing or null the command runs without
// it.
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
// The record address arrives as a JSON array of integers from 0 to 255, not as Base64 text like
// the file contents below.
constexpr ArgSpec kAddressRecord[] = {scalar("address", Text), scalar("recordAddress", ByteList)};
constexpr ArgSpec kStartSync[] = {scalar("address", Text), scalar("skipIds", TextList)};
constexpr ArgSpec kPath[] = {scalar("path", Text)};
constexpr ArgSpec kDataBase64[] = {scalar("dataBase64", Text)};
constexpr ArgSpec kSaveText[] = {scalar("defaultName", Text), scalar("contents", Text)};
constexpr ArgSpec kSaveBinary[] = {scalar("defaultName", Text), scalar("contentsBase64", Text)};
constexpr ArgSpec kHelpContext[] = {scalar("path", Text, true)};
constexpr ArgSpec kStatusBar[] = {scalar("hidden", Boolean)};

// For commands without arguments. Code that looks at a command's first argument must test for an
// empty span before it does so.
constexpr std::span<const ArgSpec> kNone{};

constexpr std::size_t kPlan = kMaxPlanRequestBytes;
constexpr std::size_t kTool = kMaxToolRequestBytes;
// Also the bound of the commands that take no arguments: they still need one above zero to pass
// the check below the table.
constexpr std::size_t kDevice = kMaxDeviceRequestBytes;

// Each row gives name, kind, arguments, releases_request and size bound, and command_set() hands
// the rows out in this order. Set releases_request only on rows with kNone: the dispatcher then
// swaps the arguments for an empty object, so a required argument would be reported missing. The
// flag has no effect on a Sync command, which is answered before the dispatcher looks at it.
constexpr std::array<CommandSpec, kCommandCount> kCommands = {{
    {"plan_dive", AsyncBlocking, kPlanInput, false, kPlan},
    {"check_gas_set", Sync, kPlanInput, false, kPlan},
    {"plan_ccr_bailout", AsyncBlocking, kPlanInput, false, kPlan},
    {"plan_scenario_tissues", AsyncBlocking, kScenarioTissues, false, kPlan},
    {"analyze_gas", Sync, kAnalysisInput, false, kTool},
    {"icd_check_switch", Sync, kIcdCheckSwitch, false, kTool},
    {"icd_find_safe_switch_gas", Sync, kIcdFindSafeSwitchGas, false, kTool},
    {"compute_optimal_mix", Sync, kOptimalMixInput, false, kTool},
    {"calculate_gas_blend", Sync, kBlendingInput, false, kTool},
    {"tools_mix_limits", Sync, kMixLimitsInput, false, kTool},
    {"tools_diluent_check", Sync, kDiluentCheckInput, false, kTool},
    {"tools_rmv_from_dive", Sync, kRmvFromDiveInput, false, kTool},
    {"tools_minimum_gas", Sync, kMinimumGasInput, false, kTool},
    {"tools_oxygen_exposure", Sync, kOxygenExposureInput, false, kTool},
    {"tools_no_deco_limit", AsyncBlocking, kNoDecoLimitInput, false, kTool},
    {"tools_repetitive_dive", AsyncBlocking, kRepetitiveDiveInput, false, kTool},
    {"consumption_calculate", Async, kConsumptionCalculate, false, kMaxSegmentsRequestBytes},
    {"consumption_turn_pressure", Async, kConsumptionTurnPressure, false, kMaxSegmentsRequestBytes},
    {"consumption_waypoint_gas", Async, kConsumptionWaypointGas, false, kMaxSegmentsRequestBytes},
    {"consumption_max_time", Async, kConsumptionMaxTime, false, kMaxSegmentsRequestBytes},
    {"analyze_adherence", Sync, kAnalyzeAdherence, false, kMaxAdherenceRequestBytes},
    {"scan_for_computers", Async, kTimeout, false, kDevice},
    {"scan_all_computers", Async, kTimeout, false, kDevice},
    {"connect_device", Async, kAddress, false, kDevice},
    {"connection_status", Async, kAddress, false, kDevice},
    {"disconnect_computer", Async, kNone, true, kDevice},
    {"get_manifest", Async, kAddress, false, kDevice},
    {"download_dive", Async, kAddressRecord, false, kDevice},
    {"scan_for_garmin", Async, kTimeout, false, kDevice},
    {"connect_garmin", Async, kAddress, false, kDevice},
    {"disconnect_garmin", Async, kNone, true, kDevice},
    {"list_garmin_dives", Async, kAddress, false, kDevice},
    {"garmin_start_sync", Async, kStartSync, false, kMaxSyncRequestBytes},
    {"garmin_download_next", Async, kNone, true, kDevice},
    {"garmin_finish_sync", Async, kNone, true, kDevice},
    {"download_garmin_dive", Async, kAddressRecord, false, kDevice},
    {"import_garmin_fit", AsyncBlocking, kPath, false, kMaxPathRequestBytes},
    {"import_garmin_fit_data", AsyncBlocking, kDataBase64, false, kMaxFitDataRequestBytes},
    {"save_text_file", AsyncBlocking, kSaveText, false, kMaxSaveRequestBytes},
    {"save_binary_file", AsyncBlocking, kSaveBinary, false, kMaxSaveRequestBytes},
    // Keeps its call: its work needs the web view the call came from.
    {"close_splashscreen", Async, kNone, false, kDevice},
    {"set_help_context", Sync, kHelpContext, false, kMaxPathRequestBytes},
    {"set_status_bar_hidden", Sync, kStatusBar, false, kDevice},
}};

static_assert(std::all_of(kCommands.begin(), kCommands.end(),
                          [](const CommandSpec& c) {
                            // The test for more than zero also catches a kCommandCount larger than
                            // the number of rows: the array fills the gap with empty specs whose
                            // bound is 0, and the build stops. Too many rows do not compile in the
                            // first place. The two save commands meet the second condition
                            // exactly, 16 MiB plus 4 KiB on both sides, so raising any bound above
                            // theirs means raising the line limit too.
                            return c.max_request_bytes > 0 &&
                                   c.max_request_bytes + kMaxEnvelopeBytes <= kMaxRequestLineBytes;
                          }),
              "every command reads a bounded text, and a line of it fits the serve loop's longest");

// Names run from 9 to 25 bytes; grouping them by length leaves at most seven
// byte comparisons per lookup.
constexpr std::size_t kMaxNameLength = 25;

using ByLength = std::array<std::vector<const CommandSpec*>, kMaxNameLength + 1>;

// Slot n holds the commands whose names are n bytes long, hence one slot more than the longest
// length. The language runs the initializer of a local static once even when several threads
// arrive together, and the index is only read afterwards, so lookups need no lock.
const ByLength& by_length() {
  static const ByLength index = [] {
    ByLength out;
    // The index is not range-checked: a new name longer than kMaxNameLength would write past the
    // array, so that constant has to grow with it. For example, plan_dive goes to slot 9 and
    // consumption_turn_pressure to slot 25, the last one.
    for (const CommandSpec& c : kCommands) out[c.name.size()].push_back(&c);
    return out;
  }();
  return index;
}

}  // namespace

std::span<const CommandSpec> command_set() { return kCommands; }

const CommandSpec* find_command(std::string_view name) {
  // Must come before the indexing below, since the name is whatever the page sent. An empty name
  // passes and finds slot 0 empty, which gives nullptr.
  if (name.size() > kMaxNameLength) return nullptr;
  for (const CommandSpec* c : by_length()[name.size()]) {
    // "Plan_Dive" reaches slot 9, differs from plan_dive in its capitals and so is not found.
    if (c->name == name) return c;
  }
  return nullptr;
}

// AsyncBlocking is reported as "async" too; the label does not tell the two apart.
std::string_view kind_label(CommandKind kind) { return kind == CommandKind::Sync ? "sync" : "async"; }

}  // namespace quorvane::dispatch
