// Build tool: turns a built front end (a directory of files) into C++ source
// holding the asset bundle: each file compressed on its own as one Brotli
// stream, the streams stored in slot order, and the displacement pairs of a
// perfect-hash table so that every file's URL path lands on its own slot.
//
//   make_asset_bundle --input DIR --output FILE.cpp --function NAME
//                     [--fallback DIR] [--depfile FILE.d]
//
// With --fallback, that folder is bundled when DIR is missing or holds no
// file (a clone whose front end is not built yet). With --depfile, the tool
// writes the files and folders it read in make's format, so the build runs
// it again when a file of the bundled folder changes, appears or goes, or
// when DIR appears; the build files themselves never list the front end's
// files, whose names change with every front-end build.
//
// The table search is seeded with a fixed value, so the same front end always
// gives the same source (reproducible builds, and ccache keeps working).
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/bundle_hash.hpp"

namespace fs = std::filesystem;
using quorvane::config::bundle_hash;
using quorvane::config::bundle_slot;
using quorvane::config::BundleHashes;
using quorvane::config::DisplacementPair;

namespace {

// Keys per bucket on average: each bucket gets one displacement pair.
constexpr size_t kBucketSize = 5;
constexpr int kBrotliQuality = BROTLI_MAX_QUALITY;
constexpr int kBrotliWindowBits = 22;

struct File {
  std::string key;
  std::vector<uint8_t> content;
  std::vector<uint8_t> compressed;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "make_asset_bundle: %s\n", message.c_str());
  std::exit(1);
}

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Empty when Brotli cannot compress the content.
std::optional<std::vector<uint8_t>> compress(const std::vector<uint8_t>& content) {
  size_t size = BrotliEncoderMaxCompressedSize(content.size());
  if (size == 0) return std::nullopt;
  std::vector<uint8_t> out(size);
  if (BrotliEncoderCompress(kBrotliQuality, kBrotliWindowBits, BROTLI_MODE_GENERIC, content.size(),
                            content.data(), &size, out.data()) != BROTLI_TRUE) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// Brotli's best quality takes seconds per large file and the bundle is built
// on the way to the app's first start, so the files are compressed on every
// core; each file's stream is the same as from a single thread.
void compress_all(std::vector<File>& files) {
  std::atomic<size_t> next{0};
  std::vector<char> failed(files.size(), 0);
  const auto work = [&] {
    for (size_t i = next++; i < files.size(); i = next++) {
      std::optional<std::vector<uint8_t>> compressed = compress(files[i].content);
      if (compressed) {
        files[i].compressed = std::move(*compressed);
      } else {
        failed[i] = 1;
      }
    }
  };
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, files.size());
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  for (size_t i = 0; i < files.size(); ++i) {
    if (failed[i]) fail("Brotli could not compress " + files[i].key);
  }
}

// SplitMix64: a small, fixed-seed source of candidate hash keys.
struct SplitMix64 {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

struct Table {
  uint64_t hash_key = 0;
  std::vector<DisplacementPair> pairs;
  std::vector<size_t> slot_to_file;  // slot i holds file slot_to_file[i]
};

// Displace-and-compress search: buckets of keys, largest first, each given the
// first pair (d1, d2) that puts all its keys on free slots.
std::optional<Table> try_build(const std::vector<File>& files, uint64_t hash_key) {
  const size_t n = files.size();
  const size_t bucket_count = (n + kBucketSize - 1) / kBucketSize;
  std::vector<BundleHashes> hashes;
  hashes.reserve(n);
  std::vector<std::vector<size_t>> buckets(bucket_count);
  for (size_t i = 0; i < n; ++i) {
    hashes.push_back(bundle_hash(files[i].key, hash_key));
    buckets[hashes.back().g % bucket_count].push_back(i);
  }
  std::vector<size_t> order(bucket_count);
  for (size_t b = 0; b < bucket_count; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });

