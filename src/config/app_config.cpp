/*
 * Assembles the application's start-up context: configuration, icon, version and permissions.
 * build_context runs its steps in order and returns the first error from parsing the development
 * server address, parsing the version or building the granted permissions. Helpers above it
 * produce the JSON plug-in sections; update_endpoints reads the updater section back, and
 * expand_update_endpoint fills the placeholders of one endpoint. Both parsers demand that the
 * entire text matches and quote it in their error.
 */
#include "config/app_config.hpp"

#include <array>
#include <charconv>

#include "config/fixed_values.hpp"

namespace quorvane::config {
namespace {

constexpr int kIconSize = 32;

// Pixels are tested at their centres, in doubled coordinates so that
// everything stays in integers: a centre lies at odd values in [-31, 31].
constexpr std::array<uint8_t, kIconSize * kIconSize * 4> make_icon() {
  // Starts as all zeros, so a pixel the loop skips keeps alpha 0.
  std::array<uint8_t, kIconSize * kIconSize * 4> px{};
  constexpr int kCornerRadius2 = 2 * 7;  // 7 px corner radius
  // The doubled distance from the centre at which the rounded corners begin: 32 - 14 = 18, or 9 px
  // of the 16 px half width, which leaves 7 px for the corner.
  constexpr int kStraight2 = kIconSize - kCornerRadius2;
  constexpr int kRingOuter2 = 2 * 11;
  constexpr int kRingInner2 = 2 * 7;
  constexpr int kDot2 = 2 * 3;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      // Column 0 gives -31 and column 31 gives 31, so the shape is symmetric about zero.
      const int cx = 2 * x + 1 - kIconSize;
      const int cy = 2 * y + 1 - kIconSize;
      const int ax = cx < 0 ? -cx : cx;
      const int ay = cy < 0 ? -cy : cy;
      // Only the distance beyond the straight part counts. In the middle of an edge one term is 0
      // and the other at most 13, and 169 is within 14 squared, 196. The corner pixel has 13 in
      // both directions, and 338 puts it outside.
      const int dx = ax > kStraight2 ? ax - kStraight2 : 0;
      const int dy = ay > kStraight2 ? ay - kStraight2 : 0;
      const bool in_square = dx * dx + dy * dy <= kCornerRadius2 * kCornerRadius2;
      const int r2 = cx * cx + cy * cy;
      // Compares squared distances, so no square root is needed. The emblem is a ring from 7 to 11
      // px around a dot of 3 px radius; the gap between them keeps the background colour.
      const bool in_emblem = (r2 <= kRingOuter2 * kRingOuter2 && r2 >= kRingInner2 * kRingInner2) ||
                             r2 <= kDot2 * kDot2;
      // Rows are stored one after another with four bytes per pixel, so the pixel at x = 1, y = 1
      // starts at byte (32 + 1) * 4 = 132.
      uint8_t* p = px.data() + (y * kIconSize + x) * 4;
      if (!in_square) continue;  // transparent outside the rounded square
      if (in_emblem) {
        p[0] = 0xe8; p[1] = 0xf1; p[2] = 0xfa;  // light
      } else {
        p[0] = 0x0b; p[1] = 0x25; p[2] = 0x40;  // dark blue
      }
      p[3] = 0xff;
    }
  }
  return px;
}

// Computed at compile time and kept for the whole run of the program, which lets
// default_window_icon_rgba return a view instead of a copy.
constexpr std::array<uint8_t, kIconSize * kIconSize * 4> kIcon = make_icon();

json::Value string_array(std::initializer_list<std::string_view> items) {
  json::Value array = json::Value::array();
  for (std::string_view item : items) array.push_back(item);
  return array;
}

// Each inner value is completed before it is moved into its parent. A member pushed after the move
// would not reach the finished section.
json::Value deep_link_settings() {
  json::Value desktop = json::Value::object();
  desktop.push("schemes", string_array({kDeepLinkScheme}));

  json::Value domain = json::Value::object();
  domain.push("appLink", true);
  domain.push("host", fixed::kWebAppHost);
  domain.push("path", string_array({"/"}));
  domain.push("pathPrefix", string_array({"/plans", "/courses", "/dives", "/reviews", "/tools", "/chat",
                                          "/notifications", "/logs", "/post-dive"}));
  domain.push("scheme", string_array({"https"}));
  json::Value mobile = json::Value::array();
  mobile.push_back(std::move(domain));

  json::Value section = json::Value::object();
  section.push("desktop", std::move(desktop));
  section.push("mobile", std::move(mobile));
  return section;
}

