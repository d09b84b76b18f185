/*
 * Drives dispatch_command from call to answer, with a Registry of bodies, a small Runtime and
 * responders that record what they deliver. The name is looked up, the arguments are read in
 * order, the body runs, and the responder delivers a single "ok" or "err" answer. Synchronous
 * bodies run on the calling thread and the others in runtime tasks, so tests of the latter wait on
 * the recorder or the runtime before reading answers or counters. In the gated tests the gates and
 * the recorder are declared before the runtime, so that its tasks are gone before what they refer
 * to.
 */
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/commands.hpp"
#include "dispatch/dispatcher.hpp"
#include "json/read.hpp"
#include "runtime/runtime.hpp"
#include "support.hpp"

namespace quorvane::dispatch {
namespace {

using testing::bytes_call;
using testing::call;
using testing::Gate;
using testing::kLimit;
using testing::Recorder;
using namespace testing;  // the stand-in records

// Two blocking threads let two gated bodies be held at once, which the finishing-order test needs.
// The worker count is a parameter so that a test can go down to a single worker.
runtime::RuntimeOptions small_runtime(std::size_t workers = 2) {
  runtime::RuntimeOptions options;
  options.worker_threads = workers;
  options.blocking_threads = 2;
  return options;
}

// The arguments of a command that reads one `input` record.
auto input_arg() { return args(arg("input", std::cref(gas_reader()))); }

// A body that finishes only once the test opens its gate.
auto gated(Gate& gate, std::string result) {
  // Holds the gate by reference, so it must outlive the runtime that runs the body, and the result
  // by copy. When the wait gives up, the body answers with an error, so a missed opening fails the
  // test rather than hanging it.
  return [&gate, result](Gas) -> Result<json::Value> {
    if (!gate.wait()) return Error{"gate never opened"};
    return json::Value(result);
  };
}

// Counts how often each stand-in body ran.
struct Runs {
  // Atomic because bodies count on runtime threads while the test thread reads.
  std::atomic<int> analyze_gas{0};
  std::atomic<int> scan{0};
  std::atomic<int> max_time{0};
  std::atomic<int> plan{0};
};

// The bodies keep a reference to `runs`, which therefore has to outlive the dispatcher and its
// tasks. A counter goes up only once the body is entered, that is after its arguments were read,
// so a test can tell refused calls from accepted ones.
void register_stand_ins(Registry& registry, Runs& runs) {
  registry.add("analyze_gas", input_arg(), [&runs](const Gas& gas) -> Result<json::Value> {
    ++runs.analyze_gas;
    json::Value out = json::Value::object();
    // Fields appear in the answer in the order they are pushed, and the expected texts depend on
    // it. 32 percent gives 0.32.
    out.push("ppo2", gas.o2_percent / 100.0);
    out.push("hePercent", gas.he_percent);
    return out;
  });
  registry.add("scan_all_computers", args(unsigned_arg("timeoutMs")),
               [&runs](std::uint64_t timeout_ms) -> runtime::Task<Result<json::Value>> {
                 // Returns a Task, so the body is itself a coroutine run by the runtime; the body
                 // of consumption_max_time is an ordinary function that the dispatcher also
                 // answers from a task.
                 ++runs.scan;
                 json::Value out = json::Value::array();
                 out.push_back(timeout_ms);
                 co_return out;
               });
  registry.add("consumption_max_time",
               args(arg("segments", json::list_of(std::cref(segment_reader()))), arg("tank", std::cref(tank_reader())),
                    arg("config", std::cref(breathing_reader())), number_arg("reserveFraction")),
               [&runs](std::vector<Segment> segments, Tank tank, Breathing, double reserve) -> Result<json::Value> {
                 // Reached only when all four arguments were read, in the order they are declared
                 // above.
                 ++runs.max_time;
                 json::Value out = json::Value::object();
                 out.push("segments", static_cast<std::uint64_t>(segments.size()));
                 // 200 bar with a reserve fraction of 0.25 gives 50.0.
                 out.push("reserveBar", tank.start_pressure_bar * reserve);
                 return out;
               });
  registry.add("plan_dive", input_arg(), [&runs](Gas) -> Result<json::Value> {
    ++runs.plan;
    return json::Value("planned");
  });
}

// A dispatcher over the stand-in bodies. Members are destroyed in reverse:
// the runtime (and its tasks) goes before what the bodies and answers use.
class WithStandIns : public ::testing::Test {
 protected:
  // Runs while the fixture is being built, as the initialiser of `dispatcher`. It uses `runs` and
  // `rt`, so both must stay declared above that member. The registry is moved into the dispatcher,
  // so nothing can be registered afterwards through this object.
  Dispatcher make_dispatcher() {
    Registry registry;
    register_stand_ins(registry, runs);
    return Dispatcher(std::move(registry), rt);
  }
  Recorder rec;
  Runs runs;
  runtime::Runtime rt{small_runtime()};
  const Dispatcher dispatcher = make_dispatcher();
};

// ---- Selection -------------------------------------------------------------------

TEST_F(WithStandIns, NamesOutsideTheSetAreDeclinedAndLeftUnanswered) {
  for (const char* name : {"Plan_dive", "plan_dive ", "", "plugin:log|log", "nope"}) {
    auto inv = call(name, R"({"input":{"o2Percent":32,"hePercent":0}})", rec.responder(name));
    // Copied before the invocation is moved away; copies share one answer state, so this one shows
    // whether the call was answered.
    const Responder kept = inv.responder;
    // False means the name isn't in the table and the call is left to whoever else may handle it.
    EXPECT_FALSE(dispatcher.dispatch_command(std::move(inv))) << '"' << name << '"';
    EXPECT_FALSE(kept.answered()) << '"' << name << '"';
  }
  // Waits for any task to finish first, so that a late answer would be counted too.
  ASSERT_TRUE(rt.wait_idle(kLimit));
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(runs.plan, 0);
}

TEST(Dispatcher, CommandsWithoutABodyAnswerThatTheyAreNotAvailable) {
  Recorder rec;
  runtime::Runtime rt(small_runtime());
  const Dispatcher dispatcher(Registry{}, rt);
  // The name is in the table, so the call is accepted and answered with an error, unlike an
  // unknown name, for which dispatch_command returns false.
  EXPECT_TRUE(dispatcher.dispatch_command(call("tools_mix_limits", "{}", rec.responder())));
  EXPECT_TRUE(dispatcher.dispatch_command(call("garmin_download_next", "{}", rec.responder())));
  ASSERT_TRUE(rec.wait_for(2));
  EXPECT_EQ(Recorder::text(rec.answers()[0].answer), "err Command tools_mix_limits is not available in this build");
  EXPECT_EQ(Recorder::text(rec.answers()[1].answer),
            "err Command garmin_download_next is not available in this build");
}

// ---- Synchronous commands ----------------------------------------------------------

TEST_F(WithStandIns, SyncCommandsAnswerOnTheCallingThreadBeforeReturning) {

  struct Case {
    std::string args;
    std::string expected;
  };
  // Records may be objects or arrays in field order, keys the command doesn't read are ignored,
  // and a field repeated inside a record is an error.
  const Case cases[] = {
      {R"({})", "err invalid args `input` for command `analyze_gas`: command analyze_gas missing required key input"},
      {R"({"input":{"o2Percent":32,"hePercent":0},"extra":[1,2]})", R"(ok {"ppo2":0.32,"hePercent":0.0})"},
      {R"({"input":[21,35]})", R"(ok {"ppo2":0.21,"hePercent":35.0})"},
      {R"({"input":{"o2Percent":32}})", "err invalid args `input` for command `analyze_gas`: missing field `hePercent`"},
      {R"({"input":{"o2Percent":32,"o2Percent":30,"hePercent":0}})",
       "err invalid args `input` for command `analyze_gas`: duplicate field `o2Percent`"},
  };
  int accepted = 0;
  for (const Case& c : cases) {
    // A new recorder for each case, so its single answer can only belong to this call.
    Recorder one;
    ASSERT_TRUE(dispatcher.dispatch_command(call("analyze_gas", c.args, one.responder())));
    // Answered before dispatch_command returned, on this thread.
    ASSERT_EQ(one.count(), 1u) << c.args;
    EXPECT_EQ(one.answers()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(Recorder::text(one.answers()[0].answer), c.expected) << c.args;
    // Two of the five cases are accepted, and the body must have run just that often: refused
    // arguments never reach it.
    if (c.expected.rfind("ok", 0) == 0) ++accepted;
  }
  EXPECT_EQ(runs.analyze_gas, accepted);
}

TEST(Dispatcher, StatusBarCommandChecksItsArgumentAndAnswersNull) {
  runtime::Runtime rt(small_runtime());
  Registry registry;
  app::register_all_commands(registry);
  const Dispatcher dispatcher(std::move(registry), rt);
  const std::string prefix = "err invalid args `hidden` for command `set_status_bar_hidden`: ";
  struct Case {
    std::string args;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"hidden":true})", "ok null"},
      {R"({"hidden":false})", "ok null"},
      {R"({"hidden":"true"})", prefix + "invalid type: string \"true\", expected a boolean"},
      {R"({"hidden":null})", prefix + "invalid type: null, expected a boolean"},
      {R"({})", prefix + "command set_status_bar_hidden missing required key hidden"},
  };
  for (const Case& c : cases) {
    Recorder rec;
    ASSERT_TRUE(dispatcher.dispatch_command(call("set_status_bar_hidden", c.args, rec.responder())));
    // The command is synchronous, so the answer is already there and a wait would hide a
    // regression.
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(Recorder::text(rec.answers()[0].answer), c.expected) << c.args;
  }
  Recorder rec;
  // A bytes payload has no keys, so the required argument fails with a message of its own rather
  // than the missing-key one.
  ASSERT_TRUE(dispatcher.dispatch_command(bytes_call("set_status_bar_hidden", rec.responder())));
  EXPECT_EQ(rec.only(), prefix +
                            "command set_status_bar_hidden expected a value for key hidden but the IPC call used a "
                            "bytes payload");
}

TEST(Dispatcher, OptionalArgumentsReachTheBodyAsAbsent) {
  runtime::Runtime rt(small_runtime());
  Registry registry;
  // Arguments are passed to the body by position, so the list must follow the parameters of the
  // lambda below. The two optional ones arrive as std::optional.
  registry.add("icd_find_safe_switch_gas",
               args(arg("fromGas", std::cref(gas_reader())), number_arg("depthM"), optional_number_arg("ceilingM"),
                    optional_arg("config", std::cref(tank_reader()))),
               [](const Gas& from, double depth, std::optional<double> ceiling,
                  std::optional<Tank> config) -> Result<json::Value> {
                 json::Value out = json::Value::object();
                 out.push("o2", from.o2_percent);
                 out.push("depth", depth);
                 // Writes null for an absent value, so the answer shows what the body received. A
                 // missing key and an explicit null give the same text in the first two cases.
                 out.push("ceiling", json::or_null(ceiling));
                 out.push("config", config ? json::Value(config->size_l) : json::Value());
                 return out;
               });
  const Dispatcher dispatcher(std::move(registry), rt);
  const std::pair<std::string, std::string> cases[] = {
      {R"({"fromGas":[21,35],"depthM":21})", R"(ok {"o2":21.0,"depth":21.0,"ceiling":null,"config":null})"},
      {R"({"fromGas":[21,35],"depthM":21,"ceilingM":null,"config":null})",
       R"(ok {"o2":21.0,"depth":21.0,"ceiling":null,"config":null})"},
      {R"({"fromGas":[21,35],"depthM":21,"ceilingM":9,"config":[12,200]})",
       R"(ok {"o2":21.0,"depth":21.0,"ceiling":9.0,"config":12.0})"},
      {R"({"depthM":21})",
       "err invalid args `fromGas` for command `icd_find_safe_switch_gas`: command icd_find_safe_switch_gas missing "
       "required key fromGas"},
      {R"({"fromGas":[21,35],"depthM":21,"ceilingM":"9"})",
       "err invalid args `ceilingM` for command `icd_find_safe_switch_gas`: invalid type: string \"9\", expected f64"},
  };
  for (const auto& [args_text, expected] : cases) {
    Recorder rec;
    ASSERT_TRUE(dispatcher.dispatch_command(call("icd_find_safe_switch_gas", args_text, rec.responder())));
    EXPECT_EQ(rec.only(), expected) << args_text;
  }
}

TEST(Dispatcher, ResultFormsAndJsonTextArguments) {
  runtime::Runtime rt(small_runtime());
  Registry registry;
  // ResultJson carries finished JSON text, which goes into the answer as it stands instead of
  // being built from a Value.
  registry.add("tools_oxygen_exposure", args(arg("input", std::cref(tank_reader()))),
               [](Tank) -> Result<ResultJson> { return ResultJson{R"({"a":1})"}; });
  // An Error from a body becomes a rejected answer with the body's own sentence, without the
  // prefix that argument errors get.
  registry.add("tools_minimum_gas", args(arg("input", std::cref(tank_reader()))),
               [](Tank) -> Result<json::Value> { return Error{"Use at least one cylinder."}; });
  // 12 / 0.0 is infinity, which JSON can't express; the answer is null and still a success.
  registry.add("tools_rmv_from_dive", args(arg("input", std::cref(tank_reader()))),
               [](Tank t) -> Result<json::Value> { return json::Value(t.size_l / 0.0); });
  const Dispatcher dispatcher(std::move(registry), rt);

  Recorder raw;
  ASSERT_TRUE(dispatcher.dispatch_command(call("tools_oxygen_exposure", R"({"input":[1,2]})", raw.responder())));
  EXPECT_EQ(raw.only(), R"(ok {"a":1})");

  Recorder failed;
  ASSERT_TRUE(dispatcher.dispatch_command(call("tools_minimum_gas", R"({"input":[1,2]})", failed.responder())));
  ASSERT_TRUE(failed.wait_for(1));
  EXPECT_FALSE(failed.answers()[0].answer.ok());
  // json() gives the message as a JSON string, so the quotes are part of the expected text.
  EXPECT_EQ(failed.answers()[0].answer.json(), R"("Use at least one cylinder.")");

  Recorder infinite;
  Invocation inv;
  inv.command = "tools_rmv_from_dive";
  // Sends the arguments as JSON text, which is parsed only when the body's argument is read.
  inv.payload = JsonText{R"({"input":{"sizeL":12,"startPressureBar":200}})"};
  inv.responder = infinite.responder();
  ASSERT_TRUE(dispatcher.dispatch_command(std::move(inv)));
  EXPECT_EQ(infinite.only(), "ok null");
}

TEST(Dispatcher, AThrowingSyncBodyIsAnsweredAndTheNextCommandWorks) {
  runtime::Runtime rt(small_runtime());
  Registry registry;
  registry.add("tools_mix_limits", args(arg("input", std::cref(tank_reader()))),
               [](Tank t) -> Result<json::Value> {
                 // An int isn't a std::exception and has no message to quote, so the answer ends
                 // after "panicked"; the runtime_error below has its what() appended.
                 if (t.size_l < 0) throw 42;
                 if (t.size_l == 0) throw std::runtime_error("index out of bounds");
                 return json::Value(t.size_l);
               });
  const Dispatcher dispatcher(std::move(registry), rt);
  // The good call comes last on the same dispatcher, which shows that neither kind of exception
  // leaves it unusable.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"input":[0,1]})", "err command tools_mix_limits panicked with message index out of bounds"},
      {R"({"input":[-1,1]})", "err command tools_mix_limits panicked"},
      {R"({"input":[12,1]})", "ok 12.0"},
  };
  for (const auto& [args_text, expected] : cases) {
    Recorder rec;
    ASSERT_TRUE(dispatcher.dispatch_command(call("tools_mix_limits", args_text, rec.responder())));
    EXPECT_EQ(rec.only(), expected);
  }
}

