// Feeds any bytes to the JSON parser and, when they parse, to record readers
// under both object disciplines and to the scalar readers: none of them may
// crash, hang or leak whatever the input, and every error must be one line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "../json/stand_in_records.hpp"
#include "json/errors.hpp"
#include "json/parse.hpp"
#include "json/read.hpp"

namespace {

using namespace quorvane::json;

template <class R>
void exercise(const R& read, const Value& v) {
  for (const Discipline d : {Discipline::Planner, Discipline::Command}) {
    const auto r = detail::call_reader(read, v, d);
    if (!r.ok() && r.error().empty()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse(text);
  if (!parsed.ok()) {
    if (parsed.error().empty() || parsed.error().find('\n') != std::string::npos) std::abort();
    return 0;
  }
  const Value& v = *parsed;
  (void)describe(v);
  exercise(stand_in::plan_input_reader(), v);
  exercise(stand_in::switch_check_reader(), v);
  exercise(list_of(std::cref(stand_in::dive_level_reader())), v);
  exercise(read_u64, v);
  exercise(read_byte_list, v);
  exercise(EnumReader<stand_in::TimeMode>({"minutes", "noDeco"}), v);
  return 0;
}