// update_endpoints looks up the "endpoints" member by name and expects an array of strings, so the
// key and the shape must change together with it.
json::Value updater_settings() {
  json::Value endpoints = json::Value::array();
  endpoints.push_back("https://" + std::string(fixed::kUpdateHost) + std::string(kUpdateEndpointPath));
  json::Value section = json::Value::object();
  section.push("endpoints", std::move(endpoints));
  section.push("pubkey", fixed::kUpdaterPublicKey);
  return section;
}

WindowConfig main_window() {
  WindowConfig w;
  w.label = std::string(kMainWindowLabel);
  w.create_at_start = true;
  w.url = "index.html";
  w.title = std::string(kProductName);
  w.width = 1000;
  w.height = 600;
  w.maximized = true;
  w.visible = false;  // first shown when the splash screen closes
  return w;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// from_chars takes no sign or leading space for an unsigned type, and reports overflow through ec.
// Comparing end with the end of the text rejects leftovers such as "3a", and the last test rejects
// "01" but accepts "0". The whole version text is passed only for the error message.
Result<uint64_t> parse_number(std::string_view text, std::string_view whole) {
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || (text.size() > 1 && text[0] == '0')) {
    return Error{"invalid version " + std::string(whole)};
  }
  return value;
}

// Dot-separated identifiers of a pre-release or build part; numeric ones of a
// pre-release may not have leading zeros.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  size_t pos = 0;
  for (;;) {
    // min turns "no further dot" into the end of the text, so the last identifier goes through the
    // same checks as the others.
    const size_t dot = std::min(text.find('.', pos), text.size());
    const std::string_view id = text.substr(pos, dot - pos);
    // Catches an empty text as well as leading, trailing and doubled dots: "a." yields "a" and
    // then an empty identifier.
    if (id.empty()) return false;
    bool numeric = true;
    for (char c : id) {
      if (!is_identifier_char(c)) return false;
      numeric = numeric && is_digit(c);
    }
    // For a pre-release "rc.01" fails, while "rc.0" and "rc.01a" pass. Build parts are checked
    // with the flag off, so "01" is allowed there.
    if (numeric_without_leading_zero && numeric && id.size() > 1 && id[0] == '0') return false;
    if (dot == text.size()) return true;
    pos = dot + 1;
  }
}

// The search continues after the inserted text, so a replacement that contains the search text
// cannot cause an endless loop. The search text itself must not be empty, as it would then match
// at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

std::span<const uint8_t> default_window_icon_rgba() { return kIcon; }

// The build part is cut off first because it may contain a dash: in "1.2.3+a-b" a search for the
// dash first would split the build text. "1.4.0-rc.1+5" gives build "5", then pre-release "rc.1",
// and leaves "1.4.0".
Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  if (const size_t plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return Error{"invalid version " + std::string(text)};
    rest = rest.substr(0, plus);
  }
  if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    if (!valid_identifiers(v.pre_release, true)) return Error{"invalid version " + std::string(text)};
    rest = rest.substr(0, dash);
  }
  // The dots are looked for only now because the parts already removed may contain dots too. Fewer
  // than two dots is an error here; with a third, the patch text becomes "3.4" and parse_number
  // refuses it.
  const size_t dot1 = rest.find('.');
  const size_t dot2 = dot1 == std::string_view::npos ? dot1 : rest.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return Error{"invalid version " + std::string(text)};
  QV_TRY_ASSIGN(major, parse_number(rest.substr(0, dot1), text));
  QV_TRY_ASSIGN(minor, parse_number(rest.substr(dot1 + 1, dot2 - dot1 - 1), text));
  QV_TRY_ASSIGN(patch, parse_number(rest.substr(dot2 + 1), text));
  v.major = major;
  v.minor = minor;
  v.patch = patch;
  return v;
}

