#pragma once
// One description of a record's members, two ways to write it: into a
// json::Value tree (`TreeMembers`) or straight to compact JSON text
// (`TextMembers`), with no tree in between. A record writer is a generic
// callable `(auto& members, const Record&)` that puts its members in the order
// the text lists them; the answer documents list keys in ascending byte order,
// so a writer puts them in that order and nothing is sorted when writing.
// Debug builds check that order on every object written, either way.
//
//   constexpr auto level_members = [](auto& o, const Level& l) {
//     o.put("depthM", l.depthM);
//     o.put("note", l.note);  // std::optional: null when absent
//   };
//   json::Value tree = json::tree_object(level, level_members);
//   json::text_object(out, level, level_members);
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/value.hpp"
#include "json/write.hpp"

namespace quorvane::json {

// The pieces of the text, appended to `out` exactly as `write` writes them.
void write_number_to(std::string& out, double value);
void write_integer_to(std::string& out, int64_t value);
void write_integer_to(std::string& out, uint64_t value);
void write_string_to(std::string& out, std::string_view text);
// A member's key with its colon, after a comma unless it is the object's first.
void write_key_to(std::string& out, std::string_view key, bool first);

// The longest key written without the escaping loop.
inline constexpr std::size_t kMaxPlainKeyBytes = 60;

// The characters a JSON string holds as they stand: printable ASCII but the
// quote and the backslash.
constexpr bool plain_ascii(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Whether `key` is written as it stands and is short enough for
// write_plain_key_to.
constexpr bool plain_key(std::string_view key) {
  if (key.size() > kMaxPlainKeyBytes) return false;
  for (const char c : key) {
    if (!plain_ascii(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// write_key_to for a key that plain_key accepts: `,"key":` in one append.
void write_plain_key_to(std::string& out, std::string_view key, bool first);

// A member's key as the record writers give it. The writers' keys are string
// literals, so whether one needs escaping is settled when the program is
// compiled, not on every member written; other keys are checked when made.
class MemberKey {
 public:
  template <std::size_t N>
  consteval MemberKey(const char (&key)[N])  // NOLINT(google-explicit-constructor)
      : text_(key, N - 1), plain_(plain_key(text_)) {}
  MemberKey(std::string_view key) : text_(key), plain_(plain_key(key)) {}  // NOLINT(google-explicit-constructor)
  MemberKey(const std::string& key) : MemberKey(std::string_view(key)) {}  // NOLINT(google-explicit-constructor)

  std::string_view text() const { return text_; }
  bool plain() const { return plain_; }

 private:
  std::string_view text_;
  bool plain_;
};

// The most a thread's reused answer buffer keeps between answers.
inline constexpr std::size_t kKeptAnswerBufferBytes = std::size_t{4} << 20;

// The thread's answer buffer, emptied and reserved; the release frees a
// buffer that grew beyond what is worth keeping.
std::string& reused_answer_buffer(std::size_t expected_size);
void release_reused_answer_buffer(std::string& buffer);

// An answer text written by `write_text(buffer)` into this thread's reused
// buffer, reserved for `expected_size` bytes first, and returned as a string
// of exactly its size. Writing answers of tens of kilobytes into a fresh
// string makes the heap grow and trim again on every call; the reused buffer
// keeps its room for the next answer. An answer expected past what the
// buffer keeps (megabytes) is written into its own reserved string instead:
// copying it out would cost more than the buffer saves.
template <class F>
std::string write_reused(std::size_t expected_size, F&& write_text) {
  if (expected_size > kKeptAnswerBufferBytes) {
    std::string answer;
    answer.reserve(expected_size);
    write_text(answer);
    return answer;
  }
  std::string& buffer = reused_answer_buffer(expected_size);
  write_text(buffer);
  std::string answer(buffer);
  release_reused_answer_buffer(buffer);
  return answer;
}

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// The keys put so far must ascend; checked in debug builds only.
class KeyOrderCheck {
 public:
  void next([[maybe_unused]] std::string_view key) {
#ifndef NDEBUG
    assert((first_ || last_ < key) && "record writer keys must ascend in byte order");
    first_ = false;
    last_.assign(key);
#endif
  }

 private:
#ifndef NDEBUG
  bool first_ = true;
  std::string last_;
#endif
};

// A scalar member as a value: numbers, booleans, texts, optionals (null when
// absent) and nullptr.
template <class T>
Value scalar_value(const T& v) {
  if constexpr (is_optional<T>::value) {
    return v ? scalar_value(*v) : Value();
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return Value();
  } else if constexpr (std::is_same_v<T, bool>) {
    return Value(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return Value(static_cast<int64_t>(v));
  } else if constexpr (std::is_integral_v<T>) {
    return Value(static_cast<uint64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    return Value(static_cast<double>(v));
  } else {
    return Value(std::string_view(v));
  }
}

// The same scalar appended as text, exactly as `write` writes `scalar_value(v)`.
template <class T>
void append_scalar(std::string& out, const T& v) {
  if constexpr (is_optional<T>::value) {
    if (v) {
      append_scalar(out, *v);
    } else {
      out += "null";
    }
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    out += "null";
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    write_integer_to(out, static_cast<int64_t>(v));
  } else if constexpr (std::is_integral_v<T>) {
    write_integer_to(out, static_cast<uint64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    write_number_to(out, static_cast<double>(v));
  } else {
    write_string_to(out, std::string_view(v));
  }
}

}  // namespace detail

// Puts members into a json::Value object.
class TreeMembers {
 public:
  explicit TreeMembers(Value& object) : object_(&object) {}

  template <class T>
  void put(std::string_view key, const T& value) {
    add(key, detail::scalar_value(value));
  }
  // A nested object: `members(sub)` puts its members.
  template <class F>
  void object(std::string_view key, F&& members) {
    Value sub = Value::object();
    TreeMembers inner(sub);
    members(inner);
    add(key, std::move(sub));
  }
  // An array with one object per row: `row_members(sub, row)`.
  template <class Rows, class F>
  void objects(std::string_view key, const Rows& rows, F&& row_members);
  // An array of scalars.
  template <class Rows>
  void values(std::string_view key, const Rows& rows) {
    Value array = Value::array();
    for (const auto& v : rows) array.push_back(detail::scalar_value(v));
    add(key, std::move(array));
  }

 private:
  void add(std::string_view key, Value value) {
    check_.next(key);
    object_->push(std::string(key), std::move(value));
  }
  Value* object_;
  detail::KeyOrderCheck check_;
};

// Appends members to JSON text; `text_object` writes the braces around them.
class TextMembers {
 public:
  explicit TextMembers(std::string& out) : out_(&out) {}

  template <class T>
  void put(MemberKey key, const T& value) {
    start(key);
    detail::append_scalar(*out_, value);
  }
  template <class F>
  void object(MemberKey key, F&& members) {
    start(key);
    *out_ += '{';
    TextMembers inner(*out_);
    members(inner);
    *out_ += '}';
  }
  template <class Rows, class F>
  void objects(MemberKey key, const Rows& rows, F&& row_members);
  template <class Rows>
  void values(MemberKey key, const Rows& rows) {
    start(key);
    *out_ += '[';
    bool first = true;
    for (const auto& v : rows) {
      if (!first) *out_ += ',';
      first = false;
      detail::append_scalar(*out_, v);
    }
    *out_ += ']';
  }

 private:
  void start(MemberKey key) {
    check_.next(key.text());
    if (key.plain()) {
      write_plain_key_to(*out_, key.text(), first_);
    } else {
      write_key_to(*out_, key.text(), first_);
    }
    first_ = false;
  }
  std::string* out_;
  bool first_ = true;
  detail::KeyOrderCheck check_;
};

// One record as an object tree.
template <class Record, class F>
Value tree_object(const Record& record, F&& members) {
  Value object = Value::object();
  TreeMembers out(object);
  members(out, record);
  return object;
}

// One record appended as JSON object text.
template <class Record, class F>
void text_object(std::string& out, const Record& record, F&& members) {
  out += '{';
  TextMembers inner(out);
  members(inner, record);
  out += '}';
}

// One object per row, in row order.
template <class Rows, class F>
Value tree_objects(const Rows& rows, F&& row_members) {
  Value array = Value::array();
  for (const auto& row : rows) array.push_back(tree_object(row, row_members));
  return array;
}

template <class Rows, class F>
void text_objects(std::string& out, const Rows& rows, F&& row_members) {
  out += '[';
  bool first = true;
  for (const auto& row : rows) {
    if (!first) out += ',';
    first = false;
    text_object(out, row, row_members);
  }
  out += ']';
}

template <class Rows, class F>
void TreeMembers::objects(std::string_view key, const Rows& rows, F&& row_members) {
  add(key, tree_objects(rows, row_members));
}

template <class Rows, class F>
void TextMembers::objects(MemberKey key, const Rows& rows, F&& row_members) {
  start(key);
  text_objects(*out_, rows, row_members);
}

}  // namespace quorvane::json
