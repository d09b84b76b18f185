#include "update/install.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "update/archive.hpp"
#include "update/limits.hpp"
#include "update/release.hpp"

namespace quorvane::update {
namespace {

std::string system_reason(const std::filesystem::path& path) {
  return path.string() + ": " + std::strerror(errno);
}

// A read-only view of a whole file, for the signature check.
class MappedFile {
 public:
  static Result<MappedFile> map(int fd, const std::filesystem::path& path) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return make_error(system_reason(path));
    MappedFile m;
    m.size_ = static_cast<std::size_t>(st.st_size);
    if (m.size_ == 0) return m;
    void* data = mmap(nullptr, m.size_, PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) return make_error(system_reason(path));
    m.data_ = data;
    return m;
  }
  MappedFile(MappedFile&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(o.size_) {}
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile() {
    if (data_) munmap(data_, size_);
  }
  std::span<const std::uint8_t> bytes() const {
    return data_ ? std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data_), size_)
                 : std::span<const std::uint8_t>();
  }

 private:
  MappedFile() = default;
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// The target's permissions, executable wherever they are readable.
unsigned executable_mode(unsigned current) {
  const unsigned mode = current & 0777u;
  return mode | ((mode & 0444u) >> 2) | S_IXUSR;
}

// The staged files of `target` are ".{name}.update-" and six characters of
// mkostemp's: letters and digits.
std::string staged_name_prefix(const std::filesystem::path& target) {
  return fmt::format(".{}.update-", target.filename().string());
}

bool is_staged_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

void sync_folder(const std::filesystem::path& folder) {
  // Makes the rename itself durable; a failure here leaves a correct file
  // that a crash could still roll back, so it is not reported.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  (void)fsync(dir);
  close(dir);
}

// The version the signature vouches for must be the offered one, and newer
// than the running one.
Status check_signed_version(std::string_view trusted_comment, const UpdateVersions& versions) {
  const auto failed = [](const std::string& reason) { return make_error(install_failed(reason)); };
  const std::optional<std::string> signed_text = trusted_comment_version(trusted_comment);
  if (!signed_text) return failed("the signature does not name the update's version");
  const auto signed_version = config::parse_semver(*signed_text);
  if (!signed_version) {
    return failed(fmt::format("the signature names \"{}\" as the version, which is not a version",
                              *signed_text));
  }
  const auto running = config::parse_semver(versions.running);
  if (!running) return failed(fmt::format("the running version \"{}\" is not a version", versions.running));
  if (compare_versions(*signed_version, *running) <= 0) {
    return failed(fmt::format("the update is signed as version {}, which is not newer than the running version {}",
                              *signed_text, versions.running));
  }
  const auto offered = config::parse_semver(versions.offered);
  if (!offered || compare_versions(*signed_version, *offered) != 0) {
    return failed(fmt::format("the update is signed as version {}, not as the offered version {}", *signed_text,
                              versions.offered));
  }
  return ok_status();
}

}  // namespace

RunningCopy find_running_copy(const char* appimage_env) {
  if (appimage_env && appimage_env[0] == '/') {
    std::error_code ec;
    auto path = std::filesystem::canonical(appimage_env, ec);
    if (!ec) return {std::move(path), "appimage"};
  }
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {{}, "binary"};
  return {std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n))), "binary"};
}

Result<StagedFile> StagedFile::create_beside(const std::filesystem::path& target) {
  if (target.empty()) return make_error("the program's path is unknown");
  const std::filesystem::path folder = target.parent_path();
  std::string pattern = (folder / (staged_name_prefix(target) + "XXXXXX")).string();
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return make_error(folder.string() + ": " + std::strerror(errno));
  // Held as long as the file is ours to finish: it tells a leftover of a
  // killed install from one still being written (remove_stale_staged_files).
  // The file is new, so nobody else holds the lock and this cannot wait.
  (void)flock(fd, LOCK_EX);
  return StagedFile(std::filesystem::path(pattern), fd);
}

std::vector<std::filesystem::path> remove_stale_staged_files(const std::filesystem::path& target,
                                                             std::chrono::seconds min_age) {
  std::vector<std::filesystem::path> removed;
  if (target.empty()) return removed;
  const std::string prefix = staged_name_prefix(target);
  std::error_code ec;
  std::filesystem::directory_iterator it(target.parent_path(), ec);
  if (ec) return removed;
  const std::time_t now = std::time(nullptr);
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!is_staged_name(name, prefix)) continue;
    const std::filesystem::path path = it->path();
    // The file itself, never what a link of that name points to.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    const bool candidate = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                           now - st.st_mtime >= min_age.count() &&
                           flock(fd, LOCK_EX | LOCK_NB) == 0;  // no install of ours is writing it
    struct stat named {};
    // Still the same file under that name when it goes.
    if (candidate && lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino &&
        unlink(path.c_str()) == 0) {
      removed.push_back(path);
    }
    close(fd);
  }
  return removed;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {
  other.path_.clear();
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    other.path_.clear();
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  // Removed while its lock is still held, so no clean-up takes it for stale.
  if (!path_.empty()) unlink(path_.c_str());
  path_.clear();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

Status StagedFile::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(system_reason(path_));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    size_ += static_cast<std::uint64_t>(n);
  }
  return ok_status();
}

Status StagedFile::replace(const std::filesystem::path& target, unsigned mode) {
  if (fsync(fd_) != 0 || fchmod(fd_, mode) != 0) return make_error(system_reason(path_));
  // Renamed before it is closed: until it has the target's name, the lock
  // keeps a clean-up from taking it for a leftover.
  if (rename(path_.c_str(), target.c_str()) != 0) return make_error(system_reason(target));
  path_.clear();  // it is the target now
  if (close(std::exchange(fd_, -1)) != 0) return make_error(system_reason(target));
  sync_folder(target.parent_path());
  return ok_status();
}

std::string install_failed(std::string_view reason) {
  return "Failed to install the update: " + std::string(reason);
}

Status install_update(StagedFile downloaded, std::string_view signature, const PublicKey& key,
                      const UpdateVersions& versions, const std::filesystem::path& target) {
  const auto failed = [](const std::string& reason) { return make_error(install_failed(reason)); };
  struct stat st {};
  if (stat(target.c_str(), &st) != 0) return failed(system_reason(target));

  {
    auto mapped = MappedFile::map(downloaded.fd(), downloaded.path());
    if (!mapped) return failed(mapped.error());
    QV_TRY_ASSIGN(trusted_comment, verify_signature(mapped->bytes(), signature, key));
    QV_TRY(check_signed_version(trusted_comment, versions));
  }

  auto kind = payload_kind(downloaded.fd());
  if (!kind) return failed(kind.error());
  StagedFile program = std::move(downloaded);
  if (*kind == PayloadKind::TarArchive) {
    auto unpacked = StagedFile::create_beside(target);
    if (!unpacked) return failed(unpacked.error());
    const Status written = unpack_single_file(
        program.fd(), [&](std::span<const std::uint8_t> chunk) { return unpacked->append(chunk); },
        kMaxUpdateBytes);
    if (!written) return failed(written.error());
    program = std::move(unpacked).value();  // the archive is removed here
  }
  const Status replaced = program.replace(target, executable_mode(st.st_mode));
  if (!replaced) return failed(replaced.error());
  return ok_status();
}

}  // namespace quorvane::update
