/*
 * Checks in virtual time how the splash window opens at set-up and gives way to the main window,
 * either on the close_splashscreen command or on a fallback timer. Fixture joins a manual clock, a
 * FakeHost with its windows and a real dispatcher. The fakes write what they are asked to the
 * Journal with the milliseconds since the start. A test moves the clock in steps and takes the
 * journal after each, so an entry proves both order and time. After a call, advance(0ms) lets the
 * command run without time passing. Log lines are captured separately.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/splash/splash.hpp"
#include "dispatch/dispatcher.hpp"
#include "json/value.hpp"
#include "log_capture.hpp"
#include "manual_clock.hpp"

namespace quorvane::app::splash {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the fake application saw, each with the virtual time since set-up:
// "2000ms show main".
class Journal {
 public:
  // The start is taken when the journal is built, so entries count from there and not from the
  // clock's own origin.
  explicit Journal(runtime::Runtime& rt) : rt_(rt), start_(rt.now()) {}
  void add(const std::string& what) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(rt_.now() - start_).count();
    std::lock_guard lock(m_);
    events_.push_back(std::to_string(ms) + "ms " + what);
  }
  // Hands over the entries and leaves the list empty, so each check sees only what happened since
  // the last one. Tests call it without using the result to drop the set-up lines.
  std::vector<std::string> take() {
    std::lock_guard lock(m_);
    return std::exchange(events_, {});
  }

 private:
  runtime::Runtime& rt_;
  runtime::TimePoint start_;
  std::mutex m_;
  std::vector<std::string> events_;
};

// Windows and host refer to each other, so the window methods that use the host are defined after
// both classes.
class FakeHost;

// A window of the fake application; a failure text makes that request fail.
class FakeWindow final : public WindowControl {
 public:
  FakeWindow(FakeHost& host, std::string label) : host_(host), label_(std::move(label)) {}
  Result<bool> is_minimized() override;
  // Not journaled: the close path asks every 20 ms.
  Result<bool> is_on_screen() override {
    // A failure text turns the question itself into an error, which the close path treats
    // differently from the answer false.
    if (!on_screen_failure.empty()) return Error{on_screen_failure};
    return on_screen.load();
  }
  Status unminimize() override { return request("unminimize"); }
  Status show() override { return request("show"); }
  Status focus() override { return request("focus"); }
  Status close() override;
  Status eval(std::string_view script) override { return request("eval " + std::string(script)); }
  Status remove_menu() override { return request("remove_menu"); }

  bool minimized = false;
  // Atomic because the test changes it while the close path may be asking.
  std::atomic<bool> on_screen{true};
  std::string on_screen_failure;
  // Keyed by the first word of the request, so "eval" covers every script. A failed request leaves
  // no journal entry.
  std::map<std::string, std::string> failures;  // request -> error text

 private:
  Status request(const std::string& what);
  FakeHost& host_;
  std::string label_;
};

// Plays the application: it owns both windows and keeps the splash state. The mutex guards splash
// and state; the public fields are plain settings that a test fills in before setup().
class FakeHost final : public SetupHost {
 public:
  // The window gets a reference to a host still being built, which works because its constructor
  // only stores it.
  explicit FakeHost(Journal& journal) : journal(journal), main(std::make_shared<FakeWindow>(*this, "main")) {}

  std::shared_ptr<AppHandle> app_handle() override { return handle; }
  std::vector<std::string> url_schemes() override { return schemes; }
  Status register_url_scheme(std::string_view scheme) override {
    // Journaled before the failure check, so a refused scheme still shows as tried. Window
    // requests are journaled only when they succeed.
    journal.add("register " + std::string(scheme));
    if (scheme == failing_scheme) return Error{"xdg-mime exited with status 4"};
    return ok_status();
  }
  Result<std::shared_ptr<WindowControl>> build_splash_window() override {
    // A failure returns before anything is journaled and leaves splash null, so find_window finds
    // no splash either.
    if (!splash_failure.empty()) return Error{splash_failure};
    journal.add("open splashscreen");
    std::lock_guard lock(m_);
    splash = std::make_shared<FakeWindow>(*this, "splashscreen");
    // The failures are copied when the window is built; changing splash_failures after setup() has
    // no effect on it.
    splash->failures = splash_failures;
    return std::shared_ptr<WindowControl>(splash);
  }
  void register_splash_state(std::shared_ptr<SplashState> s) override {
    std::lock_guard lock(m_);
    // The first state stays and later ones are dropped.
    if (!state) state = std::move(s);
  }
  // Returns a shared pointer, so a caller closing the splash can keep the window alive while
  // close() makes the host drop its own pointer. Null means that there is no such window.
  std::shared_ptr<WindowControl> find_window(std::string_view label) override {
    std::lock_guard lock(m_);
    if (label == "main" && has_main) return main;
    if (label == "splashscreen") return splash;
    return nullptr;
  }
  std::shared_ptr<SplashState> splash_state() override {
    std::lock_guard lock(m_);
    return state;
  }
  // Called by a successful close(), and directly by a test that wants the splash to vanish without
  // any request.
  void splash_gone() {
    std::lock_guard lock(m_);
    splash.reset();
  }

  Journal& journal;
  std::shared_ptr<AppHandle> handle = std::make_shared<AppHandle>();
  std::vector<std::string> schemes{"quorvane"};
  std::string failing_scheme;
  std::string splash_failure;
  std::map<std::string, std::string> splash_failures;
  bool has_main = true;
  std::shared_ptr<FakeWindow> main;

 private:
  std::mutex m_;
  std::shared_ptr<FakeWindow> splash;
  std::shared_ptr<SplashState> state;
};

Result<bool> FakeWindow::is_minimized() { return minimized; }
Status FakeWindow::request(const std::string& what) {
  // Cuts at the first space: "eval window..." is looked up as "eval". For "show" find gives npos,
  // and the whole word is taken.
  const auto failure = failures.find(what.substr(0, what.find(' ')));
  if (failure != failures.end()) return Error{failure->second};
  host_.journal.add(what + " " + label_);
  return ok_status();
}
Status FakeWindow::close() {
  Status s = request("close");
  // Only a successful close removes the splash; after a failed one the host still finds it.
  if (s.ok()) host_.splash_gone();
  return s;
}

// The journal text of the fade-out request, without its time: the script, then the label that
// request() adds. The script tests for the function first, so a page that has not defined it does
// nothing.
const std::string kExit = "eval window.__quorvaneExit && window.__quorvaneExit() splashscreen";

// Set-up on a manual clock, with close_splashscreen behind a real dispatcher.
struct Fixture {
  // Declared first because the journal and the dispatcher are built on it. Destruction runs in
  // reverse, so the runtime outlives both.
  runtime::Runtime rt{manual_clock()};
  Journal journal{rt};
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(journal);
  AppHandleCell cell;
  std::unique_ptr<dispatch::Dispatcher> dispatcher;

  Fixture() {
    // The dispatcher takes the registry by move, so the commands must be registered before it is
    // built.
    dispatch::Registry registry;
    register_splash_commands(registry, host);
    dispatcher = std::make_unique<dispatch::Dispatcher>(std::move(registry), rt);
  }
  void setup() { setup_hook(host, rt, cell); }
  // Sends close_splashscreen (with arguments, which it ignores); its answer
  // lands in the journal.
  void close_splashscreen() {
    dispatch::Invocation call;
    call.command = "close_splashscreen";
    call.payload = dispatch::JsonText{R"({"ignored":true})"};
    // The answer may come long after this method has returned, when a test moves the clock, so it
    // goes to the journal, which lives as long as the fixture.
    call.responder = dispatch::Responder([this](dispatch::Answer a) {
      journal.add(a.ok() ? "answer " + a.json() : "rejected " + a.message());
    });
    ASSERT_TRUE(dispatcher->dispatch_command(std::move(call)));
  }
  // Returns void because ASSERT_TRUE needs that; a failure leaves this helper, not the test that
  // called it.
  void advance(runtime::Duration by) { ASSERT_TRUE(rt.advance(by)); }
};

TEST(Splash, CalledAtHalfASecondRevealsAtTwoAndClosesAtTwoPointThreeEight) {
  testing::LogCapture log;
  Fixture f;
  f.host->main->minimized = true;
  f.setup();
  EXPECT_THAT(f.journal.take(), ElementsAre("0ms register quorvane", "0ms open splashscreen",
                                            "0ms remove_menu splashscreen"));
  f.advance(500ms);
  f.close_splashscreen();
  f.advance(0ms);
  EXPECT_THAT(f.journal.take(), IsEmpty());  // holding until 2 s after the splash appeared
  // 500 + 1499 makes 1999 ms, one short of the end of the hold, so the next step pins the reveal
  // to exactly 2000.
  f.advance(1499ms);
  EXPECT_THAT(f.journal.take(), IsEmpty());
  f.advance(1ms);
  EXPECT_THAT(f.journal.take(), ElementsAre("2000ms unminimize main", "2000ms show main", "2000ms focus main",
                                            "2000ms " + kExit));
  // The splash gets 380 ms to fade after the script has started. The command is answered only
  // after the close, which the order of the two entries shows.
  f.advance(380ms);
  EXPECT_THAT(f.journal.take(), ElementsAre("2380ms close splashscreen", "2380ms answer null"));
  // The fallback finds the close claimed and stays silent.
  f.advance(20s);
  EXPECT_THAT(f.journal.take(), IsEmpty());
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST(Splash, CalledAfterFiveSecondsRevealsAtOnce) {
  testing::LogCapture log;
  Fixture f;
  f.setup();
  f.journal.take();
  // The splash has been up longer than the 2 s it is held for, so the command has nothing left to
  // wait for.
  f.advance(5s);
  f.close_splashscreen();
  f.advance(0ms);
  // Not minimised: no un-minimise request.
  EXPECT_THAT(f.journal.take(), ElementsAre("5000ms show main", "5000ms focus main", "5000ms " + kExit));
  f.advance(380ms);
  EXPECT_THAT(f.journal.take(), ElementsAre("5380ms close splashscreen", "5380ms answer null"));
  // This moves the clock to 15380 ms, past the 12 s of the fallback, which must not reveal the
  // window again.
  f.advance(10s);
  EXPECT_THAT(f.journal.take(), IsEmpty());
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST(Splash, NeverCalledTheFallbackClosesAtTwelveSecondsAndSaysSo) {
  testing::LogCapture log;
  Fixture f;
  f.setup();
  f.journal.take();
  // One millisecond before the fallback is due, so the next step shows that it fires at exactly 12
  // s.
  f.advance(11999ms);
  EXPECT_THAT(f.journal.take(), IsEmpty());
  f.advance(1ms);
  EXPECT_THAT(f.journal.take(), ElementsAre("12000ms show main", "12000ms focus main", "12000ms " + kExit));
  EXPECT_THAT(log.lines(), IsEmpty());  // written once the close path has finished
  f.advance(380ms);
  // No answer entry here: the fallback ran the close path and no command was waiting for it.
  EXPECT_THAT(f.journal.take(), ElementsAre("12380ms close splashscreen"));
  EXPECT_THAT(log.lines(), ElementsAre("[quorvane_lib::splash][WARN] [splash] frontend never reported ready - "
                                       "revealing the app anyway"));
  // The front end calling late gets its answer at once; nothing is shown again.
  f.close_splashscreen();
  f.advance(0ms);
  EXPECT_THAT(f.journal.take(), ElementsAre("12380ms answer null"));
}

TEST(Splash, ASecondCallAnswersAtOnceWhileTheFirstIsHolding) {
  Fixture f;
  f.setup();
  f.journal.take();
  f.advance(300ms);
  // The first call claims the close and holds until 2000 ms. The second, at 400 ms, finds it
  // claimed and is answered without waiting, so the sequence below runs once.
  f.close_splashscreen();
  f.advance(100ms);
  f.close_splashscreen();
  f.advance(0ms);
  EXPECT_THAT(f.journal.take(), ElementsAre("400ms answer null"));
  // The clock goes from 400 to 2400 ms, which takes in both the reveal at 2000 and the close at
  // 2380.
  f.advance(2s);
  EXPECT_THAT(f.journal.take(), ElementsAre("2000ms show main", "2000ms focus main", "2000ms " + kExit,
                                            "2380ms close splashscreen", "2380ms answer null"));
}

TEST(Splash, WithoutASplashWindowTheMainWindowShowsAtOnceAndNoFallbackRuns) {
  testing::LogCapture log;
  Fixture f;
  f.host->splash_failure = "no display for a second window";
  f.setup();
  EXPECT_THAT(f.journal.take(), ElementsAre("0ms register quorvane", "0ms show main", "0ms focus main"));
  EXPECT_THAT(log.lines(), ElementsAre("[quorvane_lib::splash][WARN] [splash] could not create the splash window: "
                                       "no display for a second window"));
  // Well past 12 s: with no splash to close, no fallback may have been started.
  f.advance(30s);
  EXPECT_THAT(f.journal.take(), IsEmpty());
  // Every call shows the main window again and answers at once.
  f.close_splashscreen();
  f.advance(0ms);
  EXPECT_THAT(f.journal.take(), ElementsAre("30000ms show main", "30000ms focus main", "30000ms answer null"));
}

TEST(Splash, TheFadeStartsOnceTheMainWindowIsOnTheScreen) {
  // The main window is revealed at 3 s; the shell puts it on the screen
  // once its page has drawn. Until then the splash stays opaque, 1.5 s at
  // most; a window that cannot be asked about does not hold it.
  const std::string kLate =
      "[quorvane_lib::splash][WARN] [splash] the main window was not on the screen after 1500 ms - fading anyway";
  struct Case {
    std::optional<runtime::Duration> on_screen_after;  // nothing: never
    std::string query_failure;
    // When the fade script is expected; the close and the answer follow 380 ms later.
    int fade_ms;
    std::vector<std::string> log;
  };
  // The command comes at 3 s, after the hold, so the fade starts at 3000 plus the wait for the
  // window. On the screen after 300 ms gives 3300. After 1500 ms gives 4500 without a warning, as
  // the limit itself still counts as in time. Never gives 4500 with the warning. A failing
  // question gives 3000, with no wait.
  const std::vector<Case> cases{
      {0ms, "", 3000, {}},
      {300ms, "", 3300, {}},
      {1500ms, "", 4500, {}},
      {std::nullopt, "", 4500, {kLate}},
      {std::nullopt, "the GUI thread did not answer", 3000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fade_ms);
    testing::LogCapture log;
    Fixture f;
    // An empty optional never equals 0ms, so the cases without a time start off the screen as
    // well.
    f.host->main->on_screen = c.on_screen_after == 0ms;
    f.host->main->on_screen_failure = c.query_failure;
    f.setup();
    f.journal.take();
    f.advance(3s);
    f.close_splashscreen();
    f.advance(0ms);
    std::vector<std::string> seen = f.journal.take();
    if (c.on_screen_after && *c.on_screen_after > 0ms) {
      // Stops 1 ms early, so the window is on the screen before the question asked at that very
      // time. The questions come every 20 ms, and 300 and 1500 are both multiples of 20.
      f.advance(*c.on_screen_after - 1ms);
      for (std::string& e : f.journal.take()) seen.push_back(std::move(e));
      f.host->main->on_screen = true;
    }
    // Long enough for the slowest case, which closes at 4500 + 380 = 4880 ms.
    f.advance(3s);
    for (std::string& e : f.journal.take()) seen.push_back(std::move(e));
    const std::string fade = std::to_string(c.fade_ms) + "ms ";
    const std::string closed = std::to_string(c.fade_ms + 380) + "ms ";
    EXPECT_THAT(seen, ElementsAre("3000ms show main", "3000ms focus main", fade + kExit, closed + "close splashscreen",
                                  closed + "answer null"));
    EXPECT_EQ(log.lines(), c.log);
  }
}

TEST(Splash, ASplashAlreadyGoneIsNotFadedNorWaitedFor) {
  Fixture f;
  f.setup();
  f.journal.take();
  // Drops the window without a close request, so the journal shows nothing for it. The command
  // must then answer at 3000 ms, without the script and the 380 ms.
  f.host->splash_gone();
  f.advance(3s);
  f.close_splashscreen();
  f.advance(0ms);
  EXPECT_THAT(f.journal.take(), ElementsAre("3000ms show main", "3000ms focus main", "3000ms answer null"));
}

TEST(Splash, FailuresAreLoggedAndTheSequenceGoesOn) {
  testing::LogCapture log;
  Fixture f;
  f.host->schemes = {"quorvane", "second"};
  f.host->failing_scheme = "quorvane";
  f.host->has_main = false;
  // Each of these requests fails without a journal entry, so the log lines below are the only
  // trace of them.
  f.host->splash_failures = {{"remove_menu", "no menu bar"}, {"eval", "web view gone"}, {"close", "loop ended"}};
  f.setup();
  // The second scheme is not tried after the first failed; the splash opens.
  EXPECT_THAT(f.journal.take(), ElementsAre("0ms register quorvane", "0ms open splashscreen"));
  f.advance(2s);
  f.close_splashscreen();
  f.advance(0ms);
  // There is no main window to show and the script failed, so nothing is journaled although the
  // close path is running.
  EXPECT_THAT(f.journal.take(), IsEmpty());
  f.advance(380ms);  // the wait happens although the script failed
  EXPECT_THAT(f.journal.take(), ElementsAre("2380ms answer null"));
  EXPECT_THAT(log.lines(),
              ElementsAre("[quorvane_lib][WARN] [deep-link] could not register the URL scheme: xdg-mime exited with "
                          "status 4",
                          "[quorvane_lib::splash][WARN] [splash] could not strip the menu from the splash window: no "
                          "menu bar",
                          "[quorvane_lib::splash][ERROR] [splash] no `main` window to reveal",
                          "[quorvane_lib::splash][WARN] [splash] could not start the fade-out: web view gone",
                          "[quorvane_lib::splash][WARN] [splash] could not close the splash window: loop ended"));
}

TEST(Splash, RevealFailuresEachHaveTheirLineAndDoNotStopTheOthers) {
  testing::LogCapture log;
  Fixture f;
  f.host->main->minimized = true;
  f.host->main->failures = {{"unminimize", "a"}, {"show", "b"}, {"focus", "c"}};
  // Called directly without setup(), so neither the splash nor the clock plays a part. Failing to
  // show the window is logged as an error, the other two as warnings.
  reveal_main_window(*f.host);
  EXPECT_THAT(log.lines(),
              ElementsAre("[quorvane_lib::splash][WARN] [splash] could not un-minimize the main window: a",
                          "[quorvane_lib::splash][ERROR] [splash] could not show the main window: b",
                          "[quorvane_lib::splash][WARN] [splash] could not focus the main window: c"));
}

TEST(Splash, SetupPublishesTheApplicationHandleOnce) {
  Fixture f;
  // Before set-up the cell is empty, and asking for the handle gives an error text, not a null
  // handle.
  EXPECT_EQ(app_handle_from(f.cell).error(), "Bluetooth is not ready yet");
  f.setup();
  auto first = app_handle_from(f.cell);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), f.host->handle);
  // A second fill keeps the stored handle.
  EXPECT_FALSE(f.cell.set(std::make_shared<AppHandle>()));
  EXPECT_EQ(app_handle_from(f.cell).value(), f.host->handle);
}

}  // namespace
}  // namespace quorvane::app::splash
