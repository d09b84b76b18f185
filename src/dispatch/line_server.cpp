#include "dispatch/line_server.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/hex.hpp"
#include "json/errors.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"

namespace quorvane::dispatch {
namespace {

// The answer line of one request: its head, up to the result or error, and
// that as the command wrote it. `id_text` is the request's id as JSON.
struct AnswerText {
  std::string head;
  std::string body;

  void send(const AnswerLine& answer) const {
    const std::string_view pieces[] = {head, body, "}"};
    answer(pieces);
  }
};

AnswerText answer_line(std::string_view id_text, bool ok, std::string json_text) {
  std::string head = "{\"id\":";
  head.append(id_text).append(ok ? ",\"ok\":true,\"result\":" : ",\"ok\":false,\"error\":");
  return {std::move(head), std::move(json_text)};
}

AnswerText answer_line(std::string_view id_text, Answer answer) {
  const bool ok = answer.ok();
  return answer_line(id_text, ok, std::move(answer).json());
}

AnswerText error_line(std::string_view id_text, const std::string& message) {
  return answer_line(id_text, false, json::write(json::Value(message)));
}

// Bytes asked of the source at a time.
constexpr std::size_t kReadBytes = std::size_t{64} << 10;

// Room for a line's envelope however its bounds are scaled.
constexpr std::size_t kLeastEnvelopeBytes = 256;

// The most of an id's or a command's text kept to read it: no id the parser
// takes as an integer, and no escaped command name, is longer.
constexpr std::size_t kMostIdBytes = 32;
constexpr std::size_t kMostCommandBytes = 256;
// The most of a key kept: "command" with every letter escaped is 42 bytes.
constexpr std::size_t kMostKeyBytes = 48;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether a key, the text between its quotes, reads as `name` (letters
// only) once its escapes are read, as the parser reads it: "\u0069d" is "id".
// Of the escapes only \uXXXX can stand for a letter.
bool key_reads_as(std::string_view raw, std::string_view name) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < raw.size(); ++at) {
    if (at == name.size()) return false;
    char c = raw[i++];
    if (c == '\\') {
      if (raw.size() - i < 5 || raw[i] != 'u') return false;
      int code = 0;
      for (const char digit : raw.substr(i + 1, 4)) {
        const int value = hex_digit_value(digit);
        if (value < 0) return false;
        code = code * 16 + value;
      }
      i += 5;
      if (code >= 0x80) return false;
      c = static_cast<char>(code);
    }
    if (c != name[at]) return false;
  }
  return at == name.size();
}

// An id the parser reads as an integer: JSON's integer form (no fraction, no
// exponent), within the signed or the unsigned 64-bit range.
bool integer_id(std::string_view text) {
  const bool negative = text.starts_with('-');
  const std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  if (digits.size() > 1 && digits[0] == '0') return false;
  const char* end = text.data() + text.size();
  if (negative) {
    int64_t value = 0;
    return std::from_chars(text.data(), end, value).ec == std::errc{};
  }
  uint64_t value = 0;
  return std::from_chars(text.data(), end, value).ec == std::errc{};
}

// What a request line says about itself, read from its bytes as they come,
// without keeping them: the id, the command and how long its arguments are.
// The top-level object's members are followed as the parser reads them: a
// leading byte-order mark is skipped, keys are read with their escapes, the
// command's name with its escapes, and of a member given twice the last one
// counts. What is not plainly such an object leaves the line to the parser.
class EnvelopeReader {
 public:
  enum class Id : uint8_t { Absent, Integer, Other };

  void feed(std::string_view piece) {
    for (std::size_t i = 0; i < piece.size();) i = step(piece, i);
  }
  // The line has ended: a value still open ends here (a number), or never.
  void finish() {
    if (at_ == At::Scalar) end_value();
  }

  uint64_t bytes() const { return bytes_; }
  Id id() const { return id_; }
  const std::string& id_text() const { return id_text_; }
  // The command's name, when it was a string of a readable length.
  const std::optional<std::string>& command() const { return command_; }
  // The length of the arguments' text: so far while they run on, in all
  // once they ended; none before they begin.
  std::optional<uint64_t> args_bytes() const {
    if (!args_begin_) return std::nullopt;
    return (args_ended_ ? args_end_ : bytes_) - *args_begin_;
  }

