#pragma once
// How the dive-computer log lines show values.
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::computers {

// An optional error as the "done" lines write it: None, or Some("text") with
// the text quoted and escaped like a string literal
// (Some("BLE disconnect timed out")).
std::string debug_optional_text(const std::optional<std::string>& text);

}  // namespace quorvane::computers
