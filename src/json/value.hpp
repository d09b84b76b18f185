#pragma once
// The program's own JSON value. Unlike a generic DOM it keeps what the strict
// readers must see: integers apart from fractions (2 vs 2.0), negative apart
// from unsigned integers, and every object member in document order, repeated
// keys included. Planner records read objects "last value wins, keys in
// ascending byte order" (see `canonical_members`); command argument records see
// the repetitions and refuse them.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane::json {

enum class Kind : uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;  // document order, duplicates kept

class Value {
 public:
  Value() = default;  // null
  Value(std::nullptr_t);  // NOLINT
  Value(bool b);  // NOLINT
  Value(int i);  // NOLINT
  Value(unsigned u);  // NOLINT
  // Non-negative integers are always held as UInt, negative ones as Int.
  Value(int64_t i);  // NOLINT
  Value(uint64_t u);  // NOLINT
  Value(long long i);  // NOLINT
  Value(unsigned long long u);  // NOLINT
  Value(double d);  // NOLINT
  Value(const char* s);  // NOLINT
  Value(std::string s);  // NOLINT
  Value(std::string_view s);  // NOLINT
  Value(Array a);  // NOLINT
  Value(Object o);  // NOLINT

  static Value array();
  static Value object();

  Kind kind() const;
  bool is_null() const;
  bool is_bool() const;
  bool is_integer() const;
  bool is_number() const;
  bool is_string() const;
  bool is_array() const;
  bool is_object() const;

  bool as_bool() const;
  int64_t as_int() const;
  uint64_t as_uint() const;
  double as_float() const;
  // Any number converted to the nearest double.
  double as_double() const;
  const std::string& as_string() const;
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // Object helpers. find() returns the last member with that key (the value a
  // "last one wins" reader sees), or nullptr.
  const Value* find(std::string_view key) const;
  // Appends a member (building results); returns the new member's value.
  Value& push(std::string key, Value value);
  // Array helper.
  Value& push_back(Value value);

  friend bool operator==(const Value& a, const Value& b);

 private:
  // Default-constructed, the variant holds its first alternative: null.
  std::variant<std::nullptr_t, bool, int64_t, uint64_t, double, std::string, Array, Object> v_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};

// Defined here, where Member is complete: building or destroying the variant
// needs it (clang checks it where the body stands).
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
inline Value::Value(int i) : Value(static_cast<int64_t>(i)) {}
inline Value::Value(unsigned u) : v_(static_cast<uint64_t>(u)) {}
inline Value::Value(int64_t i) {
  if (i >= 0) v_ = static_cast<uint64_t>(i); else v_ = i;
}
inline Value::Value(uint64_t u) : v_(u) {}
inline Value::Value(long long i) : Value(static_cast<int64_t>(i)) {}
inline Value::Value(unsigned long long u) : v_(static_cast<uint64_t>(u)) {}
inline Value::Value(double d) : v_(d) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(Array a) : v_(std::move(a)) {}
inline Value::Value(Object o) : v_(std::move(o)) {}
inline Value Value::array() { return Value(Array{}); }
inline Value Value::object() { return Value(Object{}); }
inline Kind Value::kind() const { return static_cast<Kind>(v_.index()); }
inline bool Value::is_null() const { return kind() == Kind::Null; }
inline bool Value::is_bool() const { return kind() == Kind::Bool; }
inline bool Value::is_integer() const { return kind() == Kind::Int || kind() == Kind::UInt; }
inline bool Value::is_number() const { return is_integer() || kind() == Kind::Float; }
inline bool Value::is_string() const { return kind() == Kind::String; }
inline bool Value::is_array() const { return kind() == Kind::Array; }
inline bool Value::is_object() const { return kind() == Kind::Object; }
inline bool Value::as_bool() const { return std::get<bool>(v_); }
inline int64_t Value::as_int() const { return std::get<int64_t>(v_); }
inline uint64_t Value::as_uint() const { return std::get<uint64_t>(v_); }
inline double Value::as_float() const { return std::get<double>(v_); }
inline const std::string& Value::as_string() const { return std::get<std::string>(v_); }
inline const Array& Value::as_array() const { return std::get<Array>(v_); }
inline Array& Value::as_array() { return std::get<Array>(v_); }
inline const Object& Value::as_object() const { return std::get<Object>(v_); }
inline Object& Value::as_object() { return std::get<Object>(v_); }

// The members a "last value wins" reader sees: one per key, the last given,
// sorted by key in ascending byte order.
std::vector<const Member*> canonical_members(const Object& object);

}  // namespace quorvane::json