  Table table;
  table.hash_key = hash_key;
  table.pairs.assign(bucket_count, DisplacementPair{});
  constexpr size_t kFree = SIZE_MAX;
  std::vector<size_t> slots(n, kFree);
  std::vector<uint64_t> taken_in_try(n, 0);
  uint64_t generation = 0;
  const auto slot_count = static_cast<uint32_t>(n);
  for (size_t b : order) {
    bool placed = false;
    for (uint32_t d1 = 0; d1 < slot_count && !placed; ++d1) {
      for (uint32_t d2 = 0; d2 < slot_count && !placed; ++d2) {
        ++generation;
        const DisplacementPair pair{d1, d2};
        bool fits = true;
        for (size_t i : buckets[b]) {
          const uint32_t slot = bundle_slot(hashes[i], pair, slot_count);
          if (slots[slot] != kFree || taken_in_try[slot] == generation) {
            fits = false;
            break;
          }
          taken_in_try[slot] = generation;
        }
        if (!fits) continue;
        for (size_t i : buckets[b]) slots[bundle_slot(hashes[i], pair, slot_count)] = i;
        table.pairs[b] = pair;
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  table.slot_to_file = std::move(slots);
  return table;
}

Table build_table(const std::vector<File>& files) {
  SplitMix64 rng{0x51756f7276616e65ULL};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (auto table = try_build(files, rng.next())) return *table;
  }
  fail("no perfect-hash table found");
}

// Bytes as a C++ string literal body: printable ASCII as is, everything else
// as three-digit octal escapes (which, unlike hex escapes, never swallow the
// next character).
void append_escaped(std::string& out, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\' && b != '?') {
      out.push_back(static_cast<char>(b));
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", b);
      out.append(buf);
    }
  }
}

std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  out += '"';
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Hash sources ('sha256-...') of the inline scripts of an HTML page: every
// <script> element without a src attribute and with some content.
void collect_inline_script_hashes(const std::vector<uint8_t>& page, std::set<std::string>& out) {
  const std::string text(page.begin(), page.end());
  const std::string folded = lower(text);
  size_t pos = 0;
  while ((pos = folded.find("<script", pos)) != std::string::npos) {
    const size_t tag_end = folded.find('>', pos);
    if (tag_end == std::string::npos) return;
    const std::string attributes = folded.substr(pos + 7, tag_end - pos - 7);
    const size_t close = folded.find("</script", tag_end);
    if (close == std::string::npos) return;
    bool has_src = false;
    for (size_t at = attributes.find("src"); at != std::string::npos; at = attributes.find("src", at + 3)) {
      const bool starts_word = at == 0 || std::isspace(static_cast<unsigned char>(attributes[at - 1]));
      size_t after = at + 3;
      while (after < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[after]))) ++after;
      if (starts_word && after < attributes.size() && attributes[after] == '=') has_src = true;
    }
    const std::string body = text.substr(tag_end + 1, close - tag_end - 1);
    if (!has_src && !body.empty()) {
      unsigned char digest[crypto_hash_sha256_BYTES];
      crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(body.data()), body.size());
      char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
      sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
      out.insert(std::string("'sha256-") + b64 + "'");
    }
    pos = close + 8;
  }
}

