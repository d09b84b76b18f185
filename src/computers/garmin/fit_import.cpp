#include "computers/garmin/fit_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "codec/base64.hpp"
#include "computers/dive_document.hpp"
#include "computers/garmin/fit_dive_json.hpp"
#include "dispatch/command_set.hpp"
#include "json/errors.hpp"
#include "json/write.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::computers::garmin {
namespace {

constexpr std::string_view kLogTarget = "quorvane_lib::garmin::commands";

ManifestEntry manifest_entry_of(const FitDive& dive, std::uint16_t file_index, std::size_t dive_index) {
  ManifestEntry e;
  e.id = fmt::format("garmin-{}-{}", file_index, dive_index);
  e.dive_number = dive.dive_number.value_or(0);
  e.start_time = dive.start_time;
  e.duration = clamp_u64(std::round(dive.duration_min * 60.0));
  e.end_time = e.start_time + e.duration;
  e.max_depth = dive.max_depth.value_or(0.0);  // written as null when not finite
  if (dive.avg_depth && std::isfinite(*dive.avg_depth)) e.avg_depth = dive.avg_depth;
  const std::vector<std::uint8_t> address = {static_cast<std::uint8_t>(file_index & 0xFF),
                                             static_cast<std::uint8_t>(file_index >> 8), 0, 0};
  e.record_address_start = address;
  e.record_address_end = address;
  e.depth_units = "meters";
  e.computer_mode = computer_mode_for(dive.dive_mode);
  e.manifest_version = 0;
  return e;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The path as a message shows it: a path comes from the caller and may be
// megabytes long or hold control characters, so at most an excerpt of it.
Error could_not_read(const std::string& path, std::string_view why) {
  return Error{fmt::format("Could not read {}: {}", json::excerpt(path), why)};
}

Error system_error(const std::string& path, int code) {
  return could_not_read(path, std::generic_category().message(code));
}

Result<std::string> answer_for(std::span<const std::uint8_t> bytes) {
  QV_TRY_ASSIGN(summary, read_fit_summary(bytes));
  return imported_dives_text(summary, 0);
}

// The Base64 data length, worked out from the text without decoding it.
std::uint64_t decoded_length(std::string_view text) {
  std::uint64_t length = text.size() / 4 * 3;
  if (text.size() % 4 > 1) length += text.size() % 4 - 1;
  for (std::size_t i = 0; i < 2 && i < text.size() && text[text.size() - 1 - i] == '=' && length > 0; ++i) --length;
  return length;
}

const std::string kTooLarge = fmt::format("the file is larger than {} MiB", kFitImportMaxBytes >> 20);

// The largest file the import takes comes within the command's text bound, so
// that a file too large is refused with the import's own sentence below.
static_assert((kFitImportMaxBytes + 2) / 3 * 4 + 64 <= dispatch::kMaxFitDataRequestBytes);

// Runs an import's work on the blocking pool; a failed job is reported as a
// failed import.
runtime::Task<Result<dispatch::ResultJson>> on_blocking_pool(std::function<Result<std::string>()> work) {
  auto job = runtime::spawn_blocking(std::move(work));
  auto joined = co_await job;
  if (!joined.ok()) co_return Error{fmt::format("Import task failed: {}", joined.error())};
  Result<std::string> answer = std::move(joined).value();
  if (!answer.ok()) co_return std::move(answer).take_error();
  co_return dispatch::ResultJson{std::move(answer).value()};
}

}  // namespace

json::Value fit_to_imported_dives(const FitFileSummary& summary, std::uint16_t file_index) {
  json::Value out = json::Value::array();
  for (std::size_t k = 0; k < summary.dives.size(); ++k) {
    const FitDive& dive = summary.dives[k];
    json::Value imported = json::Value::object();
    imported.push("log", dive_document_value(
                             fit_dive_to_json(dive, summary.serial_number, summary.product, summary.firmware_version)));
    imported.push("manifest", manifest_entry_value(manifest_entry_of(dive, file_index, k)));
    out.push_back(std::move(imported));
  }
  return out;
}

std::string imported_dives_text(const FitFileSummary& summary, std::uint16_t file_index) {
  std::string out = "[";
  for (std::size_t k = 0; k < summary.dives.size(); ++k) {
    const FitDive& dive = summary.dives[k];
    out += k == 0 ? R"({"log":)" : R"(,{"log":)";
    write_fit_dive(out, dive, summary.serial_number, summary.product, summary.firmware_version);
    out += R"(,"manifest":)";
    json::write_to(out, manifest_entry_value(manifest_entry_of(dive, file_index, k)), json::KeyOrder::Sorted);
    out += '}';
  }
  out += ']';
  return out;
}

Result<std::vector<std::uint8_t>> read_fit_file(const std::string& path) {
  // The system reads a path only up to its first NUL: "a.fit\0.txt" would
  // open a.fit, a file the caller did not name.
  if (path.find('\0') != std::string::npos) return could_not_read(path, "the path holds a NUL character");
  // Non-blocking, so that opening a FIFO does not wait for a writer; what it
  // is gets checked on the descriptor itself.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return system_error(path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return system_error(path, errno);
  if (!S_ISREG(info.st_mode)) return could_not_read(path, "not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > kFitImportMaxBytes) return could_not_read(path, kTooLarge);
  // A file that is no FIT file is refused on its header, before the rest is read.
  std::uint8_t head[kFitMaxHeaderBytes];
  ssize_t got = 0;
  do {
    got = ::pread(fd.get(), head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return system_error(path, errno);
  QV_TRY(check_fit_header(std::span(head, static_cast<std::size_t>(got)), static_cast<std::uint64_t>(info.st_size)));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    // The file may have grown since fstat; read one byte past the limit to see.
    if (filled == bytes.size()) {
      if (bytes.size() > kFitImportMaxBytes) return could_not_read(path, kTooLarge);
      bytes.resize(std::min<std::size_t>(bytes.size() + 65536, kFitImportMaxBytes + 1));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(path, errno);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

Result<std::string> import_fit_path(const std::string& path) {
  QV_TRY_ASSIGN(bytes, read_fit_file(path));
  return answer_for(bytes);
}

Result<std::string> import_fit_base64(std::string data_base64) {
  const std::uint64_t length = decoded_length(data_base64);
  if (length > kFitImportMaxBytes) return Error{fmt::format("FIT data is larger than {} MiB", kFitImportMaxBytes >> 20)};
  // Data that is no FIT file is refused on its header, before the rest is
  // decoded. Symbols that are no Base64 leave that to the whole decoding and
  // its error.
  constexpr std::size_t kHeadSymbols = (kFitMaxHeaderBytes + 2) / 3 * 4;
  if (data_base64.size() > kHeadSymbols) {
    if (auto head = codec::base64_decode(data_base64.substr(0, kHeadSymbols)); head.ok()) {
      QV_TRY(check_fit_header(std::span(head.value()).first(kFitMaxHeaderBytes), length));
    }
  }
  auto bytes = codec::base64_decode(data_base64);
  // The text goes before the file is read: the two together would hold
  // some 40 MB at the size bound.
  std::string().swap(data_base64);
  if (!bytes.ok()) return Error{fmt::format("Invalid base64: {}", bytes.error())};
  return answer_for(bytes.value());
}

void register_fit_import_commands(dispatch::Registry& registry) {
  using dispatch::args;
  using dispatch::text_arg;
  registry.add("import_garmin_fit", args(text_arg("path")),
               [](std::string path) -> runtime::Task<Result<dispatch::ResultJson>> {
                 log::info(kLogTarget, "[garmin] import_garmin_fit - {}", json::excerpt(path));
                 std::function<Result<std::string>()> work = [path = std::move(path)] { return import_fit_path(path); };
                 co_return co_await on_blocking_pool(std::move(work));
               });
  registry.add("import_garmin_fit_data", args(text_arg("dataBase64")),
               [](std::string data) -> runtime::Task<Result<dispatch::ResultJson>> {
                 log::info(kLogTarget, "[garmin] import_garmin_fit_data - {} b64 chars", data.size());
                 std::function<Result<std::string>()> work = [data = std::move(data)]() mutable {
                   return import_fit_base64(std::move(data));
                 };
                 co_return co_await on_blocking_pool(std::move(work));
               });
}

}  // namespace quorvane::computers::garmin
