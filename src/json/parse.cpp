#include "json/parse.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane::json {
namespace {

// nlohmann's messages read "[json.exception.parse_error.101] parse error at
// line 1, column 5: <what went wrong>; last read: '<token>'". The bracketed
// tag means nothing to a user, and the last-read token can be arbitrarily long
// and hold raw (even invalid UTF-8) bytes, so both are cut off.
std::string clean_parse_message(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    const auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  const auto last_read = what.find("; last read: ");
  if (last_read != std::string_view::npos) what = what.substr(0, last_read);
  constexpr std::string_view kPrefix = "parse error ";
  if (what.substr(0, kPrefix.size()) == kPrefix) what.remove_prefix(kPrefix.size());
  std::string out = "invalid JSON ";
  for (const char c : what) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u >= 0x7f) ? '?' : c;  // keep the message plain one-line ASCII
  }
  return out;
}

// Strings at least this long without escapes or control characters are taken
// from the text as they stand rather than lexed: the lexer keeps every byte
// of a string twice over while it reads one (its value and its raw text), so
// a file's Base64 of 22 MB took three times that to parse, and a string of
// hundreds of megabytes seconds. The parser reads the text with their
// contents left out, and the Builder puts them back.
constexpr std::size_t kLongStringBytes = std::size_t{64} << 10;

// The contents of one such string: [begin, end) between its quotes.
struct LongString {
  std::size_t begin;
  std::size_t end;
};

// Whether `text` is well-formed UTF-8 (Unicode's table of well-formed byte
// sequences, which the parser checks strings against).
bool well_formed_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  const auto in = [](unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; };
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    const std::ptrdiff_t left = end - p;
    if (in(c, 0xC2, 0xDF)) {
      if (left < 2 || !in(p[1], 0x80, 0xBF)) return false;
      p += 2;
    } else if (in(c, 0xE0, 0xEF)) {
      const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
      const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
      if (left < 3 || !in(p[1], lo, hi) || !in(p[2], 0x80, 0xBF)) return false;
      p += 3;
    } else if (in(c, 0xF0, 0xF4)) {
      const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
      const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
      if (left < 4 || !in(p[1], lo, hi) || !in(p[2], 0x80, 0xBF) || !in(p[3], 0x80, 0xBF)) return false;
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

// The long strings of `text` that read as they stand: no escape, no control
// character, well-formed UTF-8. Strings are found as the lexer finds them: a
// quote outside a string opens one, a backslash takes the byte after it.
std::vector<LongString> long_plain_strings(std::string_view text) {
  std::vector<LongString> out;
  if (text.size() < kLongStringBytes) return out;
  for (std::size_t i = text.find('"'); i != std::string_view::npos; i = text.find('"', i + 1)) {
    std::size_t j = i + 1;
    bool plain = true;
    while (j < text.size() && text[j] != '"') {
      const auto c = static_cast<unsigned char>(text[j]);
      if (c == '\\') {
        plain = false;
        ++j;
      } else if (c < 0x20) {
        plain = false;
      }
      ++j;
    }
    if (j >= text.size()) break;
    if (plain && j - i - 1 >= kLongStringBytes && well_formed_utf8(text.substr(i + 1, j - i - 1))) {
      out.push_back({i + 1, j});
    }
    i = j;
  }
  return out;
}

// The text as the parser reads it: every long string's contents stepped over.
// `passed` counts the strings stepped over so far, for the Builder.
struct LongStrings {
  std::string_view text;
  std::vector<LongString> strings;
  std::size_t passed = 0;
};

class SkippingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  SkippingIterator(LongStrings* skip, std::size_t at) : skip_(skip), at_(at) {}
  reference operator*() const { return skip_->text[at_]; }
  SkippingIterator& operator++() {
    ++at_;
    if (skip_->passed < skip_->strings.size() && at_ == skip_->strings[skip_->passed].begin) {
      at_ = skip_->strings[skip_->passed].end;
      ++skip_->passed;
    }
    return *this;
  }
  SkippingIterator operator++(int) {
    SkippingIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const SkippingIterator& a, const SkippingIterator& b) { return a.at_ == b.at_; }

 private:
  LongStrings* skip_;
  std::size_t at_;
};

