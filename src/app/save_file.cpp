#include "app/save_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "codec/base64.hpp"
#include "json/value.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::app {

namespace {

Error os_error(int code) {
  return Error{fmt::format("{} (os error {})", std::error_code(code, std::generic_category()).message(), code),
               ErrorKind::Io};
}

// A short hidden name beside the target, random enough that no one else
// picks it: the target's own name may already be close to the file system's
// limit of 255 bytes, so the temporary name must not grow with it.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  return target.parent_path() / fmt::format(".qv-{:016x}.tmp", random());
}

// The temporary is locked for as long as its save runs, so that a save in
// the same folder can tell it from one left behind by a save that was killed.
int open_temporary(const std::filesystem::path& target, std::filesystem::path& temp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp = temporary_beside(target);
    // Created with 0666 so the umask decides a new file's mode, as it would
    // for a plain write.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      (void)::flock(fd, LOCK_EX);
      return fd;
    }
    if (errno != EEXIST) return fd;
  }
  return -1;
}

// Our temporary names, ".qv-{16 hex}.tmp" (see temporary_beside).
bool is_our_temporary(std::string_view name) {
  if (name.size() != 24 || !name.starts_with(".qv-") || !name.ends_with(".tmp")) return false;
  const std::string_view random = name.substr(4, 16);
  return std::all_of(random.begin(), random.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A temporary that no save holds locked and that has not changed for a
// while is what a killed save left behind; the age covers the instant
// between a save creating its temporary and locking it.
constexpr std::time_t kStaleAfterSeconds = 60;

// Removes the temporaries that killed saves left in `folder`. Best effort: a
// folder that cannot be read or a file that cannot be removed stays as it is.
void remove_stale_temporaries(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (!is_our_temporary(path.filename().native())) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < std::time(nullptr) - kStaleAfterSeconds &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      (void)::unlink(path.c_str());
    }
    ::close(fd);
  }
}

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) return Error{"failed to write whole buffer", ErrorKind::Io};
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return ok_status();
}

using Clock = std::chrono::steady_clock;

// A FIFO opened for writing waits for a reader, and a write to it waits for
// the reader to take data: neither may hold the saving thread for ever.
Error no_reader(const std::filesystem::path& file) {
  return Error{fmt::format("Nothing is reading from {}, so the file was not written. Start the program that reads "
                           "it, then save again.",
                           file.string()),
               ErrorKind::Io};
}

// Opens `file` for writing without waiting on a FIFO that has no reader yet;
// gives it `waits.reader` to get one.
int open_for_writing(const std::filesystem::path& file, const SaveWaits& waits, bool& had_no_reader) {
  const Clock::time_point give_up = Clock::now() + waits.reader;
  for (;;) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != ENXIO) return fd;
    if (Clock::now() >= give_up) {
      had_no_reader = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Writes all of `bytes` to a descriptor that may be non-blocking: while the
// other end takes nothing, waits up to `stall` for it to take more.
Status write_all_waiting(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& file,
                         std::chrono::milliseconds stall) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return os_error(errno);
      pollfd ready{fd, POLLOUT, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(stall.count()));
      if (polled < 0 && errno != EINTR) return os_error(errno);
      if (polled == 0) {
        return Error{fmt::format("What reads from {} stopped taking data, so the file was written only in part. "
                                 "Save it again.",
                                 file.string()),
                     ErrorKind::Io};
      }
      continue;
    }
    if (n == 0) return Error{"failed to write whole buffer", ErrorKind::Io};
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return ok_status();
}

// Truncates and rewrites the file itself. Not atomic: a failure part-way
// leaves it truncated or half written. Only for files the atomic replace
// cannot handle without changing more than their contents, and for what is
// not a regular file at all (a FIFO, a device), which is written to as it is.
Status write_in_place(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                      const SaveWaits& waits) {
  bool had_no_reader = false;
  const int fd = open_for_writing(file, waits, had_no_reader);
  if (fd < 0) return had_no_reader ? no_reader(file) : os_error(errno);
  Status written = write_all_waiting(fd, bytes, file, waits.stall);
  // Only a regular file has contents to flush; pipes and devices refuse it.
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (written && regular && ::fsync(fd) != 0) written = os_error(errno);
  if (::close(fd) != 0 && written) written = os_error(errno);
  return written;
}

// The kernel's own bound on links followed in one lookup.
constexpr int kMaxLinks = 40;

// The path a plain write to `path` would write: each link replaced by what it
// names, also when that does not exist yet (a dangling link gets its file).
Result<std::filesystem::path> follow_links(std::filesystem::path path) {
  for (int followed = 0; followed <= kMaxLinks; ++followed) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return os_error(errno);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    std::filesystem::path next = std::filesystem::read_symlink(path, ec);
    if (ec) return os_error(ec.value());
    path = next.is_absolute() ? std::move(next) : path.parent_path() / next;
  }
  return os_error(ELOOP);
}