// ---- Asynchronous commands ------------------------------------------------------------

TEST_F(WithStandIns, AsyncArgumentErrorsAreAnsweredFromTheTask) {
  const std::string scan = "err invalid args `timeoutMs` for command `scan_all_computers`: ";
  const std::string max_time = "err invalid args `tank` for command `consumption_max_time`: ";
  struct Case {
    std::string command;
    std::string args;
    std::string expected;
  };
  // Five calls reach for timeoutMs and only the last has a valid value: 0 is accepted, while a
  // negative, a fraction, a string and null each get their own message.
  const std::vector<Case> cases = {
      {"plan_dive", "{}", "err invalid args `input` for command `plan_dive`: command plan_dive missing required key input"},
      {"scan_all_computers", R"({"timeoutMs":-1})", scan + "invalid value: integer `-1`, expected u64"},
      {"scan_all_computers", R"({"timeoutMs":1.5})", scan + "invalid type: floating point `1.5`, expected u64"},
      {"scan_all_computers", R"({"timeoutMs":"5000"})", scan + "invalid type: string \"5000\", expected u64"},
      {"scan_all_computers", R"({"timeoutMs":null})", scan + "invalid type: null, expected u64"},
      {"scan_all_computers", R"({"timeoutMs":0})", "ok [0]"},
      // tank is read before reserveFraction, so only tank is named.
      {"consumption_max_time", R"({"segments":[[10,30]],"config":[15]})",
       max_time + "command consumption_max_time missing required key tank"},
      {"consumption_max_time", R"({"segments":[[10,30]],"tank":{"sizeL":12},"config":[15]})",
       max_time + "missing field `startPressureBar`"},
      {"consumption_max_time", R"({"segments":[[10,30]],"tank":[12,200],"config":[15],"reserveFraction":0.25})",
       R"(ok {"segments":1,"reserveBar":50.0})"},
  };
  for (const Case& c : cases) {
    Recorder one;
    ASSERT_TRUE(dispatcher.dispatch_command(call(c.command, c.args, one.responder())));
    EXPECT_EQ(one.only(), c.expected) << c.command << " " << c.args;
    ASSERT_TRUE(one.wait_for(1));
    // Even an argument error of an asynchronous command comes from a runtime thread: the arguments
    // are read inside the task, not in dispatch_command.
    EXPECT_NE(one.answers()[0].thread, std::this_thread::get_id()) << c.command << " " << c.args;
  }
  // Once the runtime is idle the counters are final. Only the calls answered "ok" ran a body: one
  // of the scans, one of the consumption calls and no plan.
  ASSERT_TRUE(rt.wait_idle(kLimit));
  EXPECT_EQ(runs.plan, 0);
  EXPECT_EQ(runs.scan, 1);
  EXPECT_EQ(runs.max_time, 1);
}

