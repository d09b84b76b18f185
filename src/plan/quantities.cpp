/*
 * Renders quantity errors as text and raises them as exceptions. A failed Checked::expect calls
 * invariant_failure, which throws an InvariantViolation whose message is built from the error's
 * debug rendering.
 */
#include "plan/quantities.hpp"

#include <fmt/format.h>

namespace quorvane::plan {
namespace {

// Numbers as a debugger shows them: shortest round-trip digits, a ".0" on
// whole numbers so they read as doubles, and NaN / inf spelled out.
std::string debug_number(double v) {
  // Handled before formatting, because the ".0" step below would otherwise turn an infinity into
  // "inf.0".
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::string s = fmt::format("{}", v);
  // Looking for "e" as well keeps an exponent form such as 1e+20 intact, while 3 becomes "3.0".
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// std::visit needs an overload for each alternative, so a new error kind without one here does not
// compile. Doubled braces in the formats print as single ones.
struct Render {
  std::string operator()(const QuantityError::NonFiniteValue& e) const {
    return fmt::format("NonFiniteValue {{ field: \"{}\", value: {} }}", e.field, debug_number(e.value));
  }
  std::string operator()(const QuantityError::OutOfRange& e) const {
    return fmt::format("OutOfRange {{ field: \"{}\", value: {}, min: {}, max: {} }}", e.field, debug_number(e.value),
                       debug_number(e.min), debug_number(e.max));
  }
  std::string operator()(const QuantityError::InvalidGasComposition& e) const {
    return fmt::format("InvalidGasComposition {{ oxygen: {}, helium: {}, nitrogen: {} }}", debug_number(e.oxygen),
                       debug_number(e.helium), debug_number(e.nitrogen));
  }
  std::string operator()(const QuantityError::InvalidCompartmentIndex& e) const {
    return fmt::format("InvalidCompartmentIndex {{ index: {}, compartment_count: {} }}", e.index, e.compartment_count);
  }
};

}  // namespace

std::string QuantityError::debug_string() const { return std::visit(Render{}, v); }

InvariantViolation::InvariantViolation(std::string_view invariant, const QuantityError& error)
    : std::logic_error(fmt::format("{}: {}", invariant, error.debug_string())) {}

// Declared [[noreturn]], so it must leave by throwing; returning would be undefined behaviour.
void invariant_failure(std::string_view invariant, const QuantityError& error) {
  throw InvariantViolation(invariant, error);
}

}  // namespace quorvane::plan