std::string generate(const std::vector<File>& files, const Table& table, const std::set<std::string>& script_hashes,
                     const std::string& function) {
  std::string out;
  out += "// Generated by make_asset_bundle; do not edit.\n";
  out += "#include \"config/asset_bundle.hpp\"\n\n";
  out += "namespace quorvane::config {\nnamespace {\n\n";
  out += "#pragma GCC diagnostic push\n#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n";
  out += "// Every file's Brotli stream, in slot order.\nconstexpr unsigned char kData[] =\n";
  size_t total = 0;
  for (size_t file_index : table.slot_to_file) {
    const auto& data = files[file_index].compressed;
    for (size_t at = 0; at < data.size(); at += 96) {
      out += '"';
      append_escaped(out, data.data() + at, std::min<size_t>(96, data.size() - at));
      out += "\"\n";
    }
    total += data.size();
  }
  if (total == 0) out += "\"\"\n";
  out += ";\n#pragma GCC diagnostic pop\n\n";

  out += "constexpr DisplacementPair kPairs[] = {\n";
  for (const auto& p : table.pairs) out += "    {" + std::to_string(p.d1) + "u, " + std::to_string(p.d2) + "u},\n";
  out += "};\n\n";

  out += "constexpr AssetEntry kEntries[] = {\n";
  size_t offset = 0;
  for (size_t file_index : table.slot_to_file) {
    const File& f = files[file_index];
    out += "    {" + cpp_literal(f.key) + ", std::span<const uint8_t>(kData + " + std::to_string(offset) + ", " +
           std::to_string(f.compressed.size()) + ")},\n";
    offset += f.compressed.size();
  }
  out += "};\n\n";

  if (!script_hashes.empty()) {
    out += "constexpr ScriptHash kScriptHashes[] = {\n";
    for (const auto& h : script_hashes) out += "    {ScriptHashKind::Script, " + cpp_literal(h) + "},\n";
    out += "};\n\n";
  }
  out += "}  // namespace\n\n";

  char key_text[32];
  std::snprintf(key_text, sizeof key_text, "0x%016llxULL", static_cast<unsigned long long>(table.hash_key));
  out += "AssetBundle " + function + "() {\n";
  out += "  AssetBundle bundle;\n";
  out += "  bundle.hash_key = " + std::string(key_text) + ";\n";
  out += "  bundle.pairs = kPairs;\n";
  out += "  bundle.entries = kEntries;\n";
  if (!script_hashes.empty()) out += "  bundle.script_hashes = kScriptHashes;\n";
  out += "  // No page has hashes of its own: an empty map under the same key.\n";
  out += "  bundle.page_hashes.hash_key = bundle.hash_key;\n";
  out += "  return bundle;\n}\n\n";
  out += "}  // namespace quorvane::config\n";
  return out;
}

bool holds_a_file(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return false;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) return true;
  }
  return false;
}

// A path as make's dependency format wants it: spaces and '#' escaped with a
// backslash, '$' doubled.
std::string depfile_path(const fs::path& path) {
  std::string out;
  for (const char c : fs::absolute(path).lexically_normal().string()) {
    if (c == ' ' || c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

void write_text(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) fail("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  if (argc % 2 == 0 || !args.count("--input") || !args.count("--output") || !args.count("--function")) {
    fail("usage: make_asset_bundle --input DIR --output FILE.cpp --function NAME [--fallback DIR] [--depfile FILE]");
  }
  if (sodium_init() < 0) fail("libsodium failed to initialise");

  fs::path root = args["--input"];
  // What the bundle was made from: every folder walked and every file read,
  // and the folder that would hold a missing input.
  std::vector<fs::path> read_paths;
  if (args.count("--fallback") && !holds_a_file(root)) {
    if (fs::is_directory(root)) {
      read_paths.push_back(root);
    } else if (fs::is_directory(fs::absolute(root).parent_path())) {
      read_paths.push_back(fs::absolute(root).parent_path());
    }
    std::fprintf(stderr, "make_asset_bundle: no built front end in %s; bundling the stand-in from %s\n",
                 root.string().c_str(), args["--fallback"].c_str());
    root = args["--fallback"];
  }
  if (!fs::is_directory(root)) fail(root.string() + " is not a directory");
  read_paths.push_back(root);
  std::vector<File> files;
  std::set<std::string> script_hashes;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory()) read_paths.push_back(e.path());
    if (!e.is_regular_file()) continue;
    read_paths.push_back(e.path());
    File f;
    // Lexically: a file that is a link into another folder keeps its own name.
    f.key = "/" + e.path().lexically_relative(root).generic_string();
    f.content = read_file(e.path());
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
  if (std::none_of(files.begin(), files.end(), [](const File& f) { return f.key == "/index.html"; })) {
    fail(root.string() + " has no index.html: the main page must be in the bundle");
  }
  if (files.size() > std::numeric_limits<uint32_t>::max()) fail("too many files for the lookup table");
  compress_all(files);
  for (const File& f : files) {
    if (f.key.ends_with(".html")) collect_inline_script_hashes(f.content, script_hashes);
  }

  const Table table = build_table(files);
  const std::string source = generate(files, table, script_hashes, args["--function"]);

  const fs::path output = args["--output"];
  write_text(output, source);
  if (args.count("--depfile")) {
    std::string deps = depfile_path(output) + ":";
    for (const fs::path& p : read_paths) deps += " \\\n  " + depfile_path(p);
    write_text(args["--depfile"], deps + "\n");
  }
  return 0;
}