TEST(Dispatcher, TwoSlowCommandsAnswerInTheOrderTheyFinish) {
  // Declared before the runtime, which is destroyed first; its tasks may still refer to the
  // recorder and both gates until then.
  Recorder rec;
  Gate first_may_finish;
  Gate second_may_finish;
  runtime::Runtime rt(small_runtime());
  Registry registry;
  registry.add("plan_dive", input_arg(), gated(first_may_finish, "first"));
  registry.add("tools_no_deco_limit", input_arg(), gated(second_may_finish, "second"));
  const Dispatcher dispatcher(std::move(registry), rt);
  ASSERT_TRUE(dispatcher.dispatch_command(call("plan_dive", R"({"input":[32,0]})", rec.responder("plan_dive"))));
  ASSERT_TRUE(
      dispatcher.dispatch_command(call("tools_no_deco_limit", R"({"input":[32,0]})", rec.responder("no_deco"))));
  EXPECT_EQ(rec.count(), 0u);  // the dispatcher never waits for a task
  // Opens the gate of the later call first. Waiting for its answer before opening the other fixes
  // the order of the two answers, so the test doesn't depend on thread timing.
  second_may_finish.open();
  ASSERT_TRUE(rec.wait_for(1));
  first_may_finish.open();
  ASSERT_TRUE(rec.wait_for(2));
  const auto answers = rec.answers();
  // Answers are recorded as they arrive, so the second call's answer comes first: no queue holds
  // it behind the earlier call.
  EXPECT_EQ(answers[0].label, "no_deco");
  EXPECT_EQ(Recorder::text(answers[0].answer), R"(ok "second")");
  EXPECT_EQ(answers[1].label, "plan_dive");
  EXPECT_EQ(Recorder::text(answers[1].answer), R"(ok "first")");
}

