#pragma once
// Helpers of the plan reader tests: requests written as JSON text, results
// rendered as "ok" or the error text so cases fit in tables.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/parse.hpp"
#include "plan/plan_read.hpp"

namespace quorvane::plan::test {

inline json::Value parse_json(std::string_view text) {
  auto r = json::parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : json::Value();
}

// The seven keys every configuration must carry.
inline constexpr std::string_view kMinimalConfigMembers =
    R"("algorithm": "Buhlmann", "gfLow": 0.3, "gfHigh": 0.8, "ccrMode": false, "ccrSetpoints": [],
       "waterType": "Salt", "altitudeM": 0)";

// A minimal configuration followed by `extra` members; a repeated key keeps
// its last value, so `extra` overrides the minimal members.
inline std::string config_text(std::string_view extra = "") {
  std::string text = "{" + std::string(kMinimalConfigMembers);
  if (!extra.empty()) text += ", " + std::string(extra);
  return text + "}";
}

inline std::string plan_text(std::string_view extra = "") {
  std::string text = R"({"levels": [{"depthM": 30, "bottomTimeMin": 20}],
      "gases": [{"o2Percent": 21, "hePercent": 0, "useType": "BottomGas"}], "config": )" +
                     config_text();
  if (!extra.empty()) text += ", " + std::string(extra);
  return text + "}";
}

// "ok" or the error text of reader `read` on `text`.
template <class Reader>
std::string outcome(Reader read, std::string_view text) {
  const auto r = read(parse_json(text));
  return r.ok() ? std::string("ok") : r.error();
}

}  // namespace quorvane::plan::test
