#pragma once
// Putting a downloaded update in place of the running copy. Nothing changes
// unless the whole install succeeds: the download is verified before anything
// is unpacked, the new program is written to a temporary file in the same
// folder, flushed, made executable and renamed over the old one in one step;
// on any failure the temporary files are removed and the running copy stays
// byte for byte as it was.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "update/minisign.hpp"

namespace quorvane::update {

// The file an update replaces and its install format as the update endpoint
// names it ("appimage" or "binary").
struct RunningCopy {
  std::filesystem::path path;
  std::string bundle_type;
};

// The AppImage the AppImage runtime names (`appimage_env`, the value of
// APPIMAGE, or nullptr), else this process's executable. An empty path when
// neither is known.
RunningCopy find_running_copy(const char* appimage_env);

// A temporary file beside the file it is meant to replace. It is removed when
// the object goes unless replace() put it in place; while the object lives it
// holds an exclusive flock on the file.
class StagedFile {
 public:
  // Fails with the system's reason (a folder without write permission, ...).
  static Result<StagedFile> create_beside(const std::filesystem::path& target);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

  Status append(std::span<const std::uint8_t> bytes);
  // Flushes the file to disk, gives it `mode` and renames it over `target`.
  Status replace(const std::filesystem::path& target, unsigned mode);

 private:
  StagedFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  void discard();
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// How long a staged file must have been left untouched before a clean-up
// may take it for a leftover: far longer than the moment between creating a
// staged file and locking it.
inline constexpr std::chrono::seconds kStaleStagedFileAge{60};

// Removes the staged files that an interrupted install left beside `target`:
// ours by name and owner, regular files, unchanged for `min_age`, and held
// by no install (each StagedFile holds a lock on its file from creation to
// rename or removal, so a running download, of this process or another, is
// never touched). Answers what was removed; anything it cannot remove stays.
std::vector<std::filesystem::path> remove_stale_staged_files(const std::filesystem::path& target,
                                                             std::chrono::seconds min_age = kStaleStagedFileAge);

// "Failed to install the update: {reason}"
std::string install_failed(std::string_view reason);

// The versions an update is held to: the one its release offered and the one
// running now (semantic versions, as text).
struct UpdateVersions {
  std::string offered;
  std::string running;
};

// Verifies `downloaded` against `signature` and puts the program it is (or
// the one file of the tar archive it is) in place of `target`, with the
// target's permissions plus execute permission wherever it is readable.
// The signature's trusted comment must name the offered version (see
// trusted_comment_version), and that version must be newer than the running
// one: the signature alone would let a server hand out a genuine older build
// under a newer version. Errors are the texts the user sees: the two
// signature texts of minisign.hpp as they are, everything else as
// install_failed(reason).
Status install_update(StagedFile downloaded, std::string_view signature, const PublicKey& key,
                      const UpdateVersions& versions, const std::filesystem::path& target);

}  // namespace quorvane::update
