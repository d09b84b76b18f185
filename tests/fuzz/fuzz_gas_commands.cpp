// Feeds any bytes through the JSON parser into the gas commands' argument
// records and on into the kernels: whatever numbers arrive (huge, negative,
// percentages that do not add up), the analysis and the switch check must
// answer without a crash or a broken invariant, and the answer must write.
//
// The safe-switch search is left out: it is the switch check run over a fixed
// grid of whole-percent mixes, and 3655 checks per input would make the
// bounded run of `make test` crawl.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gas/commands.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "plan/plan_read.hpp"

namespace {

using namespace quorvane;

void check_error(const std::string& error) {
  if (error.empty() || error.find('\n') != std::string::npos) std::abort();
}

template <class R>
auto read(const R& reader, const json::Value& v) {
  auto r = reader(v, json::Discipline::Command);
  if (!r.ok()) check_error(r.error());
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = json::parse(text);
  if (!parsed.ok() || !parsed->is_object()) return 0;

  if (const json::Value* input = parsed->find("input")) {
    const auto analysis = read(gas::analysis_input_reader(), *input);
    if (analysis.ok()) {
      const auto answer = gas::analyze_gas_command(*analysis);
      if (answer.ok() ? json::write(*answer).empty() : answer.error().empty()) std::abort();
    }
  }
  if (const json::Value* input = parsed->find("switch")) {
    const auto query = read(gas::icd_switch_input_reader(), *input);
    if (!query.ok()) return 0;
    std::optional<plan::IcdCheckConfig> config;
    if (const json::Value* c = parsed->find("config"); c != nullptr && !c->is_null()) {
      const auto read_config = read(plan::icd_check_config_reader(), *c);
      if (!read_config.ok()) return 0;
      config = *read_config;
    }
    const std::string answer = json::write(gas::icd_check_switch_command(*query, config));
    if (answer.rfind(R"({"safe":)", 0) != 0) std::abort();
  }
  return 0;
}
