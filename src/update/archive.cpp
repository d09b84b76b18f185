#include "update/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "update/limits.hpp"

namespace quorvane::update {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// A reader for tar archives (or, with `any_format`, for any file as one
// raw entry), plain or compressed with one of the usual compressors through
// the libraries libarchive links (never an external program), set to read the
// file from its start. libarchive recognises the format when it opens.
Result<ArchivePtr> new_reader(int fd, bool any_format) {
  if (lseek(fd, 0, SEEK_SET) != 0) return make_error("cannot read the downloaded file");
  ArchivePtr a(archive_read_new());
  if (!a) return make_error("out of memory");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_filter_bzip2(a.get());
  archive_read_support_filter_xz(a.get());
  archive_read_support_filter_zstd(a.get());
  if (any_format) {
    archive_read_support_format_raw(a.get());
  } else {
    archive_read_support_format_tar(a.get());
  }
  return a;
}

std::string read_error(archive* a) {
  const char* reason = archive_error_string(a);
  return std::string("the archive cannot be read: ") + (reason ? reason : "unknown error");
}

bool safe_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  for (;;) {
    const std::size_t slash = path.find('/');
    if (path.substr(0, slash) == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

Result<PayloadKind> payload_kind(int fd) {
  {
    QV_TRY_ASSIGN(tar, new_reader(fd, false));
    archive_entry* entry = nullptr;
    if (archive_read_open_fd(tar.get(), fd, kBlockSize) == ARCHIVE_OK) {
      const int r = archive_read_next_header(tar.get(), &entry);
      if (r == ARCHIVE_OK || r == ARCHIVE_WARN || r == ARCHIVE_EOF) return PayloadKind::TarArchive;
    }
  }
  // Not a tar archive. Anything compressed (or broken in a way that only a
  // compressed file can be) is no program either.
  QV_TRY_ASSIGN(raw, new_reader(fd, true));
  (void)archive_read_open_fd(raw.get(), fd, kBlockSize);  // judged by the filter it found
  if (archive_filter_code(raw.get(), 0) != ARCHIVE_FILTER_NONE) {
    return make_error("the downloaded file is compressed but is no tar archive");
  }
  return PayloadKind::Program;
}

Status unpack_single_file(int fd, const ChunkSink& sink, std::uint64_t max_bytes) {
  QV_TRY_ASSIGN(reader, new_reader(fd, false));
  archive* a = reader.get();
  if (archive_read_open_fd(a, fd, kBlockSize) != ARCHIVE_OK) return make_error(read_error(a));
  int files = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return make_error(read_error(a));
    const char* name = archive_entry_pathname(entry);
    if (!name || !safe_relative_path(name)) {
      return make_error(fmt::format("the archive holds the unsafe path \"{}\"", name ? name : ""));
    }
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || archive_entry_filetype(entry) == AE_IFLNK) {
      return make_error(fmt::format("the archive holds the link \"{}\"", name));
    }
    if (archive_entry_filetype(entry) != AE_IFREG) {
      return make_error(fmt::format("the archive holds \"{}\", which is not a regular file", name));
    }
    if (++files > 1) return make_error("the archive holds more than one file");

    std::uint64_t total = 0;
    auto buffer = std::make_unique<std::uint8_t[]>(kBlockSize);
    for (;;) {
      const la_ssize_t n = archive_read_data(a, buffer.get(), kBlockSize);
      if (n == 0) break;
      if (n < 0) return make_error(read_error(a));
      total += static_cast<std::uint64_t>(n);
      if (total > max_bytes) {
        return make_error(larger_than_text(max_bytes));
      }
      QV_TRY(sink(std::span<const std::uint8_t>(buffer.get(), static_cast<std::size_t>(n))));
    }
  }
  if (files == 0) return make_error("the archive holds no file");
  return ok_status();
}

}  // namespace quorvane::update