 private:
  enum class At : uint8_t {
    Start, Bom2, Bom3, BeforeKey, Key, KeyEscape, AfterKey, BeforeValue,
    String, StringEscape, Nested, NestedString, NestedEscape, Scalar, AfterValue, Done, Stopped,
  };
  enum class Member : uint8_t { Other, Id, Command, Args };

  // Reads from piece[i] on; returns where it stopped.
  std::size_t step(std::string_view piece, std::size_t i) {
    const char c = piece[i];
    switch (at_) {
      case At::Start:
        if (c == '\xEF' && bytes_ == 0) return take(i, At::Bom2);
        if (is_blank(c)) return take(i, At::Start);
        return take(i, c == '{' ? At::BeforeKey : At::Stopped);
      case At::Bom2: return take(i, c == '\xBB' ? At::Bom3 : At::Stopped);
      case At::Bom3: return take(i, c == '\xBF' ? At::Start : At::Stopped);
      case At::BeforeKey:
        if (is_blank(c) || (c == ',' && members_ > 0)) return take(i, At::BeforeKey);
        if (c == '}') return take(i, At::Done);
        if (c != '"') return take(i, At::Stopped);
        key_.clear();
        return take(i, At::Key);
      case At::Key:
        if (c == '"') return take(i, At::AfterKey);
        if (key_.size() < kMostKeyBytes) key_ += c;
        return take(i, c == '\\' ? At::KeyEscape : At::Key);
      case At::KeyEscape:
        if (key_.size() < kMostKeyBytes) key_ += c;
        return take(i, At::Key);
      case At::AfterKey:
        if (is_blank(c)) return take(i, At::AfterKey);
        return take(i, c == ':' ? At::BeforeValue : At::Stopped);
      case At::BeforeValue:
        if (is_blank(c)) return take(i, At::BeforeValue);
        begin_value();
        if (c == '"') return keep_and_take(i, c, At::String);
        if (c == '{' || c == '[') {
          depth_ = 1;
          return keep_and_take(i, c, At::Nested);
        }
        if (c == '}' || c == ']' || c == ',') return take(i, At::Stopped);
        return keep_and_take(i, c, At::Scalar);
      case At::String: {
        // Most of a long string is neither quote nor backslash.
        std::size_t j = i;
        while (j < piece.size() && piece[j] != '"' && piece[j] != '\\') ++j;
        keep(piece.substr(i, j - i));
        bytes_ += j - i;
        if (j == piece.size()) return j;
        if (piece[j] == '\\') return keep_and_take(j, '\\', At::StringEscape);
        keep_and_take(j, '"', At::AfterValue);
        end_value();
        return j + 1;
      }
      case At::StringEscape: return keep_and_take(i, c, At::String);
      case At::Nested:
        if (c == '"') return take(i, At::NestedString);
        if (c == '{' || c == '[') ++depth_;
        if ((c == '}' || c == ']') && --depth_ == 0) {
          take(i, At::AfterValue);
          end_value();
          return i + 1;
        }
        return take(i, At::Nested);
      case At::NestedString: {
        std::size_t j = i;
        while (j < piece.size() && piece[j] != '"' && piece[j] != '\\') ++j;
        bytes_ += j - i;
        if (j == piece.size()) return j;
        return take(j, piece[j] == '\\' ? At::NestedEscape : At::Nested);
      }
      case At::NestedEscape: return take(i, At::NestedString);
      case At::Scalar:
        if (is_blank(c) || c == ',' || c == '}' || c == ']') {
          at_ = At::AfterValue;
          end_value();
          return i;  // read again after the value
        }
        return keep_and_take(i, c, At::Scalar);
      case At::AfterValue:
        if (is_blank(c)) return take(i, At::AfterValue);
        if (c == ',') return take(i, At::BeforeKey);
        return take(i, c == '}' ? At::Done : At::Stopped);
      case At::Done:
      case At::Stopped:
        // What follows the object is the parser's to judge; only its length
        // counts here.
        bytes_ += piece.size() - i;
        return piece.size();
    }
    return piece.size();
  }

