/*
 * Checks the static command table and its lookup: which commands exist, how each is run, which
 * arguments it reads in what order, and how large its request may be. `command_set` gives the
 * table and `find_command` an entry of it by exact name, or null. Lists are compared in table
 * order, so adding, moving or renaming a command means updating the literals here on purpose.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dispatch/command_set.hpp"

namespace quorvane::dispatch {
namespace {

// Keeps table order, so the comparisons below check the order as well as the membership. The
// parameter is a plain function pointer, which only lambdas without captures convert to.
std::vector<std::string> names_where(bool (*pred)(const CommandSpec&)) {
  std::vector<std::string> out;
  for (const CommandSpec& c : command_set()) {
    if (pred(c)) out.emplace_back(c.name);
  }
  return out;
}

TEST(CommandSet, HoldsTheFortyThreeCommandsOnce) {
  ASSERT_EQ(command_set().size(), 43u);
  std::set<std::string_view> names;
  for (const CommandSpec& c : command_set()) {
    // insert reports false for a name already seen, which catches a duplicate. The next check
    // compares addresses: the lookup must return the table's own entry, not a copy or an earlier
    // entry of the same name.
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_EQ(find_command(c.name), &c) << c.name;
  }
}

TEST(CommandSet, KindsFollowTheTable) {
  // 14 commands are Sync and 9 AsyncBlocking; the other 20 of the 43 have another kind and appear
  // in neither list.
  EXPECT_EQ(names_where([](const CommandSpec& c) { return c.kind == CommandKind::Sync; }),
            (std::vector<std::string>{"check_gas_set", "analyze_gas", "icd_check_switch", "icd_find_safe_switch_gas",
                                      "compute_optimal_mix", "calculate_gas_blend", "tools_mix_limits",
                                      "tools_diluent_check", "tools_rmv_from_dive", "tools_minimum_gas",
                                      "tools_oxygen_exposure", "analyze_adherence", "set_help_context",
                                      "set_status_bar_hidden"}));
  EXPECT_EQ(names_where([](const CommandSpec& c) { return c.kind == CommandKind::AsyncBlocking; }),
            (std::vector<std::string>{"plan_dive", "plan_ccr_bailout", "plan_scenario_tissues", "tools_no_deco_limit",
                                      "tools_repetitive_dive", "import_garmin_fit", "import_garmin_fit_data",
                                      "save_text_file", "save_binary_file"}));
  // For commands with this flag the call's web view doesn't reach the body; the dispatcher tests
  // show disconnect_computer receiving an empty one.
  EXPECT_EQ(names_where([](const CommandSpec& c) { return c.releases_request; }),
            (std::vector<std::string>{"disconnect_computer", "disconnect_garmin", "garmin_download_next",
                                      "garmin_finish_sync"}));
}

TEST(CommandSet, ArgumentsInReadingOrder) {
  // Order matters because the first argument that fails is the one an error names. A "?" marks an
  // optional argument. The name must be in the table, since the lookup result is dereferenced
  // unchecked.
  auto keys = [](std::string_view name) {
    std::vector<std::string> out;
    for (const ArgSpec& a : find_command(name)->args) out.push_back(std::string(a.key) + (a.optional ? "?" : ""));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(keys("consumption_max_time"), (V{"segments", "tank", "config", "reserveFraction"}));
  EXPECT_EQ(keys("consumption_turn_pressure"), (V{"outboundSegments", "tank", "config", "reserveFraction"}));
  EXPECT_EQ(keys("consumption_waypoint_gas"), (V{"remainingSegments", "tank", "config", "reserveFraction"}));
  EXPECT_EQ(keys("icd_find_safe_switch_gas"), (V{"fromGas", "depthM", "ceilingM?", "config?"}));
  EXPECT_EQ(keys("icd_check_switch"), (V{"input", "config?"}));
  EXPECT_EQ(keys("plan_scenario_tissues"), (V{"input", "scenarioId"}));
  EXPECT_EQ(keys("download_dive"), (V{"address", "recordAddress"}));
  EXPECT_EQ(keys("garmin_start_sync"), (V{"address", "skipIds"}));
  EXPECT_EQ(keys("save_binary_file"), (V{"defaultName", "contentsBase64"}));
  EXPECT_EQ(keys("set_help_context"), (V{"path?"}));
  EXPECT_EQ(keys("set_status_bar_hidden"), (V{"hidden"}));
  EXPECT_EQ(keys("close_splashscreen"), V{});
  EXPECT_EQ(find_command("scan_all_computers")->args[0].type, ArgType::Unsigned);
  EXPECT_EQ(find_command("download_garmin_dive")->args[1].type, ArgType::ByteList);
}

TEST(CommandSet, NamesMatchExactly) {
  // Near misses: other case, added whitespace, a letter short or a letter too many. None may be
  // trimmed or folded into a match.
  for (const char* name : {"Plan_dive", "plan_dive ", " plan_dive", "", "plan_div", "PLAN_DIVE", "plan_dive\n",
                           "plugin:log|log", "consumption_turn_pressures", "set_status_bar_hidde"}) {
    EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
  }
  EXPECT_EQ(find_command(std::string(1000, 'x')), nullptr);
  // The explicit length of 10 keeps the trailing NUL in the view; without it the view would end
  // after nine characters and match plan_dive.
  EXPECT_EQ(find_command(std::string_view("plan_dive\0", 10)), nullptr);
}

TEST(CommandSet, NamesRunFromNineToTwentyFiveBytesSkippingTenAndTwentyThree) {
  std::set<std::size_t> lengths;
  std::size_t longest_bucket = 0;
  for (const CommandSpec& c : command_set()) {
    lengths.insert(c.name.size());
    // Counts the names sharing this one's length, itself included, so the largest count is the
    // most candidates a lookup by length would have to compare.
    const auto same = std::count_if(command_set().begin(), command_set().end(),
                                    [&](const CommandSpec& o) { return o.name.size() == c.name.size(); });
    longest_bucket = std::max<std::size_t>(longest_bucket, static_cast<std::size_t>(same));
  }
  EXPECT_EQ(lengths, (std::set<std::size_t>{9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25}));
  EXPECT_EQ(longest_bucket, 7u);
}

// Every command reads a bounded text: the planning commands 2 MiB, the
// calculators 64 KiB, and each other what its largest request needs.
TEST(CommandSet, EveryCommandHasATextBound) {
  for (const CommandSpec& c : command_set()) {
    EXPECT_GT(c.max_request_bytes, 0u) << c.name;
    // A command's arguments and the envelope around them must fit together in one request line.
    EXPECT_LE(c.max_request_bytes + kMaxEnvelopeBytes, kMaxRequestLineBytes) << c.name;
    // A planning command is recognised by its first argument's record type. The emptiness test
    // comes first so that args[0] isn't read for commands without arguments.
    const bool plans = !c.args.empty() && c.args[0].record == "PlanInput";
    if (plans) {
      EXPECT_EQ(c.max_request_bytes, kMaxPlanRequestBytes) << c.name;
    }
  }
  EXPECT_EQ(find_command("analyze_gas")->max_request_bytes, kMaxToolRequestBytes);
  EXPECT_EQ(find_command("analyze_adherence")->max_request_bytes, kMaxAdherenceRequestBytes);
  // The serve loop's line bound is no looser than its largest command needs.
  std::size_t largest = 0;
  for (const CommandSpec& c : command_set()) largest = std::max(largest, c.max_request_bytes);
  // Equality, not an upper limit: raising the largest command bound without the line bound, or the
  // reverse, fails here.
  EXPECT_EQ(largest + kMaxEnvelopeBytes, kMaxRequestLineBytes);
}

}  // namespace
}  // namespace quorvane::dispatch
