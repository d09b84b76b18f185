/*
 * Checks that a command body is accepted only when the arguments it declares agree with the
 * command table, and that the program's own commands all pass that check. The first test makes one
 * small registration at a time and compares the exact text of the refusal. The other two fill
 * registries through the app's registration functions and then ask which names have a body.
 * Commands are only registered here, never dispatched, so the bodies are stubs that never run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "dispatch/registry.hpp"
#include "runtime/task.hpp"

namespace quorvane::dispatch {
namespace {

// One member is enough: the reader needs a record type, but no tank is ever decoded here.
struct Tank {
  double size_l = 0;
};
// The static keeps the reader alive for the whole run, which the `std::cref` arguments below
// depend on because they hold a reference and not a copy.
const json::RecordReader<Tank>& tank_reader() {
  static const auto reader = json::RecordReader<Tank>("Tank").required("sizeL", &Tank::size_l, json::read_f64);
  return reader;
}


// The logic_error's text, or "registered".
std::string try_register(const std::function<void(Registry&)>& add) {
  // A new registry for each case lets several cases use `connect_device` without meeting the
  // "already registered" refusal.
  Registry registry;
  try {
    add(registry);
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "registered";
}

TEST(Registry, ChecksEachBodyAgainstTheTable) {
  // Declared ahead of the table because one case captures it by reference and runs in the loop at
  // the end, while it is still in scope.
  const auto reserve = [](double) { return ok_status(); };
  struct Case {
    std::string what;
    std::function<void(Registry&)> add;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"matching", [](Registry& r) { r.add("connect_device", args(text_arg("address")), [](std::string) { return ok_status(); }); },
       "registered"},
      {"unknown name",
       [](Registry& r) { r.add("plan_dives", [] { return ok_status(); }); },
       "cannot register command plan_dives: not in the command set"},
      {"missing argument",
       [](Registry& r) { r.add("connect_device", [] { return ok_status(); }); },
       "cannot register command connect_device: does not read `address`"},
      {"extra argument",
       [](Registry& r) {
         r.add("disconnect_computer", args(text_arg("address")), [](std::string) { return ok_status(); });
       },
       "cannot register command disconnect_computer: reads `address`, which the command does not take"},
      {"order",
       [](Registry& r) {
         // Both names belong to the command but are swapped, so the refusal comes from position:
         // the first argument read is `recordAddress` where the table has `address`.
         r.add("download_dive", args(byte_list_arg("recordAddress"), text_arg("address")),
               [](std::vector<std::uint8_t>, std::string) { return ok_status(); });
       },
       "cannot register command download_dive: reads `recordAddress` where the command's next argument is `address`"},
      {"required taken as optional",
       [](Registry& r) {
         r.add("connect_device", args(optional_text_arg("address")), [](std::optional<std::string>) { return ok_status(); });
       },
       "cannot register command connect_device: `address` is required in the command set"},
      {"optional taken as required",
       [](Registry& r) { r.add("set_help_context", args(text_arg("path")), [](std::string) { return ok_status(); }); },
       "cannot register command set_help_context: `path` is optional in the command set"},
      {"scalar kind",
       [](Registry& r) { r.add("scan_for_computers", args(number_arg("timeoutMs")), [](double) { return ok_status(); }); },
       "cannot register command scan_for_computers: `timeoutMs` must be read as a unsigned integer"},
      {"record reader for a number",
       [&](Registry& r) {
         // The first three arguments fit, so the refusal has to come from the fourth, where a
         // record reader stands in for a number.
         r.add("consumption_max_time",
               args(arg("segments", json::list_of(std::cref(tank_reader()))), arg("tank", std::cref(tank_reader())),
                    arg("config", std::cref(tank_reader())), arg("reserveFraction", std::cref(tank_reader()))),
               [](std::vector<Tank>, Tank, Tank, Tank) { return ok_status(); });
       },
       "cannot register command consumption_max_time: `reserveFraction` must be read as a number"},
      {"records and scalars",
       [&](Registry& r) {
         // Registers although one tank reader serves `segments`, `tank` and `config`: the check
         // tells records from scalars, not one record type from another.
         r.add("consumption_max_time",
               args(arg("segments", json::list_of(std::cref(tank_reader()))), arg("tank", std::cref(tank_reader())),
                    arg("config", std::cref(tank_reader())), number_arg("reserveFraction")),
               [&](std::vector<Tank>, Tank, Tank, double d) { return reserve(d); });
       },
       "registered"},
      {"coroutine for a synchronous command",
       [](Registry& r) {
         // The body's return type alone causes the refusal, since the coroutine is never started.
         r.add("set_status_bar_hidden", args(bool_arg("hidden")),
               [](bool) -> runtime::Task<Status> { co_return ok_status(); });
       },
       "cannot register command set_status_bar_hidden: a synchronous command answers before the dispatcher "
       "returns and cannot wait"},
      {"twice",
       [](Registry& r) {
         // The first call must succeed; the expected text comes from the second.
         r.add("garmin_finish_sync", [] { return ok_status(); });
         r.add("garmin_finish_sync", [] { return ok_status(); });
       },
       "cannot register command garmin_finish_sync: a body is already registered"},
      {"the web view reads no key",
       [](Registry& r) { r.add("close_splashscreen", args(web_view_of_call()), [](std::any) { return ok_status(); }); },
       "registered"},
  };
  for (const Case& c : cases) EXPECT_EQ(try_register(c.add), c.expected) << c.what;
}

TEST(Registry, TheProgramsCommandsRegisterCleanly) {
  Registry registry;
  // ASSERT ends the test here on a throw, since lookups in a half-filled registry would only add
  // noise.
  ASSERT_NO_THROW(app::register_all_commands(registry));
  for (const char* name : {"set_status_bar_hidden", "tools_oxygen_exposure", "tools_rmv_from_dive", "tools_minimum_gas",
                           "analyze_adherence", "consumption_calculate", "consumption_turn_pressure",
                           "consumption_waypoint_gas", "consumption_max_time", "analyze_gas", "icd_check_switch",
                           "icd_find_safe_switch_gas"}) {
    EXPECT_TRUE(registry.has(name)) << name;
  }
  // Shows that `has` can answer false, without which the checks above would prove little.
  EXPECT_FALSE(registry.has("nope"));
}

// A one-shot call registers modules only until its command has a body: every
// command still finds its body, and a name without one leaves every module
// registered, so its answer is the one the whole program gives.
TEST(Registry, ACallRegistersItsOwnCommandsFirst) {
  Registry all;
  app::register_all_commands(all);
  for (const CommandSpec& spec : command_set()) {
    Registry one;
    app::register_commands_for(one, spec.name);
    // Compared with the full registry and not with true, because a command in the table may have
    // no body.
    EXPECT_EQ(one.has(spec.name), all.has(spec.name)) << spec.name;
  }
  struct Case {
    const char* command;
    bool registers_everything;
  };
  for (const Case c : {Case{"plan_dive", false}, Case{"plan_ccr_bailout", false}, Case{"nope", true},
                        Case{"close_splashscreen", true}}) {
    Registry one;
    app::register_commands_for(one, c.command);
    if (c.registers_everything) {
      for (const CommandSpec& spec : command_set()) EXPECT_EQ(one.has(spec.name), all.has(spec.name)) << spec.name;
    }
    // `set_status_bar_hidden` is the probe for stopping early: it must be absent after `plan_dive`
    // found its body, and present after `nope` searched every module.
    EXPECT_EQ(one.has("set_status_bar_hidden"), c.registers_everything) << c.command;
  }
}

}  // namespace
}  // namespace quorvane::dispatch
