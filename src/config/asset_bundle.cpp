/*
 * Turns a request path into a decoded front-end file with its content type. serve_asset normalises
 * the path into a key and tries several candidate names in turn; get_asset looks each one up in
 * the perfect-hash table and decompresses the stream it finds. The type is chosen only after
 * decoding, because it depends on the file's first bytes as well as its name. The tables are only
 * read, and each decode has its own decoder and buffer, so calls share no mutable state.
 */
#include "config/asset_bundle.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/hex.hpp"

namespace quorvane::config {
namespace {

// Input and output move through the decoder in steps of this size.
constexpr size_t kStep = 4096;

// Lets the unique_ptr release the decoder on every return path of decode_brotli_stream.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

// A '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text. Decoding is a single pass: in "%2541" the "%25"
    // becomes '%' and the scan resumes at "41", giving "%41" and not "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_digit_value(text[i + 1]);
      const int lo = hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool starts_with_bytes(std::span<const uint8_t> content, size_t offset, std::string_view magic) {
  if (content.size() < offset + magic.size()) return false;
  // The cast matters where char is signed: '\x89' would otherwise be negative and never equal the
  // byte 0x89.
  return std::equal(magic.begin(), magic.end(), content.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// Signatures of the binary formats a front end ships. Text formats have no
// reliable signature and go by extension.
std::optional<std::string_view> sniff_content_type(std::span<const uint8_t> c) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the literal's full length, which the signatures below containing zero
  // bytes need.
  if (starts_with_bytes(c, 0, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(c, 0, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts_with_bytes(c, 0, "GIF87a"sv) || starts_with_bytes(c, 0, "GIF89a"sv)) return "image/gif";
  // RIFF is a container shared by other formats, so the form name after the 4-byte size field, at
  // offset 8, must match too.
  if (starts_with_bytes(c, 0, "RIFF"sv) && starts_with_bytes(c, 8, "WEBP"sv)) return "image/webp";
  if (starts_with_bytes(c, 0, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (starts_with_bytes(c, 0, "wOFF"sv)) return "font/woff";
  if (starts_with_bytes(c, 0, "wOF2"sv)) return "font/woff2";
  if (starts_with_bytes(c, 0, "\x00\x01\x00\x00\x00"sv)) return "font/ttf";
  if (starts_with_bytes(c, 0, "OTTO"sv)) return "font/otf";
  if (starts_with_bytes(c, 0, "%PDF-"sv)) return "application/pdf";
  if (starts_with_bytes(c, 0, "PK\x03\x04"sv)) return "application/zip";
  if (starts_with_bytes(c, 0, "\x1f\x8b\x08"sv)) return "application/gzip";
  // The literal is split because 'a' is a hex digit and would be taken into the \x00 escape.
  if (starts_with_bytes(c, 0, "\x00" "asm"sv)) return "application/wasm";
  return std::nullopt;
}

std::string_view content_type_by_extension(std::string_view key) {
  // Cutting to the last path segment first keeps a dot in a folder name from counting:
  // "/v1.2/about" has no extension and gets "text/html". The comparison is case-sensitive.
  const size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const size_t dot = name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  struct Mapping {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array<Mapping, 15> kTypes{{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"csv", "text/csv"},
      {"txt", "text/plain"},
      {"ico", "image/vnd.microsoft.icon"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"bin", "application/octet-stream"},
  }};
  for (const auto& m : kTypes) {
    if (m.ext == ext) return m.type;
  }
  return "text/html";
}

}  // namespace

const AssetEntry* find_asset_entry(const AssetBundle& bundle, std::string_view key) {
  // Both sizes are used as divisors below, so an empty table has to leave here.
  if (bundle.pairs.empty() || bundle.entries.empty()) return nullptr;
  const BundleHashes h = bundle_hash(key, bundle.hash_key);
  // The two table sizes must be those the build tool searched with. For 12 files it makes 3 pairs,
  // so g = 7 picks pair 1; with d1 = 2, d2 = 3, f1 = 10 and f2 = 5 the slot is (3 + 10 * 2 + 5) %
  // 12 = 4.
  const DisplacementPair pair = bundle.pairs[h.g % bundle.pairs.size()];
  const uint32_t slot = bundle_slot(h, pair, static_cast<uint32_t>(bundle.entries.size()));
  const AssetEntry& entry = bundle.entries[slot];
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::vector<uint8_t>> decode_brotli_stream(std::span<const uint8_t> stream, size_t max_output) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<uint8_t> out;
  out.reserve(std::min(stream.size(), max_output));
  std::array<uint8_t, kStep> chunk{};
  size_t fed = 0;
  size_t avail_in = 0;
  const uint8_t* next_in = stream.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  for (;;) {
    // The initial result makes the first pass load input. When the decoder stopped only for lack
    // of output room, unread input stays in place and the next pass continues from it.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in == 0) {
      // The stream has not ended but the input has: a cut-short stream is
      // absent, never returned partly decoded.
      if (fed == stream.size()) return std::nullopt;
      avail_in = std::min(kStep, stream.size() - fed);
      next_in = stream.data() + fed;
      fed += avail_in;
    }
    size_t avail_out = chunk.size();
    uint8_t* next_out = chunk.data();
    result = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    const size_t produced = chunk.size() - avail_out;
    // Checked before appending, so out never exceeds max_output and the subtraction cannot wrap.
    // With a limit of 5000 and 4096 bytes held, a step yielding more than 904 gives up.
    if (produced > max_output - out.size()) return std::nullopt;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
  }
}

std::optional<std::vector<uint8_t>> get_asset(const AssetBundle& bundle, std::string_view key) {
  const AssetEntry* entry = find_asset_entry(bundle, key);
  if (entry == nullptr) return std::nullopt;
  return decode_brotli_stream(entry->data);
}

std::string asset_key_for_path(std::string_view request_path) {
  // The trailing slash goes before decoding and the leading one after it, so an escaped slash at
  // the end survives: "/docs/" gives "/docs", but "/docs%2F" gives "/docs/".
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string decoded = percent_decode(request_path);
  std::string_view rest = decoded;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::string key = "/";
  key.append(rest);
  return key;
}

std::string asset_content_type(std::string_view key, std::span<const uint8_t> content) {
  // SVG is text without a signature here and is missing from the extension table, so it would
  // otherwise end up as "text/html".
  if (key.ends_with(".svg")) return "image/svg+xml";
  if (auto sniffed = sniff_content_type(content)) return std::string(*sniffed);
  return std::string(content_type_by_extension(key));
}

Result<ServedAsset> serve_asset(const AssetBundle& bundle, std::string_view request_path) {
  const std::string key = asset_key_for_path(request_path);
  // The order is the priority: "/about" tries "/about", "/about.html", "/about/index.html", then
  // "/index.html". The root key "/" normally reaches the main page through the last entry. A file
  // whose stream fails to decode is passed over like an absent one.
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  for (const std::string& candidate : candidates) {
    if (auto body = get_asset(bundle, candidate)) {
      ServedAsset served;
      // Uses the candidate, not the requested key, so the type fits the file found, and must run
      // before the body is moved out below.
      served.content_type = asset_content_type(candidate, *body);
      served.key = candidate;
      served.body = std::move(*body);
      return served;
    }
  }
  return Error{"asset not found: " + std::string(request_path)};
}

}  // namespace quorvane::config