TEST(Dispatcher, BlockingPoolWorkLeavesTheWorkersFree) {
  // One worker only: if the planning body held it, the consumption command
  // that opens the planner's gate could never run.
  Recorder rec;
  Gate planner_may_finish;
  // A single worker makes the test meaningful: with two, the consumption command could run even if
  // planning occupied one of them.
  runtime::Runtime rt(small_runtime(1));
  Registry registry;
  registry.add("plan_dive", input_arg(), gated(planner_may_finish, "planned"));
  registry.add("consumption_calculate",
               args(arg("segments", json::list_of(std::cref(segment_reader()))), arg("tank", std::cref(tank_reader())),
                    arg("config", std::cref(breathing_reader()))),
               [&](std::vector<Segment>, Tank, Breathing) -> Result<json::Value> {
                 // This is the only place that opens the planner's gate, so the plan can succeed
                 // only if this body ran while the plan was still waiting.
                 planner_may_finish.open();
                 return json::Value("consumed");
               });
  const Dispatcher dispatcher(std::move(registry), rt);
  ASSERT_TRUE(dispatcher.dispatch_command(call("plan_dive", R"({"input":[32,0]})", rec.responder("plan"))));
  ASSERT_TRUE(dispatcher.dispatch_command(
      call("consumption_calculate", R"({"segments":[],"tank":[12,200],"config":[15]})", rec.responder("use"))));
  ASSERT_TRUE(rec.wait_for(2));
  const auto answers = rec.answers();
  EXPECT_EQ(Recorder::text(answers[0].answer), R"(ok "consumed")");
  EXPECT_EQ(Recorder::text(answers[1].answer), R"(ok "planned")");
}