// Builds a Value from nlohmann's SAX events. The containers being filled are
// held on an explicit stack of pointers, so no recursion depends on the input;
// the depth limit bounds the stack (and every later recursive walk of the
// finished Value).
class Builder {
 public:
  using number_integer_t = int64_t;
  using number_unsigned_t = uint64_t;
  using number_float_t = double;
  using string_t = std::string;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return put(Value()); }
  bool boolean(bool b) { return put(Value(b)); }
  bool number_integer(int64_t i) { return put(Value(i)); }
  bool number_unsigned(uint64_t u) { return put(Value(u)); }
  bool number_float(double d, const std::string& /*text*/) { return put(Value(d)); }
  bool string(std::string& s) { return put(Value(take_string(s))); }
  bool binary(binary_t& /*unused*/) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t /*size*/) { return open(Value::object()); }
  bool key(std::string& k) {
    pending_key_ = take_string(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*size*/) { return open(Value::array()); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) {
    // A literal such as 1e999 does not fit a double (JSON has no infinities);
    // nlohmann's text for it would echo the whole, possibly huge, literal.
    if (ex.id == 406) return fail("invalid JSON: number out of range");
    return fail(clean_parse_message(ex.what()));
  }

  // Reads the text with `skip`'s long strings stepped over.
  explicit Builder(LongStrings* skip = nullptr) : skip_(skip) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  Value take() { return std::move(root_); }

 private:
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // Places a finished value into the innermost open container (or as the
  // root) and returns where it now lives.
  Value* place(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& parent = *stack_.back();
    if (parent.is_array()) return &parent.push_back(std::move(v));
    return &parent.push(std::move(pending_key_), std::move(v));
  }

  // A string the parser read, or, where it stepped over a long one since the
  // last (an empty string is all it read of it), that one from the text.
  std::string take_string(std::string& lexed) {
    if (skip_ == nullptr || taken_ == skip_->passed) return std::move(lexed);
    const LongString& at = skip_->strings[taken_++];
    return std::string(skip_->text.substr(at.begin, at.end - at.begin));
  }

  bool put(Value v) {
    place(std::move(v));
    return true;
  }

  bool open(Value container) {
    if (stack_.size() >= kMaxDepth) return fail("JSON nested too deeply (more than 128 levels)");
    // Pointers into parents stay valid: a parent only grows by appending to
    // its last child's container after that child is closed.
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  LongStrings* skip_;
  std::size_t taken_ = 0;
  Value root_;
  std::vector<Value*> stack_;
  std::string pending_key_;
  std::string error_;
};

static_assert(kMaxDepth == 128, "the depth message names the limit");

}  // namespace

namespace {

// The text parsed into `builder`: false when it failed (the builder's error,
// if any, says why).
template <class Iterator>
bool parse_into(Builder& builder, Iterator first, Iterator last, std::string& error) {
  try {
    return nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                     /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    // Only allocation failure can get here; report it rather than crash.
    error = std::string("invalid JSON: ") + e.what();
    return false;
  }
}

}  // namespace

Result<Value> parse(std::string_view text) {
  LongStrings skip{text, long_plain_strings(text)};
  std::optional<Builder> builder;
  std::string thrown;
  bool ok = false;
  if (!skip.strings.empty()) {
    builder.emplace(&skip);
    ok = parse_into(*builder, SkippingIterator(&skip, 0), SkippingIterator(&skip, text.size()), thrown) &&
         !builder->failed();
  }
  // A text that fails with its long strings stepped over is parsed again
  // whole, so that its error names the place as the text has it.
  if (!ok && thrown.empty()) {
    builder.emplace();
    ok = parse_into(*builder, text.begin(), text.end(), thrown);
  }
  if (!thrown.empty()) return make_error(std::move(thrown));
  if (!ok || builder->failed()) {
    return make_error(builder->failed() ? builder->error() : std::string("invalid JSON"));
  }
  // The parser takes a NUL byte for the end of its input, so a text that
  // goes on past one after a complete value ("{}\0{{{") would read as that
  // value alone. A NUL anywhere else fails above, so one here lies after
  // the value, where only blanks may.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    const std::string_view before = text.substr(0, nul);
    const std::size_t line_start = before.rfind('\n');
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t column = line_start == std::string_view::npos ? nul + 1 : nul - line_start;
    return make_error("invalid JSON at line " + std::to_string(line) + ", column " + std::to_string(column) +
                      ": syntax error while parsing value - unexpected NUL byte; expected end of input");
  }
  return builder->take();
}

}  // namespace quorvane::json
