#include "shell/origin.hpp"

namespace quorvane::shell {

std::string app_url(std::string_view page) {
  if (!page.empty() && page.front() == '/') page.remove_prefix(1);
  std::string out(kAppOrigin);
  out += '/';
  // The entry page is opened at the root: the front end routes by the path,
  // and its own file name is no route of it.
  if (page != kEntryPage) out += page;
  return out;
}

bool is_app_uri(std::string_view uri) {
  if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  // "app://localhost.example/" or "app://localhost:8080/" are other origins.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_allowed_navigation(std::string_view uri) {
  return is_app_uri(uri) || uri.substr(0, 6) == "about:" || (uri.substr(0, 5) == "blob:" && is_app_uri(uri.substr(5)));
}

}  // namespace quorvane::shell
