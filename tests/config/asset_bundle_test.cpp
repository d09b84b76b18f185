/*
 * Tests the compressed web files built into the program, from the lookup of a key through decoding
 * to the response for a requested path. A bundle is a hash table of entries whose data are brotli
 * streams; the tests look up keys in it, decode the streams and compare them with the source files
 * on disk. Some tests build small or damaged bundles from local arrays, which the bundle refers to
 * and which must therefore outlive it. The serving tests then cover how a path becomes a key,
 * which page stands in for an unknown path, and how the content type is chosen.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "config/asset_bundle.hpp"
#include "qv_test_paths.hpp"

namespace quorvane::config {

// Made by the build from tests/data/asset-fixture (see tests/config/tests.cmake).
AssetBundle fixture_asset_bundle();

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Reads a directory into a map under the keys the bundle uses: a leading slash and the path
// relative to the root. A missing root makes the directory iterator throw.
std::map<std::string, Bytes> read_tree(const fs::path& root) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    // Binary mode keeps line endings as they are; the comparison is byte for byte.
    std::ifstream in(e.path(), std::ios::binary);
    // generic_string gives forward slashes on any platform, as the keys need.
    files["/" + fs::relative(e.path(), root).generic_string()] =
        Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

void expect_round_trip(const AssetBundle& bundle, const fs::path& source) {
  const auto files = read_tree(source);
  // An empty source would let the loop below pass without checking a file.
  ASSERT_FALSE(files.empty());
  // Equal counts, together with finding each file below, mean that the bundle holds nothing beyond
  // its source.
  EXPECT_EQ(bundle.entries.size(), files.size());
  // One pair per five entries, rounded up: 169 files need (169 + 4) / 5, which is 34 pairs.
  EXPECT_EQ(bundle.pairs.size(), (files.size() + 4) / 5);
  for (const auto& [key, content] : files) {
    const auto decoded = get_asset(bundle, key);
    // Leaves the helper before an absent result is dereferenced.
    ASSERT_TRUE(decoded.has_value()) << key;
    EXPECT_EQ(*decoded, content) << key;
  }
}

TEST(AssetBundle, FixtureComesBackByteIdentical) {
  expect_round_trip(fixture_asset_bundle(), QV_ASSET_FIXTURE_DIR);
}

// The library embeds web/dist when the front end was built (it holds a file),
// else the fixture; either way every file of its source must come back
// unchanged.
TEST(AssetBundle, EmbeddedBundleMatchesItsSource) {
  const fs::path dist = QV_WEB_DIST_DIR;
  // The directory test comes first because read_tree would throw if the directory did not exist.
  const bool built = fs::is_directory(dist) && !read_tree(dist).empty();
  expect_round_trip(embedded_asset_bundle(), built ? dist : fs::path(QV_ASSET_FIXTURE_DIR));
}

TEST(AssetBundle, FixtureStreamsSpanSeveralDecoderSteps) {
  // Guards the fixture itself: the streaming loop is only exercised when a
  // stream and a decoded file are larger than one 4096-byte step.
  const AssetBundle bundle = fixture_asset_bundle();
  const AssetEntry* js = find_asset_entry(bundle, "/assets/index-Fx7aB2cD.js");
  const AssetEntry* webp = find_asset_entry(bundle, "/images/stop-signal.webp");
  ASSERT_NE(js, nullptr);
  ASSERT_NE(webp, nullptr);
  // The script checks the output side, with more than four steps of decoded data; the image below
  // checks the input side, with more than two steps of compressed data.
  EXPECT_GT(get_asset(bundle, js->key)->size(), 4096u * 4);
  EXPECT_GT(webp->data.size(), 4096u * 2);
}

TEST(AssetBundle, KeysAreExactAndCaseSensitive) {
  const AssetBundle bundle = fixture_asset_bundle();
  for (const char* key : {"/INDEX.html", "/Index.html", "/index.HTML", "index.html", "/index.html/", "/index.htm",
                          "/", "", "/assets"}) {
    EXPECT_FALSE(get_asset(bundle, key).has_value()) << key;
  }
  // The explicit length of 12 takes in the zero byte after the 11 characters. A comparison that
  // stopped at the zero would wrongly find the page.
  EXPECT_FALSE(get_asset(bundle, std::string_view("/index.html\0", 12)).has_value());
  EXPECT_TRUE(get_asset(bundle, "/index.html").has_value());
}

TEST(AssetBundle, EmptyBundleHasNoFiles) {
  // With no pairs and no entries, the lookup has to end before it uses either table.
  EXPECT_FALSE(get_asset(AssetBundle{}, "/index.html").has_value());
  EXPECT_FALSE(serve_asset(AssetBundle{}, "/").ok());
}

// The lookup with the original build's parameters: 34 pairs, 169 slots and
// hash key 0xe207de9eb6020399, where "/index.html" uses pair 29 = (0, 118)
// and sits in slot 103, "/splashscreen.html" pair 8 = (0, 35) and slot 34.
TEST(AssetBundle, LookupFollowsTheTableOfTheOriginalBuild) {
  std::vector<DisplacementPair> pairs(34);
  pairs[29] = {0, 118};
  pairs[8] = {0, 35};
  // The other slots have empty keys, so a lookup that reaches a wrong slot finds nothing.
  std::vector<AssetEntry> entries(169);
  entries[103].key = "/index.html";
  entries[34].key = "/splashscreen.html";
  AssetBundle bundle;
  bundle.hash_key = 0xe207de9eb6020399ULL;
  // The bundle refers to the two vectors and does not copy them, which is why the results can be
  // compared with the addresses of their elements.
  bundle.pairs = pairs;
  bundle.entries = entries;
  EXPECT_EQ(find_asset_entry(bundle, "/index.html"), &entries[103]);
  EXPECT_EQ(find_asset_entry(bundle, "/splashscreen.html"), &entries[34]);
  // A key that is not in the table still hashes to some slot, so the stored key has to be compared
  // before the entry is returned.
  EXPECT_EQ(find_asset_entry(bundle, "/Index.html"), nullptr);
}

TEST(AssetBundle, CutShortOrEmptyStreamIsAbsent) {
  const AssetBundle original = fixture_asset_bundle();
  // The entries are copied so that their data can be shortened without touching the fixture. The
  // bundle refers to this vector, so a change to an element is seen by the next lookup.
  std::vector<AssetEntry> entries(original.entries.begin(), original.entries.end());
  AssetBundle bundle = original;
  bundle.entries = entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto full = original.entries[i].data;
    for (size_t cut : {size_t{0}, size_t{1}, full.size() / 2, full.size() - 1}) {
      // For a stream of one byte, a cut of 1 would leave it whole, and that must succeed. The test
      // also catches size() - 1 wrapping round for an empty stream.
      if (cut >= full.size()) continue;
      entries[i].data = full.first(cut);
      EXPECT_FALSE(get_asset(bundle, entries[i].key).has_value()) << entries[i].key << " cut to " << cut;
    }
    // Putting the full stream back shows that the failures above came from the cut alone.
    entries[i].data = full;
    EXPECT_TRUE(get_asset(bundle, entries[i].key).has_value()) << entries[i].key;
  }
}

TEST(AssetBundle, CorruptStreamIsAbsent) {
  const Bytes garbage = bytes_of("this is not a brotli stream at all");
  EXPECT_FALSE(decode_brotli_stream(garbage).has_value());
  // Empty input is a broken stream and not an empty file, because even an empty file takes at
  // least one byte in brotli.
  EXPECT_FALSE(decode_brotli_stream({}).has_value());
}

TEST(AssetBundle, DecodeLimitStopsOversizedOutput) {
  const AssetBundle bundle = fixture_asset_bundle();
  const AssetEntry* js = find_asset_entry(bundle, "/assets/index-Fx7aB2cD.js");
  ASSERT_NE(js, nullptr);
  const size_t size = decode_brotli_stream(js->data)->size();
  // The limit is inclusive: output of exactly that size passes, and one byte less of room makes
  // the whole result absent.
  EXPECT_TRUE(decode_brotli_stream(js->data, size).has_value());
  EXPECT_FALSE(decode_brotli_stream(js->data, size - 1).has_value());
}

TEST(AssetServing, KeyForPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"},
      {"", "/"},
      {"/index.html", "/index.html"},
      {"/plans/abc/", "/plans/abc"},
      {"/plans/abc//", "/plans/abc/"},  // only one trailing "/" goes
      {"/assets/index%2DFx7aB2cD.js", "/assets/index-Fx7aB2cD.js"},
      {"/a%20b", "/a b"},
      {"/%2Findex.html", "//index.html"},  // decoded first, so only one of two leading "/" goes
      {"/100%", "/100%"},                 // a lone '%' stays
      {"/%zz", "/%zz"},
      {"/%4", "/%4"},
  };
  // The path is decoded before slashes are trimmed, and an incomplete or invalid percent sequence
  // is kept as it stands.
  for (const auto& [path, key] : cases) EXPECT_EQ(asset_key_for_path(path), key) << path;
}

TEST(AssetServing, FilesRoutesAndFallbacks) {
  const AssetBundle bundle = fixture_asset_bundle();
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/plans/abc", "/index.html"},
      {"/dives", "/index.html"},
      {"/splashscreen.html", "/splashscreen.html"},
      {"/splashscreen", "/splashscreen.html"},  // ".html" appended
      {"/assets/index-Fx7aB2cD.js", "/assets/index-Fx7aB2cD.js"},
      {"/assets/index%2DFx7aB2cD.js", "/assets/index-Fx7aB2cD.js"},
      {"/email/plan.png", "/email/plan.png"},
      {"/INDEX.HTML", "/index.html"},  // absent in that case, so the main page
  };
  for (const auto& [path, key] : cases) {
    const auto served = serve_asset(bundle, path);
    ASSERT_TRUE(served.ok()) << path;
    // The key tells which file answered. The exact file is preferred, then the name with .html
    // appended, and an unknown path ends at the main page, which lets the front end handle its own
    // routes.
    EXPECT_EQ(served->key, key) << path;
    EXPECT_EQ(served->body, *get_asset(bundle, key)) << path;
  }
}

TEST(AssetServing, MissingMainPageIsReportedWithThePath) {
  // A bundle holding only the splash page: nothing to fall back on.
  const AssetBundle fixture = fixture_asset_bundle();
  const AssetEntry* splash = find_asset_entry(fixture, "/splashscreen.html");
  ASSERT_NE(splash, nullptr);
  // With one pair and one entry there is a single slot, so any key lands on the splash page and
  // the key comparison alone decides.
  const DisplacementPair pairs[] = {{0, 0}};
  const AssetEntry entries[] = {*splash};
  AssetBundle bundle;
  bundle.pairs = pairs;
  bundle.entries = entries;
  EXPECT_TRUE(serve_asset(bundle, "/splashscreen.html").ok());
  const auto served = serve_asset(bundle, "/plans/a%20b");
  ASSERT_FALSE(served.ok());
  // The message repeats the path as requested, still percent-encoded, and not the key made from
  // it.
  EXPECT_EQ(served.error(), "asset not found: /plans/a%20b");
}

TEST(AssetServing, ContentTypes) {
  const AssetBundle bundle = fixture_asset_bundle();
  const std::pair<const char*, const char*> served[] = {
      {"/", "text/html"},
      {"/plans/abc", "text/html"},
      {"/assets/index-Fx7aB2cD.js", "text/javascript"},
      {"/assets/index-Qm3nR8tZ.css", "text/css"},
      {"/assets/empty-Zz00Yy11.css", "text/css"},
      {"/quorvane.svg", "image/svg+xml"},
      {"/diver.png", "image/png"},
      {"/images/stop-signal.webp", "image/webp"},
      {"/assets/arimo-latin-400-normal-Tk2mP9sQ.woff2", "font/woff2"},
      {"/assets/KaTeX_Main-Regular-B22Nviop.ttf", "font/ttf"},
      {"/robots.txt", "text/plain"},
      {"/sitemap.xml", "text/html"},  // no mapping for xml: the default
  };
  for (const auto& [path, type] : served) {
    const auto asset = serve_asset(bundle, path);
    ASSERT_TRUE(asset.ok()) << path;
    EXPECT_EQ(asset->content_type, type) << path;
  }

  // By extension, for content without a recognised signature.
  const Bytes text = bytes_of("plain words");
  const std::pair<const char*, const char*> by_extension[] = {
      {"/a.html", "text/html"},     {"/a.js", "text/javascript"},    {"/a.mjs", "text/javascript"},
      {"/a.css", "text/css"},       {"/a.less", "text/css"},         {"/a.sass", "text/css"},
      {"/a.styl", "text/css"},      {"/a.json", "application/json"}, {"/a.jsonld", "application/ld+json"},
      {"/a.csv", "text/csv"},       {"/a.txt", "text/plain"},        {"/a.ico", "image/vnd.microsoft.icon"},
      {"/a.mp4", "video/mp4"},      {"/a.rtf", "application/rtf"},   {"/a.bin", "application/octet-stream"},
      {"/a.svg", "image/svg+xml"},  {"/a.woff2", "text/html"},       {"/noext", "text/html"},
      {"/dir.js/file", "text/html"},
  };
  for (const auto& [key, type] : by_extension) EXPECT_EQ(asset_content_type(key, text), type) << key;

  // A signature wins over the extension, except for ".svg".
  const Bytes png = bytes_of("\x89PNG\r\n\x1a\n....");
  EXPECT_EQ(asset_content_type("/image.bin", png), "image/png");
  // The extension is taken at its word for .svg, even over PNG content.
  EXPECT_EQ(asset_content_type("/image.svg", png), "image/svg+xml");
}

TEST(AssetBundle, ScriptHashesCoverTheInlineScripts) {
  const AssetBundle bundle = fixture_asset_bundle();
  // index.html and splashscreen.html each have one inline script; the module
  // script with a src attribute has none.
  // Digests of the exact text between the tags, sorted by their text.
  ASSERT_EQ(bundle.script_hashes.size(), 2u);
  // Sorted by text, so the digest starting with E comes before the one starting with W. Changing
  // an inline script in the fixture, even by a space, changes its digest.
  EXPECT_EQ(bundle.script_hashes[0].source, "'sha256-EAWUNFK5cqdcrO/iD/hfwC1pim5QSnl2PAnvSiTKFTA='");
  EXPECT_EQ(bundle.script_hashes[1].source, "'sha256-WxRs/boYjXuyM8PW95fMJoggnChK2NYeJ4BPCWhbv5k='");
  for (const ScriptHash& h : bundle.script_hashes) {
    EXPECT_EQ(h.kind, ScriptHashKind::Script);
    // Two quotes, the seven characters of sha256- and 44 of base64 for 32 bytes make 53.
    EXPECT_EQ(h.source.size(), 53u);
  }
  // The table of hashes per page is empty but still carries the bundle's hash key.
  EXPECT_TRUE(bundle.page_hashes.pairs.empty());
  EXPECT_TRUE(bundle.page_hashes.entries.empty());
  EXPECT_EQ(bundle.page_hashes.hash_key, bundle.hash_key);
}

}  // namespace
}  // namespace quorvane::config