// Accepts a scheme of letters, a host and a port, with at most one slash at the end. The port is
// required, and no default is filled in from the scheme.
Result<DevServer> parse_dev_server(std::string_view url) {
  const auto invalid = [&] { return Error{"invalid development server address " + std::string(url)}; };
  DevServer server;
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return invalid();
  server.scheme = std::string(url.substr(0, sep));
  for (char c : server.scheme) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return invalid();
  }
  std::string_view authority = url.substr(sep + 3);
  if (authority.ends_with('/')) authority.remove_suffix(1);
  // Searches from the right, so colons inside a bracketed IPv6 host stay with the host.
  const size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return invalid();
  server.host = std::string(authority.substr(0, colon));
  if (server.host.find_first_of("/?#@ ") != std::string::npos) return invalid();
  const std::string_view port = authority.substr(colon + 1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The range is checked on the wider type before the cast to 16 bits; otherwise 65536 would turn
  // into port 0.
  if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) {
    return invalid();
  }
  server.port = static_cast<uint16_t>(value);
  return server;
}

// A missing section, or an endpoints member that is absent or not an array, gives an empty list
// and not an error. Entries that are not strings are skipped.
std::vector<std::string> update_endpoints(const Configuration& config) {
  std::vector<std::string> out;
  const auto section = config.plugins.find("updater");
  if (section == config.plugins.end()) return out;
  const json::Value* endpoints = section->second.find("endpoints");
  if (endpoints == nullptr || !endpoints->is_array()) return out;
  for (const json::Value& e : endpoints->as_array()) {
    if (e.is_string()) out.push_back(e.as_string());
  }
  return out;
}

// Decided when the program is compiled, so it names the processor the build was made for. An
// architecture not listed stops the build.
std::string_view update_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
#error "update_arch: unknown processor architecture"
#endif
}

// Each name is replaced in three spellings: with plain braces and with percent-encoded braces in
// upper or lower case, since a URL may have been encoded before it gets here.
// "{{target}}-{{arch}}" with linux and x86_64 becomes "linux-x86_64". Values go in as given, with
// no encoding applied.
std::string expand_update_endpoint(std::string_view endpoint, const UpdateTarget& target,
                                   std::string_view current_version) {
  std::string url(endpoint);
  const std::pair<std::string_view, std::string_view> fills[] = {
      {"current_version", current_version},
      {"target", target.target},
      {"arch", target.arch},
      {"bundle_type", target.bundle_type},
  };
  for (const auto& [name, value] : fills) {
    const std::string n(name);
    replace_all(url, "{{" + n + "}}", value);
    replace_all(url, "%7B%7B" + n + "%7D%7D", value);
    replace_all(url, "%7b%7b" + n + "%7d%7d", value);
  }
  return url;
}

// On an error the partly filled context is discarded, so a caller gets a complete context or none.
Result<AppContext> build_context(AssetBundle assets) {
  AppContext ctx;
  Configuration& c = ctx.config;

  // 1. Top-level texts and the main window.
  c.product_name = std::string(kProductName);
  c.version = std::string(kVersionText);
  c.identifier = std::string(fixed::kIdentifier);
  c.app.windows.push_back(main_window());

  // 2. Build settings around the development server address.
  QV_TRY_ASSIGN(dev_server, parse_dev_server(fixed::kDevServerUrl));
  c.build.frontend_dist = "../dist/app";
  c.build.dev_server = std::move(dev_server);

  // 3. Packaging settings.
  c.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.ico"};

  // 4. Plug-in sections.
  c.plugins.emplace("deep-link", deep_link_settings());
  c.plugins.emplace("updater", updater_settings());

  // 5. The bundle, in a heap object of its own.
  ctx.assets = std::make_unique<const AssetBundle>(assets);

  // 6. Package information.
  QV_TRY_ASSIGN(version, parse_semver(kVersionText));
  ctx.package_info = PackageInfo{std::string(kProductName), std::move(version), "you",
                                 std::string(fixed::kPackageDescription), std::string(kProductName)};

  // 7. Permission authority.
  ctx.permissions.manifests = build_permission_manifests();
  // Works from the manifests stored just above, so that assignment has to come first.
  QV_TRY_ASSIGN(granted, build_granted_set(ctx.permissions.manifests));
  ctx.permissions.granted = std::move(granted);

  // 8. Icons.
  ctx.default_window_icon = WindowIcon{kIconSize, kIconSize, default_window_icon_rgba()};
  return ctx;
}

}  // namespace quorvane::config
