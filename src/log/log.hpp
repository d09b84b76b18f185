#pragma once
// The program's logging facade. A record is (level, target, message); the
// target is the module path of the code that logs ("quorvane_lib",
// "quorvane_lib::splash", ...), and own messages usually start with a bracketed
// area tag ("[ble] ...").
//
// Records at or above the configured level go, in this order, to standard
// output and to a single log file, one line each:
//   [2026-03-01][14:05:09][quorvane_lib::splash][WARN] message
// with UTC times. The file never grows past a byte limit: when a line would
// take it past the limit, the file is deleted and started afresh. There is no
// logging thread: the thread that logs formats and writes its record, each
// output under its own lock so concurrent lines never interleave.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// fmt::format and its compile-time checked format strings are all the
// templates below need; the full formatting header stays in the files that
// format more than that.
#include <fmt/core.h>

#include "core/result.hpp"

namespace quorvane::log {

// Ordered from most to least severe: a record passes when level <= threshold.
enum class Level { Error, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct Settings {
  // Folder of the log file; created with its parents when missing.
  std::filesystem::path directory;
  std::string file_name = "Quorvane.log";
  // The file is restarted rather than let grow past this many bytes.
  std::uint64_t max_file_bytes = 40000;
  Level level = Level::Info;
  // Where the console copy goes; standard output unless a test redirects it,
  // nullptr for none.
  std::FILE* console = stdout;
  // Time source for the line stamps; the system clock when empty.
  Clock clock;
};

// One configured set of outputs. Thread-safe.
class Logger {
 public:
  // Creates the directory, opens the file for appending (restarting it at once
  // if it is already at the limit). Fails with a readable message when the
  // directory or the file cannot be created or opened.
  static Result<std::shared_ptr<Logger>> open(Settings settings);

  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  Level level() const;
  bool enabled(Level level) const;
  void write(Level level, std::string_view target, std::string_view message);

 private:
  struct Impl;
  explicit Logger(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The process-wide logger. Until one is installed, records are dropped.
Status init(Settings settings);
void install(std::shared_ptr<Logger> logger);  // nullptr uninstalls
bool enabled(Level level);
void log_record(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level)) return;  // skip the formatting for records that would be dropped
  log_record(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::Error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::Trace, target, format, std::forward<Args>(args)...);
}

// "<data home>/<identifier>/logs", where the data home is XDG_DATA_HOME when
// that is an absolute path, else ".local/share" in the home directory.
// Pass nullptr for an unset variable.
Result<std::filesystem::path> log_directory(std::string_view identifier, const char* xdg_data_home,
                                            const char* home);
// The same from this process's environment (home from the password database
// when HOME is unset).
Result<std::filesystem::path> default_log_directory(std::string_view identifier);

}  // namespace quorvane::log
