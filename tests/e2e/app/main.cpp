// The test build of the desktop app: the same program with WebDriver
// automation allowed, serving the fixture front end from the source tree.
// WebKitWebDriver starts it (with "--automation", which it ignores).
#include <fstream>
#include <iterator>
#include <string>

#include "app/desktop/run.hpp"

namespace {

std::string mime_for(const std::string& path) {
  const auto dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (ext == "html") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  return "application/octet-stream";
}

quorvane::Result<quorvane::shell::Asset> fixture_asset(std::string_view request_path) {
  std::string path(request_path);
  if (path.find("..") != std::string::npos) return quorvane::make_error("asset not found: " + path);
  const std::string last = path.substr(path.rfind('/') + 1);
  // Routes without a file name extension are the single page's own.
  if (last.find('.') == std::string::npos) path = "/index.html";
  std::ifstream in(std::string(QV_E2E_FIXTURE_DIR) + path, std::ios::binary);
  if (!in) return quorvane::make_error("asset not found: " + path);
  std::vector<std::uint8_t> body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return quorvane::shell::Asset{mime_for(path), std::move(body)};
}

}  // namespace

int main(int argc, char** argv) {
  quorvane::app::desktop::prepare_process();
  quorvane::app::desktop::DesktopOptions options;
  options.automation = true;
  options.assets = &fixture_asset;
  quorvane::app::desktop::run_with(std::move(options), std::vector<std::string>(argv, argv + argc));
}