TEST(Dispatcher, ASyncCommandDoesNotWaitForAnAsyncOne) {
  Recorder rec;
  Gate plan_may_finish;
  runtime::Runtime rt(small_runtime());
  Registry registry;
  registry.add("plan_dive", input_arg(), gated(plan_may_finish, "planned"));
  registry.add("analyze_gas", input_arg(),
               [](const Gas& g) -> Result<json::Value> { return json::Value(g.o2_percent); });
  const Dispatcher dispatcher(std::move(registry), rt);
  ASSERT_TRUE(dispatcher.dispatch_command(call("plan_dive", R"({"input":[32,0]})", rec.responder("plan"))));
  ASSERT_TRUE(dispatcher.dispatch_command(call("analyze_gas", R"({"input":[32,0]})", rec.responder("gas"))));
  // No wait is needed or wanted: the plan is held by its gate, so the one answer present must be
  // the synchronous command's.
  ASSERT_EQ(rec.count(), 1u);
  EXPECT_EQ(rec.answers()[0].label, "gas");
  // Opened only after the check above; opened earlier, the plan could have answered first and the
  // test would prove nothing.
  plan_may_finish.open();
  ASSERT_TRUE(rec.wait_for(2));
  EXPECT_EQ(rec.answers()[1].label, "plan");
}

