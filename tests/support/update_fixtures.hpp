#pragma once
// What the updater's tests are built from: a minisign key pair made at run
// time (no secret key is ever stored), signatures written the way minisign
// writes them, tar archives made with libarchive, and a scratch folder.
#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codec/base64.hpp"

namespace quorvane::testing {

using ByteVector = std::vector<std::uint8_t>;

inline ByteVector bytes_of(std::string_view text) { return ByteVector(text.begin(), text.end()); }

inline std::string base64_of(std::string_view text) {
  return codec::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A fresh Ed25519 key pair in minisign's form.
class TestSigner {
 public:
  TestSigner() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }
  // The same key under another key id.
  void set_key_id(const std::array<std::uint8_t, 8>& id) { key_id_ = id; }
  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }

  // Base64 of the two-line public key text, as the configuration holds it.
  std::string public_key() const {
    std::string line = "Ed";
    line.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    line.append(reinterpret_cast<const char*>(public_key_.data()), public_key_.size());
    return base64_of("untrusted comment: minisign public key\n" + base64_of(line) + "\n");
  }

  // The four-line signature text; `algorithm` "ED" signs the BLAKE2b-512 hash
  // of `data`, "Ed" the data itself.
  std::string signature_text(std::span<const std::uint8_t> data, std::string_view algorithm = "ED",
                             std::string_view trusted_comment = "timestamp:1772366400\tfile:update") const {
    ByteVector message(data.begin(), data.end());
    if (algorithm == "ED") {
      message.assign(crypto_generichash_BYTES_MAX, 0);
      crypto_generichash(message.data(), message.size(), data.data(), data.size(), nullptr, 0);
    }
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key_.data());
    ByteVector bound(signature.begin(), signature.end());
    bound.insert(bound.end(), trusted_comment.begin(), trusted_comment.end());
    std::array<std::uint8_t, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, bound.data(), bound.size(), secret_key_.data());

    std::string blob(algorithm);
    blob.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    blob.append(reinterpret_cast<const char*>(signature.data()), signature.size());
    return "untrusted comment: signature from a test key\n" + base64_of(blob) + "\ntrusted comment: " +
           std::string(trusted_comment) + "\n" + codec::base64_encode(global) + "\n";
  }

  // Base64 of the signature text, as a release JSON carries it, with the
  // trusted comment a release is signed with: minisign's fields and the
  // release's version.
  std::string sign(std::span<const std::uint8_t> data, std::string_view algorithm = "ED",
                   std::string_view version = "0.3.0") const {
    return base64_of(signature_text(data, algorithm, "timestamp:1772366400\tfile:update\tversion:" + std::string(version)));
  }

 private:
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<std::uint8_t, 8> key_id_{};
};

// One member of a test archive.
struct ArchiveMember {
  ArchiveMember(std::string path_, std::string contents_ = {}, unsigned type_ = AE_IFREG, std::string link_ = {})
      : path(std::move(path_)), contents(std::move(contents_)), type(type_), link(std::move(link_)) {}
  std::string path;
  std::string contents;
  unsigned type = AE_IFREG;  // AE_IFREG, AE_IFDIR or AE_IFLNK
  std::string link;          // symlink target, or a hard link's target when type is AE_IFREG
};

// A gzip-compressed tar archive of `members`, in memory.
inline ByteVector make_tar_gz(const std::vector<ArchiveMember>& members) {
  std::vector<char> out(1 << 20);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_memory(a, out.data(), out.size(), &used) != ARCHIVE_OK) {
    throw std::runtime_error("cannot make a test archive");
  }
  for (const ArchiveMember& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.path.c_str());
    archive_entry_set_filetype(e, m.type);
    archive_entry_set_perm(e, 0755);
    if (m.type == AE_IFLNK) archive_entry_set_symlink(e, m.link.c_str());
    if (m.type == AE_IFREG && !m.link.empty()) archive_entry_set_hardlink(e, m.link.c_str());
    const bool has_data = m.type == AE_IFREG && m.link.empty();
    archive_entry_set_size(e, has_data ? static_cast<la_int64_t>(m.contents.size()) : 0);
    archive_write_header(a, e);
    if (has_data) archive_write_data(a, m.contents.data(), m.contents.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return ByteVector(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(used));
}

// A scratch folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-update-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The names of the files in the folder.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0644) {
  std::ofstream(path, std::ios::binary) << contents;
  chmod(path.c_str(), mode);
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool is_executable_by_all(const std::filesystem::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 0111) == 0111;
}

}  // namespace quorvane::testing
