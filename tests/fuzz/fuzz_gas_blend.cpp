// Feeds any bytes through the JSON parser into the arguments of the mix
// limits, diluent check, optimal mix and blending commands and on through
// their computations: whatever numbers arrive (huge, negative, mixes past
// 100 %, supplies of any size), each command must answer with its result or
// a one-line message, never crash or break an invariant.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gas/tool_commands.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"

namespace {

using namespace quorvane;

template <class R, class F>
void run(const json::Value& root, const char* key, const R& reader, const F& body) {
  const json::Value* input = root.find(key);
  if (input == nullptr) return;
  const auto args = reader(*input, json::Discipline::Command);
  if (!args.ok()) {
    if (args.error().empty() || args.error().find('\n') != std::string::npos) std::abort();
    return;
  }
  const Result<json::Value> answer = body(*args);
  if (!answer.ok()) {
    if (answer.error().empty() || answer.error().find('\n') != std::string::npos) std::abort();
    return;
  }
  if (json::write(*answer).front() != '{') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = json::parse(text);
  if (!parsed.ok() || !parsed->is_object()) return 0;
  run(*parsed, "limits", gas::mix_limits_input_reader(), gas::tools_mix_limits);
  run(*parsed, "diluent", gas::diluent_check_input_reader(), gas::tools_diluent_check);
  run(*parsed, "optimal", gas::optimal_mix_input_reader(), gas::compute_optimal_mix_command);
  run(*parsed, "blend", gas::blending_input_reader(), gas::calculate_gas_blend_command);
  return 0;
}