TEST(Dispatcher, AFaultingTaskIsAnsweredAndTheRuntimeCarriesOn) {
  runtime::Runtime rt(small_runtime());
  Registry registry;
  // A coroutine body that throws inside its task.
  registry.add("connect_device", args(text_arg("address")),
               [](std::string address) -> runtime::Task<Status> {
                 // Thrown inside the coroutine, so the exception ends up in the task and not in
                 // dispatch_command.
                 if (address == "bad") throw std::out_of_range("vector index 9");
                 if (address == "odd") throw 7;
                 // A Status carries no value; success is answered as null.
                 co_return ok_status();
               });
  // A blocking-pool body that throws on the blocking pool.
  registry.add("import_garmin_fit", args(text_arg("path")), [](std::string path) -> Result<json::Value> {
    // Thrown on a blocking-pool thread, yet the caller sees the same wording as for a fault in a
    // coroutine body.
    if (path == "bad") throw std::invalid_argument("truncated FIT header");
    return json::Value(path);
  });
  const Dispatcher dispatcher(std::move(registry), rt);
  // The task number varies from run to run, so it is matched as digits. regex_match must cover the
  // whole text, which makes `bare_fault` reject an answer that carries a message.
  const std::regex task_fault(R"(err task [0-9]+ panicked with message (vector index 9|truncated FIT header))");
  const std::regex bare_fault(R"(err task [0-9]+ panicked)");
  const std::tuple<std::string, std::string, std::regex> cases[] = {
      {"connect_device", R"({"address":"bad"})", task_fault},
      {"connect_device", R"({"address":"odd"})", bare_fault},
      {"connect_device", R"({"address":"AA:BB"})", std::regex("ok null")},
      {"import_garmin_fit", R"({"path":"bad"})", task_fault},
      {"import_garmin_fit", R"({"path":"dive.fit"})", std::regex(R"(ok "dive.fit")")},
  };
  for (const auto& [command, args_text, expected] : cases) {
    Recorder rec;
    ASSERT_TRUE(dispatcher.dispatch_command(call(command, args_text, rec.responder())));
    const std::string got = rec.only();
    EXPECT_TRUE(std::regex_match(got, expected)) << command << " " << args_text << ": " << got;
    // Lets the task finish completely before counting again, so that a second answer for the same
    // call, sent after the fault was reported, would be caught.
    ASSERT_TRUE(rt.wait_idle(kLimit));
    EXPECT_EQ(rec.count(), 1u);
  }
}

TEST(Dispatcher, CommandsThatNeedNothingFromTheCallIgnoreItsArguments) {
  runtime::Runtime rt(small_runtime());
  Registry registry;
  std::atomic<int> saves{0};
  // A body without parameters reads nothing from the payload, so even a bytes payload gets through
  // to it.
  registry.add("garmin_finish_sync", [] { return Status(Error{"No active Garmin sync"}); });
  registry.add("close_splashscreen", args(web_view_of_call()), [](std::any view) -> Result<json::Value> {
    // Given a pointer, any_cast returns null when the type doesn't match or the any is empty,
    // where the reference form would throw. The answer −1 would show that the view got lost.
    const int* id = std::any_cast<int>(&view);
    return json::Value(id ? *id : -1);
  });
  registry.add("disconnect_computer", args(web_view_of_call()), [](std::any view) -> Status {
    // The call carries a web view of 7, but this command is one of those flagged
    // `releases_request`, so its body must get an empty one. The error answer would show that the
    // view was passed on after all.
    if (view.has_value()) return Error{"the call was kept"};
    return ok_status();
  });
  registry.add("save_text_file", args(text_arg("defaultName"), text_arg("contents")),
               [&](std::string, std::string) -> Result<json::Value> {
                 ++saves;
                 return json::Value(true);
               });
  const Dispatcher dispatcher(std::move(registry), rt);

  Recorder finish;
  ASSERT_TRUE(dispatcher.dispatch_command(bytes_call("garmin_finish_sync", finish.responder())));
  EXPECT_EQ(finish.only(), "err No active Garmin sync");

  Recorder splash;
  auto inv = call("close_splashscreen", R"({"ignored":1})", splash.responder());
  // Any copyable value can serve as a web view here; the body above casts it back to int.
  inv.web_view = 7;
  ASSERT_TRUE(dispatcher.dispatch_command(std::move(inv)));
  EXPECT_EQ(splash.only(), "ok 7");

  Recorder disconnect;
  auto released = call("disconnect_computer", "{}", disconnect.responder());
  released.web_view = 7;
  ASSERT_TRUE(dispatcher.dispatch_command(std::move(released)));
  EXPECT_EQ(disconnect.only(), "ok null");

  Recorder save;
  // The contrast to the calls above: this command reads keys, so a bytes payload is refused at its
  // first one, defaultName.
  ASSERT_TRUE(dispatcher.dispatch_command(bytes_call("save_text_file", save.responder())));
  EXPECT_EQ(save.only(),
            "err invalid args `defaultName` for command `save_text_file`: command save_text_file expected a value for "
            "key defaultName but the IPC call used a bytes payload");
  // The counter is read only when no task is left that could still raise it.
  ASSERT_TRUE(rt.wait_idle(kLimit));
  EXPECT_EQ(saves, 0);
}

