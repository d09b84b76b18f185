#pragma once
// Verification of update files signed with minisign (Ed25519 through
// libsodium). Both the configured public key and a release's signature arrive
// as Base64 of minisign's own text files, so a release server can hand out the
// .sig file as one JSON string.
//
//   public key text   untrusted comment: <anything>
//                     Base64("Ed" | key id (8) | Ed25519 public key (32))
//   signature text    untrusted comment: <anything>
//                     Base64(algorithm (2) | key id (8) | signature (64))
//                     trusted comment: <text>
//                     Base64(global signature (64))
//
// The algorithm "ED" signs the BLAKE2b-512 hash of the file, "Ed" the file
// itself. The global signature covers the signature followed by the trusted
// comment's text, so the trusted comment cannot be changed either.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorvane::update {

inline constexpr std::string_view kSignatureFailed = "The signature verification failed";
inline constexpr std::string_view kDifferentKey =
    "The signature was created with a different key than the one provided";

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads the configured key (Base64 of the two-line key text).
Result<PublicKey> read_public_key(std::string_view base64_text);

// Checks `data` against a signature (Base64 of the four-line signature text)
// and answers the signature's trusted comment, which the signature covers as
// much as the data. Errors: kDifferentKey when the signature names another
// key id, otherwise kSignatureFailed for anything that does not verify or
// cannot be read.
Result<std::string> verify_signature(std::span<const std::uint8_t> data, std::string_view signature_base64,
                                     const PublicKey& key);

// The value of the one "version:" field of a trusted comment. minisign writes
// its own fields as "name:value" separated by tabs ("timestamp:1772366400
// <tab>file:Quorvane.AppImage<tab>hashed"); releases are signed with one more,
// "version:0.3.0", so that the version a release claims is signed with it.
// Nothing when the comment has no such field, or more than one.
std::optional<std::string> trusted_comment_version(std::string_view trusted_comment);

}  // namespace quorvane::update
