/*
 * Decodes minisign's Base64-wrapped key and signature texts and checks update data against them
 * with libsodium. The key read by read_public_key goes into verify_signature, and the trusted
 * comment that returns can then go to trusted_comment_version. Base64 occurs at two levels, around
 * the whole text and again on its binary lines, so decode_text runs before lines_of and
 * decode_exact after it. Nothing is kept between calls.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "codec/base64.hpp"

namespace quorvane::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kSignatureSize = crypto_sign_BYTES;  // 64

// The lines of a decoded key or signature text: "\n" separated, a "\r" before
// it tolerated, one final line break optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's buffer, so the decoded string must outlive them. "a\r\nb\n"
  // gives "a" and "b"; an empty text gives no lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> decode_text(std::string_view base64) {
  auto bytes = codec::base64_decode(base64);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The exact size check is what lets the callers index and copy at fixed offsets without bounds
// checks of their own.
std::optional<std::vector<std::uint8_t>> decode_exact(std::string_view base64, std::size_t size) {
  auto bytes = codec::base64_decode(base64);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return std::move(bytes).value();
}

bool ed25519_verify(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message,
                    const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

}  // namespace

Result<PublicKey> read_public_key(std::string_view base64_text) {
  const auto invalid = [] { return make_error("the updater's public key is not a minisign public key"); };
  const auto text = decode_text(base64_text);
  if (!text) return invalid();
  const auto lines = lines_of(*text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return invalid();
  // 2 + 8 + 32 = 42 bytes: the algorithm, the key id and the key itself.
  const auto blob = decode_exact(lines[1], 2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES);
  if (!blob || (*blob)[0] != 'E' || (*blob)[1] != 'd') return invalid();
  PublicKey key;
  std::copy_n(blob->begin() + 2, kKeyIdSize, key.key_id.begin());
  std::copy_n(blob->begin() + 2 + kKeyIdSize, key.key.size(), key.key.begin());
  return key;
}

Result<std::string> verify_signature(std::span<const std::uint8_t> data, std::string_view signature_base64,
                                     const PublicKey& key) {
  // sodium_init answers 1 when the library is already set up, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) return make_error(std::string(kSignatureFailed));
  const auto failed = [] { return make_error(std::string(kSignatureFailed)); };

  const auto text = decode_text(signature_base64);
  if (!text) return failed();
  const auto lines = lines_of(*text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return failed();
  }
  // 2 + 8 + 64 = 74 bytes; the global signature below is a bare 64, with no algorithm or key id in
  // front.
  const auto blob = decode_exact(lines[1], 2 + kKeyIdSize + kSignatureSize);
  const auto global = decode_exact(lines[3], kSignatureSize);
  if (!blob || !global) return failed();

  const bool prehashed = (*blob)[0] == 'E' && (*blob)[1] == 'D';
  const bool legacy = (*blob)[0] == 'E' && (*blob)[1] == 'd';
  if (!prehashed && !legacy) return failed();
  // Compared before any signature is checked, so that a file signed with another key gets its own
  // message instead of the general failure.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), blob->begin() + 2)) {
    return make_error(std::string(kDifferentKey));
  }
  const std::span<const std::uint8_t> signature(blob->data() + 2 + kKeyIdSize, kSignatureSize);

  if (prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};  // BLAKE2b-512
    // The null key of length 0 selects plain, unkeyed hashing. The output size is part of
    // BLAKE2b's input, so a shorter buffer would give a different hash, not a prefix of this one.
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    if (!ed25519_verify(signature, hash, key)) return failed();
  } else if (!ed25519_verify(signature, data, key)) {
    return failed();
  }

  // The global signature binds the trusted comment to this signature.
  const std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
  // The signed bytes are the 64 of the signature, without algorithm and key id, then the comment
  // without its prefix or line break. Any other layout makes the check below fail.
  std::vector<std::uint8_t> bound(signature.begin(), signature.end());
  bound.insert(bound.end(), trusted.begin(), trusted.end());
  if (!ed25519_verify(*global, bound, key)) return failed();
  return std::string(trusted);
}

std::optional<std::string> trusted_comment_version(std::string_view trusted_comment) {
  constexpr std::string_view kVersionField = "version:";
  std::optional<std::string> version;
  while (!trusted_comment.empty()) {
    // Fields are separated by tabs only: a space belongs to the field's
    // value, so "file:a version:9.9.9" is one field, the file's name.
    const std::size_t end = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, end);
    if (field.starts_with(kVersionField)) {
      if (version) return std::nullopt;  // two claims: neither is the version
      // "version:" with nothing after it gives an empty string, which is not the same as no field.
      version = std::string(field.substr(kVersionField.size()));
    }
    // The last field has no tab after it. In "hashed<tab>version:0.3.0" the second pass takes
    // "version:0.3.0" and stops here.
    if (end == std::string_view::npos) break;
    trusted_comment.remove_prefix(end + 1);
  }
  return version;
}

}  // namespace quorvane::update