// Every command of the table has a text bound: one byte past it the call is
// refused unread (the text below is no JSON) with the sentence that names the
// command and the bound, or, for a planning command, the plan's; the shell's
// own bodies and the device commands alike, registered or not.
TEST(Dispatcher, EveryCommandRefusesTextPastItsBoundUnread) {
  runtime::Runtime rt(small_runtime());
  Registry registry;
  app::register_all_commands(registry);
  // Filled before the registry is moved into the dispatcher. Entry i belongs to table entry i,
  // which lets the loop below find it from the position of `spec` in the table.
  std::vector<bool> registered;
  for (const CommandSpec& spec : command_set()) registered.push_back(registry.has(spec.name));
  const Dispatcher dispatcher(std::move(registry), rt);
  for (const CommandSpec& spec : command_set()) {
    SCOPED_TRACE(std::string(spec.name));
    // The desktop's own commands have no body here.
    if (!registered[static_cast<std::size_t>(&spec - command_set().data())]) continue;
    const std::size_t bound = dispatcher.request_bound(spec);
    // The dispatcher's bound must be the table's figure, with no second limit kept elsewhere.
    EXPECT_EQ(bound, spec.max_request_bytes);
    EXPECT_LE(bound, kMaxRequestLineBytes - kMaxEnvelopeBytes);
    Recorder rec;
    Invocation inv;
    inv.command = std::string(spec.name);
    // One bracket plus `bound` letters is bound + 1 bytes, the smallest size to be refused. If the
    // text were parsed, the answer would be a JSON error and not the size sentence.
    inv.payload = JsonText{"[" + std::string(bound, 'x')};
    inv.responder = rec.responder();
    ASSERT_TRUE(dispatcher.dispatch_command(std::move(inv)));
    const std::string answer = rec.only();
    const bool plans = spec.args.size() >= 1 && spec.args[0].record == "PlanInput";
    // plan_dive wraps the sentence in a whole plan, so it is only searched for. The other planning
    // commands return it as their error, and the rest get a sentence with their own name and
    // bound.
    if (spec.name == "plan_dive") {
      EXPECT_NE(answer.find(std::string(kPlanTooLarge)), std::string::npos) << answer;
    } else if (plans) {
      EXPECT_EQ(answer, "err " + std::string(kPlanTooLarge));
    } else {
      EXPECT_EQ(answer, fmt::format("err This request is too large to read: {} takes at most {} of text, far more "
                                    "than any of its requests needs. Send a smaller request.",
                                    spec.name, size_text(bound)));
    }
  }
  // The bound is worded in the largest fitting unit, and small figures stay in bytes.
  EXPECT_EQ(size_text(kMaxFitDataRequestBytes), "12 MiB");
  EXPECT_EQ(size_text(80), "80 bytes");
}

// ---- The answer channel ---------------------------------------------------------------