  std::size_t take(std::size_t i, At next) {
    at_ = next;
    ++bytes_;
    return i + 1;
  }
  // take() for a byte of the value being read, which an id or a command
  // keeps (up to one byte past what it may hold, to tell that it is longer).
  std::size_t keep_and_take(std::size_t i, char c, At next) {
    keep(std::string_view(&c, 1));
    return take(i, next);
  }
  void keep(std::string_view text) {
    if ((member_ == Member::Id || member_ == Member::Command) && value_.size() <= most_) {
      value_.append(text.substr(0, most_ + 1 - value_.size()));
    }
  }

  void begin_value() {
    ++members_;
    member_ = key_reads_as(key_, "id")        ? Member::Id
              : key_reads_as(key_, "command") ? Member::Command
              : key_reads_as(key_, "args")    ? Member::Args
                                              : Member::Other;
    most_ = member_ == Member::Id ? kMostIdBytes : kMostCommandBytes;
    value_.clear();
    if (member_ == Member::Args) {
      args_begin_ = bytes_;
      args_ended_ = false;
    }
  }

  void end_value() {
    switch (member_) {
      case Member::Id:
        id_ = value_.size() <= most_ && integer_id(value_) ? Id::Integer : Id::Other;
        id_text_ = id_ == Id::Integer ? value_ : std::string();
        break;
      case Member::Command: {
        command_.reset();
        if (value_.size() > most_ || !value_.starts_with('"')) break;
        auto name = json::parse(value_);
        if (name.ok() && name->is_string()) command_ = name->as_string();
        break;
      }
      case Member::Args:
        args_ended_ = true;
        args_end_ = bytes_;
        break;
      case Member::Other: break;
    }
    member_ = Member::Other;
  }

  At at_ = At::Start;
  uint64_t bytes_ = 0;
  uint64_t members_ = 0;
  std::size_t depth_ = 0;
  std::string key_;
  Member member_ = Member::Other;
  std::size_t most_ = 0;
  std::string value_;
  Id id_ = Id::Absent;
  std::string id_text_;
  std::optional<std::string> command_;
  std::optional<uint64_t> args_begin_;
  bool args_ended_ = false;
  uint64_t args_end_ = 0;
};

// The command a line names, when it names one of the set.
const CommandSpec* named_command(const EnvelopeReader& reader) {
  return reader.command() ? find_command(*reader.command()) : nullptr;
}

// The longest a line may be as far as it has been read: its command's bound
// and room for the rest, or the largest command's while no command is known.
std::size_t line_bound(const Dispatcher& dispatcher, const EnvelopeReader& reader) {
  const CommandSpec* spec = named_command(reader);
  const std::size_t args = spec != nullptr ? dispatcher.request_bound(*spec) : dispatcher.largest_request_bound();
  return args + std::max(dispatcher.scaled_bound(kMaxEnvelopeBytes), kLeastEnvelopeBytes);
}

// Whether what has been read of a line is past its bound: the line as a
// whole, or its arguments past their command's.
bool past_bound(const Dispatcher& dispatcher, const EnvelopeReader& reader) {
  if (const CommandSpec* spec = named_command(reader); spec != nullptr) {
    if (const auto args = reader.args_bytes(); args && *args > dispatcher.request_bound(*spec)) return true;
  }
  return reader.bytes() > line_bound(dispatcher, reader);
}

// The answer to a line past its bound, which was not kept: the command's own
// refusal under the request's id, or, without both, the line's.
AnswerText answer_oversize(const Dispatcher& dispatcher, const EnvelopeReader& reader) {
  const bool has_id = reader.id() == EnvelopeReader::Id::Integer;
  if (const CommandSpec* spec = named_command(reader); spec != nullptr && has_id) {
    return answer_line(reader.id_text(), dispatcher.size_refusal(*spec));
  }
  return error_line(has_id ? reader.id_text() : "null",
                    "invalid request: longer than " + size_text(line_bound(dispatcher, reader)));
}

// The answer to a line kept whole, which `reader` has read. The line's text
// goes once it is parsed, and the arguments move on to the command.
AnswerText answer_whole_line(const Dispatcher& dispatcher, runtime::Runtime& runtime, std::string line,
                             const EnvelopeReader& reader) {
  auto request = json::parse(line);
  std::string().swap(line);
  if (!request) return error_line("null", "invalid request: " + request.error());
  json::Value& r = *request;
  // The id goes back as the request wrote it ("-0" stays "-0"); the parser
  // took the same text for an integer.
  if (!r.is_object() || reader.id() != EnvelopeReader::Id::Integer) {
    return error_line("null", "invalid request: no integer id");
  }
  const std::string& id_text = reader.id_text();
  const json::Value* command = r.find("command");
  if (command == nullptr || !command->is_string()) return error_line(id_text, "invalid request: no command");
  const std::string name = command->as_string();
  Payload payload = json::Value::object();
  json::Object& members = r.as_object();
  // Of a key given twice the last one counts.
  const auto args = std::find_if(members.rbegin(), members.rend(), [](const json::Member& m) { return m.key == "args"; });
  if (args != members.rend()) payload = std::move(args->value);
  auto answer = call_and_wait(dispatcher, runtime, name, std::move(payload));
  if (!answer) return error_line(id_text, command_not_found(name));
  return answer_line(id_text, std::move(*answer));
}

}  // namespace

