#pragma once
// The web front end built into the executable: every file of the built front
// end, each compressed on its own as one Brotli stream and addressed by its URL
// path through a perfect-hash table that the build computes. Nothing is
// unpacked to disk; every request decodes its file afresh.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/bundle_hash.hpp"
#include "core/result.hpp"

namespace quorvane::config {

struct AssetEntry {
  std::string_view key;             // URL path with a leading "/", case-sensitive
  std::span<const uint8_t> data;    // the file as one Brotli stream
};

enum class ScriptHashKind : uint8_t { Script, Style };

// A Content-Security-Policy hash source of an inline script or style, such as
// 'sha256-...='. The shell would add these to a page's policy if one were
// configured; the configuration sets none, so they change no response.
struct ScriptHash {
  ScriptHashKind kind = ScriptHashKind::Script;
  std::string_view source;
};

struct PageScriptHashes {
  std::string_view key;
  std::span<const ScriptHash> hashes;
};

// Per-page hash sources, a perfect-hash map of the same form as the files'.
struct PageHashMap {
  uint64_t hash_key = 0;
  std::span<const DisplacementPair> pairs;
  std::span<const PageScriptHashes> entries;
};

// Constant tables; the value only points at them (entries are in slot order:
// entry i is slot i).
struct AssetBundle {
  uint64_t hash_key = 0;
  std::span<const DisplacementPair> pairs;
  std::span<const AssetEntry> entries;
  std::span<const ScriptHash> script_hashes;
  PageHashMap page_hashes;
};

// The bundle compiled into this program: the built front end (web/dist), or a
// small stand-in front end when the build found none. Defined in generated code.
AssetBundle embedded_asset_bundle();

// The entry a key would occupy if present, or null when it is absent (a key
// that is not in the bundle lands on some slot and fails the comparison).
const AssetEntry* find_asset_entry(const AssetBundle& bundle, std::string_view key);

// The decoded bytes of the file under `key`, or nothing when the key is absent
// or its stream does not decode completely. A fresh buffer on every call.
std::optional<std::vector<uint8_t>> get_asset(const AssetBundle& bundle, std::string_view key);

// Decodes one Brotli stream, giving up (nothing) once the output would pass
// `max_output` bytes. get_asset uses it without a limit, since the bundle's
// streams are our own build output; callers feeding streams from elsewhere
// (the fuzz target) pass a limit.
std::optional<std::vector<uint8_t>> decode_brotli_stream(std::span<const uint8_t> stream,
                                                         size_t max_output = SIZE_MAX);

// ---- Serving rules for the application's URI scheme ----

// The lookup key of a request path (the URL's path, without query or
// fragment): one trailing "/" removed, percent-escapes decoded, one leading "/"
// removed, then "/" put in front. The root path gives "/".
std::string asset_key_for_path(std::string_view request_path);

// Content type of a served file: "image/svg+xml" for ".svg", else the type the
// content's signature shows (images, fonts, archives), else by extension, and
// "text/html" for any other extension.
std::string asset_content_type(std::string_view key, std::span<const uint8_t> content);

struct ServedAsset {
  std::string key;           // the file actually served (for routes: "/index.html")
  std::string content_type;
  std::vector<uint8_t> body;
};

// Answers a request for an application page or resource: the file of the
// path's key, else the key with ".html", else the key followed by
// "/index.html", else "/index.html" (so every client-side route gets the main
// page). Only if even "/index.html" is missing does it fail, with
// "asset not found: {}" naming the request path as received. Responses carry
// no Content-Security-Policy and no extra headers.
Result<ServedAsset> serve_asset(const AssetBundle& bundle, std::string_view request_path);

}  // namespace quorvane::config
