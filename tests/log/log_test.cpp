/*
 * Runs the logger against real files, each fixture test in its own temporary directory, and
 * compares lines byte for byte. That works because the settings carry a clock that returns one
 * fixed instant, so the stamp is known in advance. Several tests fill the log file to a chosen
 * size, open a logger, write records and read the file back. The free functions go through one
 * process-wide logger, which the test using them removes again.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/log.hpp"

namespace quorvane::log {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// 2026-03-01 14:05:09 UTC.
system_clock::time_point fixed_time() { return system_clock::from_time_t(1772373909); }

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the real name over the X's, so it needs a mutable string and not a literal.
    std::string pattern = (fs::temp_directory_path() / "qv-log-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code form reports a failed removal instead of throwing, and an exception leaving a
    // destructor would end the test program.
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string read_all(std::FILE* f) {
  // The stream must be flushed or repositioned between writing and reading. A tmpfile has no name
  // to open again, so the same handle is rewound.
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  return out;
}

class LogFile : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "logs" / "Quorvane.log"; }

  void prefill(std::size_t bytes) {
    // An ofstream does not create missing directories. It does truncate, so a second prefill
    // replaces the earlier content and the size is exact.
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << std::string(bytes, 'x');
  }

  std::shared_ptr<Logger> open_logger(std::FILE* console = nullptr) {
    Settings s;
    s.directory = dir_.path() / "logs";
    s.console = console;
    s.clock = fixed_time;
    auto r = Logger::open(std::move(s));
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded here
    // and the caller gets null.
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : nullptr;
  }

  // A record whose line in the file is exactly `length` bytes.
  static std::string message_for_line(std::size_t length) {
    // 33 bytes with the newline, so a length of 40 leaves a message of 7. A length below 33 would
    // wrap the unsigned subtraction. The sum fits target "t" at level INFO.
    const std::size_t overhead = std::string("[2026-03-01][14:05:09][t][INFO] \n").size();
    return std::string(length - overhead, 'm');
  }

  TempDir dir_;
};

TEST_F(LogFile, InfoGoesToBothOutputsAsOneUtcLineAndDebugToNeither) {
  // The stamp must not follow the local time zone.
  const char* old_tz = std::getenv("TZ");
  // Copied because setenv may overwrite the storage getenv points to.
  const std::string saved = old_tz ? old_tz : "";
  // Five hours behind UTC: a stamp in local time would read 09:05:09 instead of 14:05:09.
  setenv("TZ", "EST5", 1);
  tzset();

  std::FILE* console = std::tmpfile();
  ASSERT_NE(console, nullptr);
  auto logger = open_logger(console);
  ASSERT_TRUE(logger);
  logger->write(Level::Debug, "quorvane_lib", "not for the log");
  logger->write(Level::Trace, "quorvane_lib", "not for the log either");
  logger->write(Level::Warn, "quorvane_lib::splash",
                "[splash] frontend never reported ready - revealing the app anyway");
  logger->write(Level::Info, "quorvane_lib", "[ble] scanning");
  logger->write(Level::Error, "quorvane_lib", "[splash] cannot reveal the main window");

  const std::string expected =
      "[2026-03-01][14:05:09][quorvane_lib::splash][WARN] [splash] frontend never reported "
      "ready - revealing the app anyway\n"
      "[2026-03-01][14:05:09][quorvane_lib][INFO] [ble] scanning\n"
      "[2026-03-01][14:05:09][quorvane_lib][ERROR] [splash] cannot reveal the main window\n";
  EXPECT_EQ(read_file(file()), expected);
  EXPECT_EQ(read_all(console), expected);
  std::fclose(console);

  // An unset variable is not the same as an empty one, so old_tz decides between restoring and
  // removing.
  if (old_tz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST_F(LogFile, AppendsToAnExistingFile) {
  prefill(100);
  auto logger = open_logger();
  logger->write(Level::Info, "t", "hello");
  EXPECT_EQ(read_file(file()), std::string(100, 'x') + "[2026-03-01][14:05:09][t][INFO] hello\n");
}

// The 40,000-byte limit. Real lines are at least 33 bytes, so the cases keep
// the distances to the limit rather than the exact sizes of a 20-byte line.
TEST_F(LogFile, RestartsWhenALineWouldPassTheLimit) {
  const std::string line40 = "[2026-03-01][14:05:09][t][INFO] " + message_for_line(40) + "\n";
  ASSERT_EQ(line40.size(), 40u);

  // 39,970 + 40 = 40,010: the old file goes, the new one holds only the line.
  prefill(39970);
  {
    auto logger = open_logger();
    logger->write(Level::Info, "t", message_for_line(40));
    EXPECT_EQ(read_file(file()), line40);
  }
  // 39,960 + 40 = 40,000 exactly: appended; the next line starts a new file.
  prefill(39960);
  {
    auto logger = open_logger();
    logger->write(Level::Info, "t", message_for_line(40));
    EXPECT_EQ(fs::file_size(file()), 40000u);
    EXPECT_EQ(read_file(file()), std::string(39960, 'x') + line40);
    // 40,000 + 40 passes the limit, though the file reached 40,000 without a restart.
    logger->write(Level::Info, "t", message_for_line(40));
    EXPECT_EQ(read_file(file()), line40);
  }
  // Only the one file exists: no older copy under another name.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator{}),
            1);
}

TEST_F(LogFile, AnOversizedLineIsWrittenWholeIntoAnEmptyFile) {
  auto logger = open_logger();
  // The line alone is over the limit, so no restart could make it fit; it is neither cut nor
  // split.
  logger->write(Level::Info, "t", message_for_line(50000));
  EXPECT_EQ(fs::file_size(file()), 50000u);
  logger->write(Level::Info, "t", message_for_line(40));
  EXPECT_EQ(fs::file_size(file()), 40u);
}

TEST_F(LogFile, AFileAtTheLimitIsRestartedAtOpen) {
  prefill(40000);
  auto logger = open_logger();
  // Opening is stricter than writing: a line may fill the file to exactly 40,000, but a file found
  // at that size is emptied.
  EXPECT_EQ(fs::file_size(file()), 0u);

  prefill(39999);
  logger = open_logger();
  EXPECT_EQ(fs::file_size(file()), 39999u);  // below the limit it stays
  logger->write(Level::Info, "t", message_for_line(40));
  EXPECT_EQ(fs::file_size(file()), 40u);
}

TEST_F(LogFile, ConcurrentRecordsNeverInterleave) {
  // Each line is 63 bytes, so 1,200 of them make 75,600 and the file must restart while the
  // threads are writing. That is why the checks below bound the size and do not count lines.
  auto logger = open_logger();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < 300; ++i) {
        logger->write(Level::Info, "quorvane_lib", fmt::format("thread {} record {:03}", t, i));
      }
    });
  }
  for (auto& th : threads) th.join();

  const std::string text = read_file(file());
  EXPECT_LE(text.size(), 40000u);
  EXPECT_GT(text.size(), 0u);
  const std::regex line(R"(\[2026-03-01\]\[14:05:09\]\[quorvane_lib\]\[INFO\] thread \d record \d{3})");
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) EXPECT_TRUE(std::regex_match(l, line)) << l;
}

TEST_F(LogFile, UnusableDirectoryIsAnErrorNotACrash) {
  // A plain file where a parent directory is needed makes creation fail whatever the user's
  // permissions.
  std::ofstream(dir_.path() / "plain-file") << "x";
  Settings s;
  s.directory = dir_.path() / "plain-file" / "logs";
  s.console = nullptr;
  const auto r = Logger::open(std::move(s));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("cannot create the log directory"), std::string::npos) << r.error();
}

TEST_F(LogFile, FacadeFormatsAndDropsBelowTheLevel) {
  Settings s;
  s.directory = dir_.path() / "logs";
  s.console = nullptr;
  s.clock = fixed_time;
  ASSERT_TRUE(init(std::move(s)).ok());

  EXPECT_TRUE(enabled(Level::Info));
  EXPECT_FALSE(enabled(Level::Debug));
  info("quorvane_lib::garmin", "[garmin] {} dives, first at {:.1f} m", 3, 42.5);
  debug("quorvane_lib::garmin", "[garmin] frame {}", 7);
  warn("quorvane_lib", "[manifest] {}", "missing entry");
  // The logger is shared by the whole process, so it is taken out before later tests run.
  install(nullptr);
  error("quorvane_lib", "after shutdown");  // dropped, no logger

  EXPECT_EQ(read_file(file()),
            "[2026-03-01][14:05:09][quorvane_lib::garmin][INFO] [garmin] 3 dives, first at 42.5 m\n"
            "[2026-03-01][14:05:09][quorvane_lib][WARN] [manifest] missing entry\n");
}

TEST(LogDirectory, FollowsXdgDataHomeOnlyWhenAbsolute) {
  const struct {
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/data", "/home/diver", "/data/app.id/logs"},
      {"relative/data", "/home/diver", "/home/diver/.local/share/app.id/logs"},
      {"", "/home/diver", "/home/diver/.local/share/app.id/logs"},
      {nullptr, "/home/diver", "/home/diver/.local/share/app.id/logs"},
  };
  for (const auto& c : cases) {
    // A relative XDG_DATA_HOME counts as unset, like an empty one, and the path falls back to
    // .local/share under home.
    const auto r = log_directory("app.id", c.xdg, c.home);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->string(), c.expected);
  }
  EXPECT_FALSE(log_directory("app.id", nullptr, nullptr).ok());
  EXPECT_TRUE(default_log_directory("app.id").ok());
}

TEST(LogLevel, NamesAreCapitals) {
  EXPECT_EQ(level_name(Level::Error), "ERROR");
  EXPECT_EQ(level_name(Level::Warn), "WARN");
  EXPECT_EQ(level_name(Level::Info), "INFO");
}

}  // namespace
}  // namespace quorvane::log
