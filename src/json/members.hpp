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
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
void write_string_to(std::string& out, std::string_view text);

// The most bytes a number's text takes ("-2.2250738585072014e-308" and any
// integer fit).
inline constexpr std::size_t kMaxNumberChars = 32;
// The text of `value` as `write_number` spells it, written at `at`, which has
// room for kMaxNumberChars bytes; returns the end of the text.
char* number_chars(char* at, double value);
char* integer_chars(char* at, int64_t value);
char* integer_chars(char* at, uint64_t value);

// The characters a JSON string holds as they stand: printable ASCII but the
// quote and the backslash.
constexpr bool plain_ascii(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Whether `key` is written as it stands, without escapes.
constexpr bool plain_key(std::string_view key) {
  for (const char c : key) {
    if (!plain_ascii(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A member's key as the record writers give it. The writers' keys are string
// literals, so whether one needs escaping is settled when the program is
// compiled, not on every member written: a short plain one carries its text
// `"key":` ready to be copied in one fixed-size piece. Other keys go through
// the escaping loop when written.
class MemberKey {
 public:
  // `"key":` of a literal key up to this long is kept ready.
  static constexpr std::size_t kQuotedBytes = 32;

  template <std::size_t N>
  consteval MemberKey(const char (&key)[N])  // NOLINT(google-explicit-constructor)
      : text_(key, N - 1) {
    if (!plain_key(text_) || text_.size() + 3 > kQuotedBytes) return;
    char quoted[kQuotedBytes] = {};
    std::size_t n = 0;
    quoted[n++] = '"';
    for (const char c : text_) quoted[n++] = c;
    quoted[n++] = '"';
    quoted[n++] = ':';
    quoted_size_ = static_cast<uint8_t>(n);
    // Held as whole words, in the byte order that stores them as the text:
    // a writer whose key is a constant then stores them as immediates.
    for (std::size_t i = 0; i < kQuotedBytes; ++i) {
      const std::size_t shift = std::endian::native == std::endian::little ? 8 * (i % 8) : 8 * (7 - i % 8);
      quoted_words_[i / 8] |= uint64_t{static_cast<unsigned char>(quoted[i])} << shift;
    }
  }
  MemberKey(std::string_view key) : text_(key) {}  // NOLINT(google-explicit-constructor)
  MemberKey(const std::string& key) : MemberKey(std::string_view(key)) {}  // NOLINT(google-explicit-constructor)

  std::string_view text() const { return text_; }
  // The length of `"key":`, or 0 when it is not kept ready.
  std::size_t quoted_size() const { return quoted_size_; }
  // Writes `"key":` at `at`, which has room for kQuotedBytes bytes, in whole
  // words (the bytes past its length are scratch); returns its end.
  char* write_quoted(char* at) const {
    for (std::size_t w = 0; w * 8 < quoted_size_; ++w) std::memcpy(at + 8 * w, &quoted_words_[w], 8);
    return at + quoted_size_;
  }

 private:
  std::string_view text_;
  uint8_t quoted_size_ = 0;
  uint64_t quoted_words_[kQuotedBytes / 8] = {};
};

// Writes text into a std::string through a cursor. Appending many small
// pieces (keys, numbers, punctuation) to a std::string one by one costs a
// length check, a size update and usually a library copy call each; here the
// string is opened up beyond what it holds a few kilobytes at a time, the
// pieces are copied to the cursor (small ones in fixed-size copies the
// compiler inlines) and the string is cut to what was written when the
// cursor goes away. Opening it in steps rather than to its whole capacity
// touches no more memory than is written: fresh pages cost a fault each.
// Nothing else may use the string while a cursor writes to it.
class TextCursor {
 public:
  explicit TextCursor(std::string& out) : out_(&out), pos_(out.data() + out.size()), end_(pos_) {}
  ~TextCursor() { out_->resize(static_cast<std::size_t>(pos_ - out_->data())); }
  TextCursor(const TextCursor&) = delete;
  TextCursor& operator=(const TextCursor&) = delete;

  // The cursor, with room for at least `n` bytes after it.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - pos_) < n) grow(n);
    return pos_;
  }
  // Moves the cursor to `end`, the end of what was written at room().
  void advance_to(char* end) { pos_ = end; }

  void push_back(char c) { *room(1) = c; ++pos_; }
  void append(const char* text, std::size_t n);
  // A literal's characters, in a copy of fixed size.
  template <std::size_t N>
  void literal(const char (&text)[N]) {
    std::memcpy(room(N), text, N - 1);
    pos_ += N - 1;
  }

 private:
  void grow(std::size_t n);
  std::string* out_;
  char* pos_;
  char* end_;
};

void write_string_to(TextCursor& out, std::string_view text);
inline void write_number_to(TextCursor& out, double value) {
  out.advance_to(number_chars(out.room(kMaxNumberChars), value));
}
inline void write_integer_to(TextCursor& out, int64_t value) {
  out.advance_to(integer_chars(out.room(kMaxNumberChars), value));
}
inline void write_integer_to(TextCursor& out, uint64_t value) {
  out.advance_to(integer_chars(out.room(kMaxNumberChars), value));
}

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

// The keys put so far must ascend (unless the writer keeps an order of its
// own, `KeyOrder::AsBuilt`); checked in debug builds only.
class KeyOrderCheck {
 public:
  explicit KeyOrderCheck([[maybe_unused]] KeyOrder order = KeyOrder::Sorted) {
#ifndef NDEBUG
    check_ = order == KeyOrder::Sorted;
#endif
  }
  void next([[maybe_unused]] std::string_view key) {
#ifndef NDEBUG
    if (!check_) return;
    assert((first_ || last_ < key) && "record writer keys must ascend in byte order");
    first_ = false;
    last_.assign(key);
#endif
  }

 private:
#ifndef NDEBUG
  bool check_ = true;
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
void append_scalar(TextCursor& out, const T& v) {
  if constexpr (is_optional<T>::value) {
    if (v) {
      append_scalar(out, *v);
    } else {
      out.literal("null");
    }
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    out.literal("null");
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v) {
      out.literal("true");
    } else {
      out.literal("false");
    }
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

// Puts members into a json::Value object. With `KeyOrder::AsBuilt` the
// writer keeps the order its answer has always listed (callers and tests
// read it so) rather than ascending keys.
class TreeMembers {
 public:
  explicit TreeMembers(Value& object, KeyOrder order = KeyOrder::Sorted)
      : object_(&object), order_(order), check_(order) {}

  template <class T>
  void put(std::string_view key, const T& value) {
    add(key, detail::scalar_value(value));
  }
  // A nested object: `members(sub)` puts its members.
  template <class F>
  void object(std::string_view key, F&& members) {
    Value sub = Value::object();
    TreeMembers inner(sub, order_);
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
  KeyOrder order_;
  detail::KeyOrderCheck check_;
};

template <class Rows, class F>
void text_objects(TextCursor& out, const Rows& rows, F&& row_members);

// Appends members to JSON text; `text_object` writes the braces around them.
class TextMembers {
 public:
  explicit TextMembers(TextCursor& out) : out_(&out) {}

  // The members taking a key are inlined into each writer, where the key is
  // a constant: its text is then written from the program's data, with no
  // MemberKey built on the stack and read back per member.
  template <class T>
  [[gnu::always_inline]] void put(const MemberKey& key, const T& value) {
    start(key);
    detail::append_scalar(*out_, value);
  }
  template <class F>
  [[gnu::always_inline]] void object(const MemberKey& key, F&& members) {
    start(key);
    out_->push_back('{');
    TextMembers inner(*out_);
    members(inner);
    out_->push_back('}');
  }
  template <class Rows, class F>
  [[gnu::always_inline]] void objects(const MemberKey& key, const Rows& rows, F&& row_members) {
    start(key);
    text_objects(*out_, rows, row_members);
  }
  template <class Rows>
  [[gnu::always_inline]] void values(const MemberKey& key, const Rows& rows) {
    start(key);
    out_->push_back('[');
    bool first = true;
    for (const auto& v : rows) {
      if (!first) out_->push_back(',');
      first = false;
      detail::append_scalar(*out_, v);
    }
    out_->push_back(']');
  }

 private:
  [[gnu::always_inline]] void start(const MemberKey& key) {
    check_.next(key.text());
    if (key.quoted_size() != 0) {
      // The comma goes in unconditionally and is kept only between members.
      char* at = out_->room(MemberKey::kQuotedBytes + 1);
      *at = ',';
      at += first_ ? 0 : 1;
      out_->advance_to(key.write_quoted(at));
    } else {
      write_key(key);
    }
    first_ = false;
  }
  void write_key(const MemberKey& key);
  TextCursor* out_;
  bool first_ = true;
  detail::KeyOrderCheck check_;
};

// One record as an object tree.
template <class Record, class F>
Value tree_object(const Record& record, F&& members, KeyOrder order = KeyOrder::Sorted) {
  Value object = Value::object();
  TreeMembers out(object, order);
  members(out, record);
  return object;
}

// One record appended as JSON object text.
template <class Record, class F>
void text_object(TextCursor& out, const Record& record, F&& members) {
  out.push_back('{');
  TextMembers inner(out);
  members(inner, record);
  out.push_back('}');
}
template <class Record, class F>
void text_object(std::string& out, const Record& record, F&& members) {
  TextCursor cursor(out);
  text_object(cursor, record, members);
}

// One object per row, in row order.
template <class Rows, class F>
Value tree_objects(const Rows& rows, F&& row_members, KeyOrder order = KeyOrder::Sorted) {
  Value array = Value::array();
  for (const auto& row : rows) array.push_back(tree_object(row, row_members, order));
  return array;
}

template <class Rows, class F>
void text_objects(TextCursor& out, const Rows& rows, F&& row_members) {
  out.push_back('[');
  bool first = true;
  for (const auto& row : rows) {
    if (!first) out.push_back(',');
    first = false;
    text_object(out, row, row_members);
  }
  out.push_back(']');
}
template <class Rows, class F>
void text_objects(std::string& out, const Rows& rows, F&& row_members) {
  TextCursor cursor(out);
  text_objects(cursor, rows, row_members);
}

template <class Rows, class F>
void TreeMembers::objects(std::string_view key, const Rows& rows, F&& row_members) {
  add(key, tree_objects(rows, row_members, order_));
}

}  // namespace quorvane::json
