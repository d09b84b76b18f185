/*
 * Strips the account service option out of the launch arguments and checks its value with GLib's
 * URI parser, so later readers of the arguments no longer meet it.
 */
#include "shell/account_service.hpp"

#include <glib.h>

#include <algorithm>

namespace quorvane::shell {

namespace {

bool usable_address(const std::string& text) {
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  // Scheme and host point into `uri`, so the verdict is worked out before the unref.
  const bool usable = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                      host && *host && !g_uri_get_userinfo(uri) && !g_uri_get_query(uri) && !g_uri_get_fragment(uri);
  g_uri_unref(uri);
  return usable;
}

}  // namespace

Result<std::optional<std::string>> take_account_service_option(std::vector<std::string>& args) {
  std::optional<std::string> address;
  bool twice = false;
  // The program's own name (args[0]) is never an option.
  const auto first = args.empty() ? args.end() : args.begin() + 1;
  // The predicate also records: a second match finds `address` already set, which marks `twice`.
  const auto kept = std::remove_if(first, args.end(), [&](const std::string& arg) {
    if (!arg.starts_with(kAccountServiceOption)) return false;
    twice = twice || address.has_value();
    address = arg.substr(kAccountServiceOption.size());
    return true;
  });
  // This runs before the checks, so `args` loses the option even when an error is returned.
  args.erase(kept, args.end());
  if (!address) return std::optional<std::string>();
  if (twice) return make_error("--account-service was given more than once");
  // Keeps the text as typed for the error: "///" is trimmed to "/" and refused, but quoted whole.
  const std::string given = *address;
  while (address->size() > 1 && address->back() == '/') address->pop_back();
  if (!usable_address(*address)) {
    return make_error("--account-service needs an http or https address such as http://127.0.0.1:8787, not \"" +
                      given + "\"");
  }
  return address;
}

}  // namespace quorvane::shell
