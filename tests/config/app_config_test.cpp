/*
 * Checks the application's built-in configuration by building a context from the fixture assets
 * and comparing the result with literal values and shared constants. Most tests call one helper,
 * which builds a new context for each, so no state passes between them. The updater tests go
 * further: they expand the endpoint's placeholders into a URL and unpack the public key through
 * two layers of base64. The last tests call the version and development server parsers directly,
 * mainly with malformed input.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/fixed_values.hpp"

namespace quorvane::config {

// Declared outside the unnamed namespace because inside it the name would mean a different
// function, local to this source, and linking would fail.
AssetBundle fixture_asset_bundle();

namespace {

// Keeps order and duplicates, so comparisons with the result check both.
std::vector<std::string> strings(const json::Value& array) {
  std::vector<std::string> out;
  for (const json::Value& v : array.as_array()) out.push_back(v.as_string());
  return out;
}

// Returns an empty string when the text is not valid base64. The buffer is as long as the text,
// which is always enough, since four characters give at most three bytes.
std::string base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  // No characters are listed to ignore, so a stray newline is an error. With no end pointer
  // passed, text left over after the base64 also counts as a failure.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return {};
  }
  // Cuts off the unused rest of the buffer: 152 characters decode to at most 114 bytes.
  out.resize(len);
  return out;
}

AppContext context() {
  auto ctx = build_context(fixture_asset_bundle());
  // ASSERT_TRUE cannot stand here, because it returns without a value and this function has to
  // return one. The message is chosen by a condition so that error() is not called on a success.
  EXPECT_TRUE(ctx.ok()) << (ctx.ok() ? "" : ctx.error());
  return std::move(ctx).value();
}

TEST(BuildContext, TopLevelAndMainWindow) {
  const AppContext ctx = context();
  const Configuration& c = ctx.config;
  EXPECT_EQ(c.product_name, "Quorvane");
  EXPECT_EQ(c.version, "0.2.0");
  EXPECT_EQ(c.identifier, fixed::kIdentifier);
  // Unset optional values must stay absent and not turn into empty strings.
  EXPECT_FALSE(c.main_binary_name.has_value());
  EXPECT_FALSE(c.schema.has_value());

  ASSERT_EQ(c.app.windows.size(), 1u);
  const WindowConfig& w = c.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create_at_start);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quorvane");
  EXPECT_EQ(w.width, 1000);
  EXPECT_EQ(w.height, 600);
  EXPECT_TRUE(w.maximized);
  EXPECT_FALSE(w.visible);  // first shown when the splash closes
  // The flags are joined, so a failure tells that one of them is wrong but not which.
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations && w.focus &&
              w.drag_drop_enabled);
  EXPECT_FALSE(w.center || w.fullscreen || w.transparent || w.always_on_top || w.skip_taskbar ||
               w.zoom_hotkeys_enabled || w.incognito);

  const SecurityConfig& s = c.app.security;
  EXPECT_FALSE(s.csp.has_value());  // bundle responses carry no Content-Security-Policy
  EXPECT_FALSE(s.dev_csp.has_value());
  EXPECT_FALSE(s.asset_protocol_enabled);
  EXPECT_TRUE(s.asset_protocol_scope.empty());
  EXPECT_EQ(s.pattern, PagePattern::Plain);
  EXPECT_TRUE(s.capabilities.empty());
  EXPECT_TRUE(s.headers.empty());
  EXPECT_FALSE(c.app.tray_icon || c.app.with_global_object || c.app.enable_gtk_app_id);

  EXPECT_EQ(c.build.frontend_dist, "../dist/app");
  EXPECT_EQ(c.build.dev_server.scheme, "http");
  // The list is compared in order as well as by content.
  EXPECT_EQ(c.packaging.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                         "icons/128x128@2x.png", "icons/icon.icns",
                                                         "icons/icon.ico"}));
}

TEST(BuildContext, IdentifierIsReverseDomain) {
  const std::string_view id = fixed::kIdentifier;
  int dots = 0;
  for (char c : id) {
    if (c == '.') ++dots;
    // Only lower-case letters, digits, dots and hyphens pass; an upper-case letter or an
    // underscore fails.
    EXPECT_TRUE(c == '.' || c == '-' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << id;
  }
  // Two dots mean at least three parts, as in a.b.c.
  EXPECT_GE(dots, 2);
  EXPECT_FALSE(id.starts_with('.') || id.ends_with('.'));
}

TEST(BuildContext, DeepLinkSection) {
  const AppContext ctx = context();
  // The two are deep-link, read here, and updater, read by the tests below.
  ASSERT_EQ(ctx.config.plugins.size(), 2u);
  const json::Value& deep_link = ctx.config.plugins.at("deep-link");
  EXPECT_EQ(strings(*deep_link.find("desktop")->find("schemes")), std::vector<std::string>{"quorvane"});
  const json::Value& mobile = *deep_link.find("mobile");
  ASSERT_EQ(mobile.as_array().size(), 1u);
  const json::Value& domain = mobile.as_array()[0];
  EXPECT_EQ(*domain.find("appLink"), json::Value(true));
  // Compared with the shared constant, so a change of host is made in one place.
  EXPECT_EQ(domain.find("host")->as_string(), fixed::kWebAppHost);
  EXPECT_EQ(strings(*domain.find("path")), std::vector<std::string>{"/"});
  // A new route that links should open in the application has to be added to this list too, in the
  // same position.
  EXPECT_EQ(strings(*domain.find("pathPrefix")),
            (std::vector<std::string>{"/plans", "/courses", "/dives", "/reviews", "/tools", "/chat", "/notifications",
                                      "/logs", "/post-dive"}));
  EXPECT_EQ(strings(*domain.find("scheme")), std::vector<std::string>{"https"});
}

TEST(BuildContext, UpdaterEndpoint) {
  const AppContext ctx = context();
  const auto endpoints = update_endpoints(ctx.config);
  ASSERT_EQ(endpoints.size(), 1u);
  // The configuration keeps the placeholders as they are; they are filled in when the URL is
  // needed.
  EXPECT_EQ(endpoints[0], "https://" + std::string(fixed::kUpdateHost) + "/{{target}}/{{arch}}/{{current_version}}");

  // This endpoint has no placeholder for the bundle type, so deb leaves no trace in the URL.
  const std::string url = expand_update_endpoint(endpoints[0], {"linux", "x86_64", "deb"}, ctx.config.version);
  EXPECT_EQ(url, "https://" + std::string(fixed::kUpdateHost) + "/linux/x86_64/0.2.0");
  EXPECT_TRUE(url.ends_with("/linux/x86_64/0.2.0"));
#if defined(__x86_64__)
  // The architecture depends on the machine the test is built for, so the name is checked just for
  // this one.
  EXPECT_EQ(update_arch(), "x86_64");
#endif

  // Placeholders also count where they stand percent-encoded.
  EXPECT_EQ(expand_update_endpoint("https://h/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d/{{bundle_type}}?v={{current_version}}",
                                   {"linux", "aarch64", "appimage"}, "1.2.3"),
            "https://h/linux/aarch64/appimage?v=1.2.3");
}

TEST(BuildContext, UpdaterPublicKeyIsAMinisignEd25519Key) {
  // sodium_init returns 0 the first time and 1 when the library is already set up; both are fine,
  // and -1 is a failure.
  ASSERT_GE(sodium_init(), 0);
  const AppContext ctx = context();
  const std::string pubkey = ctx.config.plugins.at("updater").find("pubkey")->as_string();
  EXPECT_EQ(pubkey, fixed::kUpdaterPublicKey);
  EXPECT_EQ(pubkey.size(), 152u);

  // The outer base64 holds a text of two lines: a comment, then the key in base64 of its own.
  const std::string text = base64_decode(pubkey);
  const size_t newline = text.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const std::string comment = text.substr(0, newline);
  std::string key_line = text.substr(newline + 1);
  ASSERT_TRUE(key_line.ends_with('\n'));
  // The newline has to go first, since the decoder rejects characters outside the alphabet.
  key_line.pop_back();

  const std::string prefix = "untrusted comment: minisign public key ";
  ASSERT_TRUE(comment.starts_with(prefix)) << comment;
  const std::string key = base64_decode(key_line);
  ASSERT_EQ(key.size(), 42u);  // "Ed", key id, Ed25519 key
  EXPECT_EQ(key.substr(0, 2), "Ed");
  uint64_t key_id = 0;
  // The key id is stored with its lowest byte first in bytes 2 to 9. Going from 9 down to 2 puts
  // byte 9 on top: 01 followed by seven zero bytes gives 1.
  for (int i = 9; i >= 2; --i) key_id = (key_id << 8) | static_cast<unsigned char>(key[static_cast<size_t>(i)]);
  char hex[17];
  // Sixteen upper-case digits with leading zeros, the form used in the comment line; the buffer
  // has one more place for the terminator.
  std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(key_id));
  EXPECT_EQ(comment.substr(prefix.size()), hex);
  // The key itself starts at byte 10, after two bytes of algorithm and eight of key id. The check
  // rejects 32 bytes that do not encode a usable point on the curve.
  EXPECT_EQ(crypto_core_ed25519_is_valid_point(reinterpret_cast<const unsigned char*>(key.data()) + 10), 1);
}

TEST(BuildContext, PackageInformationIconAndPermissions) {
  const AppContext ctx = context();
  EXPECT_EQ(ctx.package_info.name, "Quorvane");
  EXPECT_EQ(ctx.package_info.package_name, "Quorvane");
  EXPECT_EQ(ctx.package_info.authors, "you");
  EXPECT_EQ(ctx.package_info.version.major, 0u);
  EXPECT_EQ(ctx.package_info.version.minor, 2u);
  EXPECT_EQ(ctx.package_info.version.patch, 0u);
  EXPECT_TRUE(ctx.package_info.version.pre_release.empty());
  EXPECT_TRUE(ctx.package_info.version.build.empty());

  EXPECT_FALSE(ctx.app_icon.has_value());
  const WindowIcon& icon = ctx.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 * 32 pixels of four bytes each.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba.data(), default_window_icon_rgba().data());  // referenced in place
  // Rows follow one another without padding: pixel (16, 1) starts at (1 * 32 + 16) * 4, which is
  // byte 192. Index 3 of the result is the opacity.
  const auto pixel = [&](int x, int y) { return icon.rgba.subspan(static_cast<size_t>((y * 32 + x) * 4), 4); };
  EXPECT_EQ(pixel(0, 0)[3], 0);     // rounded corner: transparent
  EXPECT_EQ(pixel(16, 1)[3], 255);  // edge of the square: opaque dark blue
  EXPECT_LT(pixel(16, 1)[0], 0x40);
  EXPECT_GT(pixel(16, 16)[0], 0xc0);  // centre of the emblem: light

  // Both totals are fixed on purpose of the comparison: adding or removing a permission means
  // changing them here.
  EXPECT_EQ(ctx.permissions.manifests.size(), 19u);
  EXPECT_EQ(ctx.permissions.granted.allowed.size(), 127u);

  // Must hold before the pointer is followed on the next line.
  ASSERT_NE(ctx.assets, nullptr);
  EXPECT_TRUE(get_asset(*ctx.assets, "/index.html").has_value());
}

TEST(SemVer, Parsing) {
  const auto v = parse_semver("1.20.3-rc.1+build.5");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre_release, "rc.1");
  EXPECT_EQ(v->build, "build.5");
  // The list covers missing and extra parts, leading zeros, empty identifiers, spaces and signs.
  // The long number is above the largest 64-bit value, so it must be refused and not wrap round.
  for (const char* bad : {"", "0.2", "0.2.0.1", "01.2.0", "0.2.x", "0.2.0-", "0.2.0+", "0.2.0-01", "0.2.0-a..b",
                          " 0.2.0", "0.2.0 ", "-1.2.0", "99999999999999999999.0.0", "0.2.0-a$"}) {
    const auto result = parse_semver(bad);
    EXPECT_FALSE(result.ok()) << bad;
    // error() is read only when parsing failed, so an accepted bad version gives one clear
    // failure.
    if (!result.ok()) {
      EXPECT_EQ(result.error(), "invalid version " + std::string(bad));
    }
  }
  EXPECT_TRUE(parse_semver("0.2.0+001").ok());  // build identifiers may lead with zeros
}

TEST(DevServer, Parsing) {
  const auto server = parse_dev_server(fixed::kDevServerUrl);
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(server->host, "localhost");
  // An address instead of a name and a closing slash are both accepted.
  EXPECT_TRUE(parse_dev_server("http://127.0.0.1:1420/").ok());
  // A port is required and must be a number from 1 to 65535, so 0, 70000 and 5x fail, as do an
  // empty host and a space in the scheme.
  for (const char* bad : {"", "localhost:5173", "http://localhost", "http://:5173", "http://localhost:0",
                          "http://localhost:70000", "http://localhost:5x", "ht tp://localhost:1"}) {
    EXPECT_FALSE(parse_dev_server(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace quorvane::config
