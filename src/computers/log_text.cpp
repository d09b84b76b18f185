/*
 * Formats optional text for logs so that an absent value and an empty string stay distinguishable.
 */
#include "computers/log_text.hpp"

#include "json/errors.hpp"

namespace quorvane::computers {

std::string debug_optional_text(const std::optional<std::string>& text) {
  return text ? "Some(" + json::quoted(*text) + ")" : "None";
}

}  // namespace quorvane::computers