template <class Bytes>
runtime::Task<Result<json::Value>> save_contents(std::shared_ptr<SaveDialog> dialog, std::string name,
                                                 Bytes contents) {
  auto job = runtime::spawn_blocking([dialog, name = std::move(name)] { return dialog->choose_save_location(name); });
  auto chosen = co_await job;
  if (!chosen.ok()) co_return std::move(chosen).take_error();
  if (!chosen.value()) co_return json::Value(false);  // cancelled: nothing is touched
  auto path = file_path_to_local_path(*chosen.value());
  if (!path.ok()) co_return std::move(path).take_error();
  const auto* data = reinterpret_cast<const std::uint8_t*>(contents.data());
  const Status written = write_file_replacing(*path, std::span<const std::uint8_t>(data, contents.size()));
  if (!written.ok()) co_return Error{written.error(), written.error_kind()};
  co_return json::Value(true);
}

runtime::Task<Result<json::Value>> save_base64(std::shared_ptr<SaveDialog> dialog, std::string name,
                                               std::string base64) {
  // Decoded before the dialog opens: text that is not Base64 never asks the
  // user for a location.
  auto bytes = codec::base64_decode(base64);
  if (!bytes.ok()) co_return std::move(bytes).take_error();
  co_return co_await save_contents(std::move(dialog), std::move(name), std::move(bytes).value());
}

}  // namespace

Result<std::filesystem::path> file_path_to_local_path(const SaveLocation& location) {
  if (const auto* path = std::get_if<std::filesystem::path>(&location)) return *path;
  return Error{"URL is not a valid path"};
}

Status write_file_replacing(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                            const SaveWaits& waits) {
  if (target.native().find('\0') != std::string::npos) return Error{"file name contained an unexpected NUL byte"};

  // A link is followed: the file it points to is written, not the link.
  auto resolved = follow_links(target);
  if (!resolved.ok()) return std::move(resolved).take_error();
  const std::filesystem::path file = std::move(resolved).value();

  struct stat existing {};
  const bool exists = ::stat(file.c_str(), &existing) == 0;
  if (exists) {
    if (S_ISDIR(existing.st_mode)) return os_error(EISDIR);
    // A FIFO or a device is written to, as a plain write would; replacing it
    // with a regular file would break whatever reads from it.
    if (!S_ISREG(existing.st_mode)) return write_in_place(file, bytes, waits);
    // A file the user may not write stays as it is, as it would with an
    // in-place write; the rename below would otherwise replace it.
    if (::access(file.c_str(), W_OK) != 0) return os_error(errno);
  } else if (errno != ENOENT) {
    return os_error(errno);
  }

  // A rename would give the file's other hard links the old contents; a
  // plain write keeps them all pointing at the new ones.
  if (exists && existing.st_nlink > 1) return write_in_place(file, bytes, waits);

  remove_stale_temporaries(file.parent_path());
  std::filesystem::path temp;
  const int fd = open_temporary(file, temp);
  if (fd < 0) {
    const int code = errno;
    // A folder the user may not write can still hold a file they may: write
    // that one where it is, as a plain write would.
    if (exists && (code == EACCES || code == EPERM)) return write_in_place(file, bytes, waits);
    return os_error(code);
  }
  auto fail = [&](Error error) -> Status {
    ::close(fd);
    ::unlink(temp.c_str());
    return error;
  };
  if (exists) {
    // The replaced file keeps its owner where the process may set it (root
    // saving a user's file), then its mode: a change of owner clears the
    // set-ID bits, so the mode goes second.
    (void)::fchown(fd, existing.st_uid, existing.st_gid);
    (void)::fchmod(fd, existing.st_mode & 07777);
  }
  if (const Status s = write_all(fd, bytes); !s) return fail(Error{s.error(), s.error_kind()});
  if (::fsync(fd) != 0) return fail(os_error(errno));
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return os_error(code);
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return os_error(code);
  }
  return ok_status();
}

void register_save_commands(dispatch::Registry& registry, std::shared_ptr<SaveDialog> dialog) {
  using namespace dispatch;
  registry.add("save_text_file", args(text_arg("defaultName"), text_arg("contents")),
               [dialog](std::string name, std::string contents) {
                 return save_contents(dialog, std::move(name), std::move(contents));
               });
  registry.add("save_binary_file", args(text_arg("defaultName"), text_arg("contentsBase64")),
               [dialog](std::string name, std::string base64) {
                 return save_base64(dialog, std::move(name), std::move(base64));
               });
}

}  // namespace quorvane::app
