/*
 * Keeps one water-type reader, built on first use, and passes plain names through it so both entry
 * points accept the same strings.
 */
#include "plan/tool_site.hpp"

namespace quorvane::plan {

const json::EnumReader<WaterType>& water_type_reader() {
  static const json::EnumReader<WaterType> reader({"salt", "fresh", "en13319"});
  return reader;
}

Result<WaterType> water_type_from_name(std::string_view name) {
  return water_type_reader()(json::Value(name), json::Discipline::Command);
}

}  // namespace quorvane::plan
