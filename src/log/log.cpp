/*
 * Writes log records as single UTC lines to one size-limited file and, if asked, to a console
 * stream. A record passes a lock-free threshold check, then goes to the installed logger, which
 * stamps it with its clock and hands it to spdlog sinks sharing one line layout. The installed
 * logger and its threshold are process-wide state, replaced together under a mutex. Until a logger
 * is installed, records are dropped. Separate helpers work out the per-user log directory.
 */
#include "log/log.hpp"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <iterator>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <spdlog/details/file_helper.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace quorvane::log {
namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
  }
  return spdlog::level::info;
}

// Critical shares the ERROR label, and anything not listed falls to TRACE.
std::string_view spdlog_level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err: return "ERROR";
    case spdlog::level::warn: return "WARN";
    case spdlog::level::info: return "INFO";
    case spdlog::level::debug: return "DEBUG";
    default: return "TRACE";
  }
}

// [YYYY-MM-DD][HH:MM:SS][target][LEVEL] message\n, in UTC. The record's target
// travels in the message's logger-name field.
class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    // The time is cut to whole seconds, since the line shows no fractions. gmtime_r fills a local
    // struct, so sinks formatting on different threads share no buffer.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(msg.time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    fmt::format_to(std::back_inserter(dest), "[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n",
                   utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                   utc.tm_sec, msg.logger_name, spdlog_level_name(msg.level), msg.payload);
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    // The formatter has no state, so a new one is a full copy.
    return std::make_unique<LineFormatter>();
  }
};

// Keeps one file and never lets it grow past the limit: a line that would take
// it past is written into a fresh file instead, and no older copy is kept
// (a log that can't fill the disk, at the price of history).
class RestartingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  RestartingFileSink(std::filesystem::path path, std::uint64_t max_bytes)
      : path_(std::move(path)), max_bytes_(max_bytes) {
    // Appends to the file left by an earlier run, so its existing size counts towards the limit.
    // An exception from opening leaves the constructor and is turned into an error by
    // Logger::open.
    file_.open(path_.string(), /*truncate=*/false);
    size_ = file_.size();
    if (size_ >= max_bytes_) restart();
  }

 protected:
  // base_sink calls this with its mutex held, which is what protects file_, open_ and size_.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (!open_) {
      // A previous restart failed; try again rather than write nowhere.
      restart();
    } else if (size_ > 0 && size_ + line.size() > max_bytes_) {
      restart();
    }
    file_.write(line);
    file_.flush();  // the file should show every record even if the process dies next
    size_ += line.size();
  }

  void flush_() override {
    if (open_) file_.flush();
  }

 private:
  void restart() {
    file_.close();
    // Cleared before anything that can throw: if the reopening fails, open_ stays false, flush_
    // leaves the closed file alone and the next record tries again.
    open_ = false;
    std::error_code ignored;  // a missing file is as good as a deleted one
    std::filesystem::remove(path_, ignored);
    file_.open(path_.string(), /*truncate=*/true);  // throws spdlog_ex; the logger reports it
    open_ = true;
    size_ = 0;
  }

  std::filesystem::path path_;
  std::uint64_t max_bytes_;
  spdlog::details::file_helper file_;
  bool open_ = true;
  std::uint64_t size_ = 0;
};

// A logger whose records each carry their own target instead of the logger's name.
class TargetLogger final : public spdlog::logger {
 public:
  using spdlog::logger::logger;
  // Takes a finished message, because spdlog's usual log calls would fill in the logger's own name
  // and the current time, losing the target and the time from the settings' clock.
  void write(const spdlog::details::log_msg& msg) {
    if (should_log(msg.level)) sink_it_(msg);  // sink_it_ catches and reports sink failures
  }
};

std::mutex g_mutex;
std::shared_ptr<Logger> g_logger;  // guarded by g_mutex
// The installed logger's threshold, read without the lock to drop records early;
// -1 while no logger is installed.
std::atomic<int> g_threshold{-1};

}  // namespace

std::string_view level_name(Level level) { return spdlog_level_name(to_spdlog(level)); }

// The level is kept here and also set on the spdlog logger; both thresholds must agree, or records
// passing one are dropped by the other.
struct Logger::Impl {
  Level level;
  Clock clock;
  std::shared_ptr<TargetLogger> logger;
};