std::string command_not_found(std::string_view name) { return "Command " + json::excerpt(name) + " not found"; }

std::optional<Answer> call_and_wait(const Dispatcher& dispatcher, runtime::Runtime& runtime, std::string command,
                                    Payload payload) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answered = promise->get_future();
  Invocation invocation;
  invocation.command = std::move(command);
  invocation.payload = std::move(payload);
  invocation.responder = Responder([promise](Answer a) { promise->set_value(std::move(a)); });
  if (!dispatcher.dispatch_command(std::move(invocation))) return std::nullopt;
  if (runtime.on_calling_thread()) {
    runtime.run_until([&] { return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  }
  return answered.get();
}

std::string joined(std::span<const std::string_view> pieces) {
  std::string line;
  for (const std::string_view piece : pieces) line.append(piece);
  return line;
}

std::string serve_line(const Dispatcher& dispatcher, runtime::Runtime& runtime, std::string_view line) {
  EnvelopeReader reader;
  reader.feed(line);
  reader.finish();
  // Parsing costs many times the line's length: a line past its bound is
  // refused from what its envelope says.
  const AnswerText answer = past_bound(dispatcher, reader)
                                ? answer_oversize(dispatcher, reader)
                                : answer_whole_line(dispatcher, runtime, std::string(line), reader);
  return answer.head + answer.body + "}";
}

void serve_lines(const Dispatcher& dispatcher, runtime::Runtime& runtime, const ReadSome& read_some,
                 const AnswerLine& answer) {
  std::vector<char> buffer(kReadBytes);
  std::size_t start = 0;
  std::size_t end = 0;
  // The line so far, while it is within its bound; past it the rest is only
  // read through for its envelope and its end, and nothing of it is kept.
  std::string line;
  EnvelopeReader reader;
  bool dropped = false;
  bool in_line = false;
  const auto finish_line = [&] {
    reader.finish();
    if (!dropped && past_bound(dispatcher, reader)) dropped = true;
    if (dropped) {
      answer_oversize(dispatcher, reader).send(answer);
    } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
      answer_whole_line(dispatcher, runtime, std::move(line), reader).send(answer);
    }
    // A long line's room goes back; a short one's is kept for the next.
    if (line.capacity() > kReadBytes) {
      std::string().swap(line);
    } else {
      line.clear();
    }
    reader = EnvelopeReader();
    dropped = false;
    in_line = false;
  };
  for (;;) {
    if (start == end) {
      start = 0;
      end = read_some(buffer.data(), buffer.size());
      if (end == 0) break;
    }
    const char* from = buffer.data() + start;
    const auto* line_break = static_cast<const char*>(std::memchr(from, '\n', end - start));
    const std::size_t length = line_break != nullptr ? static_cast<std::size_t>(line_break - from) : end - start;
    const std::string_view piece(from, length);
    in_line = true;
    reader.feed(piece);
    if (!dropped) {
      if (past_bound(dispatcher, reader)) {
        dropped = true;
        std::string().swap(line);
      } else {
        line.append(piece);
      }
    }
    start += length;
    if (line_break == nullptr) continue;
    ++start;
    finish_line();
  }
  if (in_line) finish_line();  // a last line without a line break
}

}  // namespace quorvane::dispatch
