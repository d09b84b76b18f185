/*
 * Implements the parts of the JSON value that are not inline: number widening, member lookup,
 * appending, equality, and the sorted one-per-key view of an object.
 */
#include "json/value.hpp"

#include <algorithm>

namespace quorvane::json {

// Integers beyond 2^53 may be rounded. A value that is not a number gives 0.0, so callers that
// must tell it from a real zero check is_number() first.
double Value::as_double() const {
  switch (kind()) {
    case Kind::Int: return static_cast<double>(as_int());
    case Kind::UInt: return static_cast<double>(as_uint());
    case Kind::Float: return as_float();
    default: return 0.0;
  }
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const auto& members = as_object();
  // Searching from the back makes the first hit the last duplicate: {"a":1,"a":2} gives 2.
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

Value& Value::push(std::string key, Value value) {
  // Throws std::bad_variant_access unless this is already an object; null is not converted. The
  // returned reference may dangle after the next push, which can reallocate the vector.
  auto& members = as_object();
  members.push_back(Member{std::move(key), std::move(value)});
  return members.back().value;
}

Value& Value::push_back(Value value) {
  auto& items = as_array();
  items.push_back(std::move(value));
  return items.back();
}

// The alternatives must match too, so 2 (UInt) differs from 2.0 (Float), and member order counts.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

std::vector<const Member*> canonical_members(const Object& object) {
  // The pointers lead into `object`, so the result is usable only while that vector lives
  // unchanged.
  std::vector<const Member*> out;
  out.reserve(object.size());
  for (const auto& m : object) out.push_back(&m);
  // Stable sort keeps document order among equal keys; the last of each run wins.
  std::stable_sort(out.begin(), out.end(), [](const Member* a, const Member* b) { return a->key < b->key; });
  std::vector<const Member*> unique;
  unique.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    // Skips an entry whose successor has the same key: b, a=1, a=2 sorts to a=1, a=2, b and leaves
    // a=2, b.
    if (i + 1 < out.size() && out[i + 1]->key == out[i]->key) continue;
    unique.push_back(out[i]);
  }
  return unique;
}

}  // namespace quorvane::json