Logger::Logger(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
Logger::~Logger() = default;

Result<std::shared_ptr<Logger>> Logger::open(Settings settings) {
  std::error_code ec;
  // A directory that already exists is not an error.
  std::filesystem::create_directories(settings.directory, ec);
  if (ec) {
    return make_error(fmt::format("cannot create the log directory {}: {}",
                                  settings.directory.string(), ec.message()),
                      ErrorKind::Io);
  }
  std::vector<spdlog::sink_ptr> sinks;
  if (settings.console != nullptr) {
    sinks.push_back(
        std::make_shared<spdlog::sinks::stdout_sink_base<spdlog::details::console_mutex>>(
            settings.console));
  }
  const auto path = settings.directory / settings.file_name;
  try {
    sinks.push_back(std::make_shared<RestartingFileSink>(path, settings.max_file_bytes));
  } catch (const std::exception& e) {
    return make_error(fmt::format("cannot open the log file {}: {}", path.string(), e.what()), ErrorKind::Io);
  }
  // Each sink owns its formatter, hence a new one per sink.
  for (auto& sink : sinks) sink->set_formatter(std::make_unique<LineFormatter>());

  auto impl = std::make_unique<Impl>();
  impl->level = settings.level;
  impl->clock = settings.clock ? std::move(settings.clock)
                               : Clock([] { return std::chrono::system_clock::now(); });
  impl->logger = std::make_shared<TargetLogger>("quorvane", sinks.begin(), sinks.end());
  // An spdlog logger starts at info; without this line Debug and Trace records would pass
  // enabled() and then be dropped in TargetLogger::write.
  impl->logger->set_level(to_spdlog(settings.level));
  return std::shared_ptr<Logger>(new Logger(std::move(impl)));
}

Level Logger::level() const { return impl_->level; }
// Relies on Level being numbered from most to least severe, the reverse of spdlog's order.
bool Logger::enabled(Level level) const { return level <= impl_->level; }

void Logger::write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  // The message only views target and message, which is enough because the sinks finish with them
  // before this call returns. The clock runs outside any lock, so one supplied in the settings
  // must bear concurrent calls.
  const spdlog::details::log_msg msg(impl_->clock(), spdlog::source_loc{},
                                     spdlog::string_view_t(target.data(), target.size()),
                                     to_spdlog(level),
                                     spdlog::string_view_t(message.data(), message.size()));
  impl_->logger->write(msg);
}

Status init(Settings settings) {
  QV_TRY_ASSIGN(logger, Logger::open(std::move(settings)));
  install(std::move(logger));
  return ok_status();
}

// A null logger uninstalls the current one. Storing threshold and pointer under one lock keeps two
// concurrent installs from leaving one's threshold beside the other's logger.
void install(std::shared_ptr<Logger> logger) {
  std::lock_guard lock(g_mutex);
  // Must come before the move below, which empties `logger`.
  g_threshold.store(logger ? static_cast<int>(logger->level()) : -1);
  g_logger = std::move(logger);
}

bool enabled(Level level) { return static_cast<int>(level) <= g_threshold.load(); }

void log_record(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  // The copy keeps the logger alive if another thread replaces it meanwhile, and writing after the
  // lock is released keeps slow file output from blocking install().
  std::shared_ptr<Logger> logger;
  {
    std::lock_guard lock(g_mutex);
    logger = g_logger;
  }
  // May be null despite the check above, if the logger was uninstalled in between. A newly
  // installed one applies its own level again in write().
  if (logger) logger->write(level, target, message);
}

Result<std::filesystem::path> log_directory(std::string_view identifier, const char* xdg_data_home,
                                            const char* home) {
  std::filesystem::path data_home;
  // A relative or empty XDG_DATA_HOME is ignored, as the XDG specification asks. With home
  // "/home/u" and identifier "app" the result is then /home/u/.local/share/app/logs.
  if (xdg_data_home != nullptr && std::filesystem::path(xdg_data_home).is_absolute()) {
    data_home = xdg_data_home;
  } else if (home != nullptr && *home != '\0') {
    data_home = std::filesystem::path(home) / ".local" / "share";
  } else {
    return make_error("cannot find the home directory for the log directory", ErrorKind::Io);
  }
  return data_home / std::string(identifier) / "logs";
}

Result<std::filesystem::path> default_log_directory(std::string_view identifier) {
  const char* home = std::getenv("HOME");
  // Declared at function level because `home` may point into it until the final call; the passwd
  // strings live in `buffer`, which is gone after the block.
  std::string from_passwd;
  if (home == nullptr || *home == '\0') {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r can return 0 with no entry found, so `found` is tested as well. If the lookup
    // fails, log_directory can still succeed through XDG_DATA_HOME and otherwise reports the
    // error.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir != nullptr) {
      from_passwd = found->pw_dir;
      home = from_passwd.c_str();
    }
  }
  return log_directory(identifier, std::getenv("XDG_DATA_HOME"), home);
}

}  // namespace quorvane::log
