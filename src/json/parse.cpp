#include "json/parse.hpp"

#include <algorithm>
#include <string>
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
  bool string(std::string& s) { return put(Value(std::move(s))); }
  bool binary(binary_t& /*unused*/) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t /*size*/) { return open(Value::object()); }
  bool key(std::string& k) {
    pending_key_ = std::move(k);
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

  Value root_;
  std::vector<Value*> stack_;
  std::string pending_key_;
  std::string error_;
};

static_assert(kMaxDepth == 128, "the depth message names the limit");

}  // namespace

Result<Value> parse(std::string_view text) {
  Builder builder;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    // Only allocation failure can get here; report it rather than crash.
    return make_error(std::string("invalid JSON: ") + e.what());
  }
  if (!ok || builder.failed()) {
    return make_error(builder.failed() ? builder.error() : std::string("invalid JSON"));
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
  return builder.take();
}

}  // namespace quorvane::json