// A planning command's argument text past its bound is refused before it is
// parsed, in the form the request's own bounds use: an unresolvable plan for
// plan_dive, the sentence as the error of the others. Within the bound, and
// for the other commands, the text is read as before.
TEST(Dispatcher, APlanningRequestPastItsBoundIsRefusedUnread) {
  runtime::Runtime rt(small_runtime());
  Registry registry;
  app::register_all_commands(registry);
  const Dispatcher dispatcher(std::move(registry), rt);
  // Sends one call and returns its only answer; the recorder is new each time, so answers of
  // different cases can't mix.
  const auto answer = [&](const std::string& command, std::string text) {
    Recorder rec;
    Invocation inv;
    inv.command = command;
    inv.payload = JsonText{std::move(text)};
    inv.responder = rec.responder();
    EXPECT_TRUE(dispatcher.dispatch_command(std::move(inv)));
    return rec.only();
  };
  const std::size_t bound = kMaxPlanRequestBytes;
  const std::string refused = "err " + std::string(kPlanTooLarge);
  // The refusal is a successful answer with an empty plan, so a caller must look at `unresolvable`
  // and not just at success. The text is compared whole, which also fixes the order of the fields.
  const std::string plan_refused =
      R"(ok {"steps":[],"summary":{"cnsPercent":0.0,"firstStopDepthM":null,"gasConsumption":[],"gasLedger":[],)"
      R"("levelGasLedger":[],"maxDepthM":0.0,"otu":0.0,"totalRuntimeMin":0.0,"ttsMin":0.0,"unresolvable":)"
      R"({"depthM":null,"detail":")" +
      std::string(kPlanTooLarge) + R"(","reason":"InvalidRequest"}},"warnings":[]})";
  const std::string lod = R"(,"scenarioId":"lod:all")";
  // Spaces after the closing brace don't change the JSON. Padded to exactly 65536 bytes, the text
  // must therefore answer like the unpadded one; a single space more is refused.
  const std::string gas = R"({"input":{"mix":{"o2Percent":32,"hePercent":0},"depthM":30,"maxPpo2":1.4}})";
  struct Case {
    std::string command;
    std::string text;
    std::string expected;  // empty: the answer to `plain`
    std::string plain = {};
  };
  // Each command is tried at its bound and one byte above it, so an off-by-one in either direction
  // fails.
  const Case cases[] = {
      {"plan_dive", trimix_dive_args(bound), "", trimix_dive_args()},
      {"plan_dive", trimix_dive_args(bound + 1), plan_refused},
      {"plan_dive", "[" + std::string(bound, 'x'), plan_refused},  // never parsed
      {"check_gas_set", trimix_dive_args(bound), "", trimix_dive_args()},
      {"check_gas_set", trimix_dive_args(bound + 1), refused},
      {"plan_ccr_bailout", trimix_dive_args(bound), "", trimix_dive_args()},
      {"plan_ccr_bailout", trimix_dive_args(bound + 1), refused},
      {"plan_scenario_tissues", trimix_dive_args(bound, lod), "", trimix_dive_args(0, lod)},
      {"plan_scenario_tissues", trimix_dive_args(bound + 1, lod), refused},
      // A calculator's bound is its own, far below a plan's.
      {"analyze_gas", gas + std::string(kMaxToolRequestBytes - gas.size(), ' '), "", gas},
      {"analyze_gas", gas + std::string(kMaxToolRequestBytes - gas.size() + 1, ' '),
       "err This request is too large to read: analyze_gas takes at most 64 KiB of text, far more than any of its "
       "requests needs. Send a smaller request."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " of " + std::to_string(c.text.size()) + " bytes");
    std::string expected = c.expected;
    // No literal given: the expected answer is what the short form of the same request gets. It
    // must be an "ok" one, since otherwise two identical errors would pass as agreement.
    if (expected.empty()) {
      expected = answer(c.command, c.plain);
      EXPECT_TRUE(expected.starts_with("ok ")) << expected.substr(0, 300);
    }
    EXPECT_EQ(answer(c.command, c.text), expected);
  }
}

TEST(Responder, AnswersExactlyOnceAcrossThreads) {
  Recorder rec;
  // One responder, copied into eight threads; the copies have to share the state that lets a
  // single answer through.
  const Responder responder = rec.responder();
  std::atomic<int> delivered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([responder, i, &delivered] {
      // Odd threads reject and even ones resolve, so the two kinds race each other as well as
      // themselves. The return value says whether this call delivered the answer.
      const bool won = i % 2 ? responder.reject("late " + std::to_string(i)) : responder.resolve_json("null");
      if (won) ++delivered;
    });
  }
  // Joined before the counter is read, and before the vector goes away, since destroying a thread
  // that is still joinable ends the program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(rec.count(), 1u);
  EXPECT_TRUE(responder.answered());
  // Once answered, a later attempt returns false and delivers nothing.
  EXPECT_FALSE(responder.resolve_json("1"));
}

TEST(Responder, RejectionCarriesTheMessageAsAJsonString) {
  const Answer a = Answer::rejected("Address must be \"exactly\" 4 bytes");
  EXPECT_FALSE(a.ok());
  // message() returns the sentence as given, while json() adds the quotes and escapes for sending.
  EXPECT_EQ(a.message(), "Address must be \"exactly\" 4 bytes");
  EXPECT_EQ(a.json(), R"("Address must be \"exactly\" 4 bytes")");
  EXPECT_EQ(Answer::resolved("").json(), "null");
  // A default-made responder belongs to no call. It counts as unanswered, and rejecting through it
  // returns false because nobody receives the answer.
  EXPECT_FALSE(Responder().answered());
  EXPECT_FALSE(Responder().reject("nobody listens"));
}

}  // namespace
}  // namespace quorvane::dispatch
