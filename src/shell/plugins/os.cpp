/*
 * Collects facts about the host system and offers them to pages in two ways: as a frozen object in
 * the injected script and as answers to commands. Both read the one OsInfo given to the plug-in at
 * construction, so a later change of the environment does not show.
 */
#include <sys/utsname.h>

#include <clocale>
#include <cstdlib>
#include <fstream>

#include "shell/plugins/plugins.hpp"
#include "shell/responder.hpp"

namespace quorvane::shell {

std::optional<std::string> locale_to_bcp47(std::string_view posix) {
  // "language_TERRITORY.codeset@modifier": keep language and territory.
  const auto cut = posix.find_first_of(".@");
  // Without a separator cut is npos and the whole text is kept. "de_DE.UTF-8" is cut at 5 and
  // becomes "de-DE"; "C.UTF-8" shrinks to "C" and yields no locale.
  std::string base(posix.substr(0, cut));
  if (base.empty() || base == "C" || base == "POSIX") return std::nullopt;
  for (char& c : base) {
    if (c == '_') c = '-';
  }
  return base;
}

namespace {

// VERSION_ID of the os-release file, without quotes.
std::string os_release_version() {
  // The second file is read only if the first is missing or has no VERSION_ID line.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("VERSION_ID=", 0) != 0) continue;
      // The prefix is 11 characters long. A pair of matching quotes is then stripped; the size
      // check comes first so that an empty value or a lone quote is left alone.
      std::string value = line.substr(11);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      return value;
    }
  }
  return {};
}

class OsPlugin final : public Plugin {
 public:
  explicit OsPlugin(OsInfo info) : info_(std::move(info)) {}
  std::string_view name() const override { return "os"; }
  std::string page_script() const override {
    std::string script = "Object.defineProperty(window, '__QUORVANE_OS_PLUGIN_INTERNALS__', { value: Object.freeze({";
    script += "platform: " + json_quote(info_.platform);
    script += ", os_type: " + json_quote(info_.os_type);
    script += ", family: " + json_quote(info_.family);
    script += ", arch: " + json_quote(info_.arch);
    script += ", exe_extension: " + json_quote(info_.exe_extension);
    // The script receives a backslash and an n, not a real line break, which would end the
    // JavaScript string literal early.
    script += ", eol: \"\\n\"";
    script += ", version: " + json_quote(info_.version);
    script += ", locale: " + (info_.locale ? json_quote(*info_.locale) : std::string("null"));
    script += "}), enumerable: false, writable: false, configurable: false });\n";
    return script;
  }
  bool handle(std::string_view command, Invocation& call) override {
    const std::string* value = nullptr;
    if (command == "platform") value = &info_.platform;
    else if (command == "os_type") value = &info_.os_type;
    else if (command == "family") value = &info_.family;
    else if (command == "arch") value = &info_.arch;
    else if (command == "exe_extension") value = &info_.exe_extension;
    else if (command == "version") value = &info_.version;
    else if (command == "locale") {
      // Handled apart from the other fields because a missing locale is answered as JSON null, not
      // as a string.
      call.responder.resolve_json(info_.locale ? json_quote(*info_.locale) : "null");
      return true;
    } else {
      return false;
    }
    call.responder.resolve_json(json_quote(*value));
    return true;
  }

 private:
  OsInfo info_;
};

}  // namespace

OsInfo probe_os_info() {
  OsInfo info;
  utsname names{};
  if (uname(&names) == 0) {
    info.arch = names.machine;
    if (info.version.empty()) info.version = os_release_version();
    // The kernel release stands in only when no os-release version was found.
    if (info.version.empty()) info.version = names.release;
  }
  // The first variable that is set and not empty decides, even if it gives no locale: with
  // LC_ALL=C, a LANG of de_DE.UTF-8 is not consulted.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) {
      info.locale = locale_to_bcp47(value);
      break;
    }
  }
  return info;
}

std::unique_ptr<Plugin> make_os_plugin(OsInfo info) { return std::make_unique<OsPlugin>(std::move(info)); }

}  // namespace quorvane::shell
