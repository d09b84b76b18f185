#include "dispatch/line_server.hpp"

#include <chrono>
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

// The answer line of one request. `id_text` is the request's id as JSON.
std::string answer_line(std::string_view id_text, bool ok, std::string_view json_text) {
  std::string line;
  line.reserve(json_text.size() + id_text.size() + 32);
  line.append("{\"id\":").append(id_text);
  line.append(ok ? ",\"ok\":true,\"result\":" : ",\"ok\":false,\"error\":");
  line.append(json_text).append("}");
  return line;
}

std::string error_line(std::string_view id_text, const std::string& message) {
  return answer_line(id_text, false, json::write(json::Value(message)));
}

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

// Bytes asked of the source at a time.
constexpr std::size_t kReadBytes = std::size_t{64} << 10;

constexpr std::size_t kNone = std::string_view::npos;

// What a request line says about itself before its arguments are parsed: the
// id, the command and where the arguments' text lies, found by looking
// through the line's top-level object without building anything. Each is
// left unknown where the text is not plainly that (an escaped name, an id
// that is not a small integer); the line is then parsed as usual. Keys are
// read with their escapes, and of a key given twice the last one counts, as
// when the line is parsed.
struct Envelope {
  std::string_view id;       // the id's JSON text, when an integer
  std::string_view command;  // the command's name, when found
  std::size_t args_begin = kNone;
  std::size_t args_end = kNone;  // kNone while the arguments run on past the text
};

std::size_t skip_blanks(std::string_view t, std::size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n')) ++i;
  return i;
}

// Past the closing quote of the string opening at `i`, or kNone.
std::size_t string_end(std::string_view t, std::size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i + 1;
    }
  }
  return kNone;
}

// Past the value starting at `i` (not checked to be valid JSON), or kNone
// when the text ends first.
std::size_t value_end(std::string_view t, std::size_t i) {
  if (t[i] == '"') return string_end(t, i);
  if (t[i] == '{' || t[i] == '[') {
    std::size_t depth = 0;
    while (i < t.size()) {
      const char c = t[i];
      if (c == '"') {
        i = string_end(t, i);
        if (i == kNone) return kNone;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return kNone;
  }
  while (i < t.size() && std::strchr(",}] \t\r\n", t[i]) == nullptr) ++i;
  return i < t.size() ? i : kNone;
}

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

// An id the parser reads as an integer and writes back unchanged.
bool plain_integer(std::string_view text) {
  const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || digits.size() > 18 || (digits[0] == '0' && (digits.size() > 1 || text.size() > 1))) {
    return false;
  }
  return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

Envelope read_envelope(std::string_view t) {
  Envelope e;
  std::size_t i = skip_blanks(t, 0);
  if (i >= t.size() || t[i] != '{') return e;
  ++i;
  for (;;) {
    i = skip_blanks(t, i);
    if (i < t.size() && t[i] == ',') i = skip_blanks(t, i + 1);
    if (i >= t.size() || t[i] != '"') return e;
    const std::size_t key_end = string_end(t, i);
    if (key_end == kNone) return e;
    const std::string_view key = t.substr(i + 1, key_end - i - 2);
    i = skip_blanks(t, key_end);
    if (i >= t.size() || t[i] != ':') return e;
    i = skip_blanks(t, i + 1);
    if (i >= t.size()) return e;
    const std::size_t end = value_end(t, i);
    if (key_reads_as(key, "args")) {
      e.args_begin = i;
      e.args_end = end;
    } else if (key_reads_as(key, "id")) {
      e.id = end != kNone && plain_integer(t.substr(i, end - i)) ? t.substr(i, end - i) : std::string_view();
    } else if (key_reads_as(key, "command")) {
      const bool plain = end != kNone && t[i] == '"' && t.substr(i, end - i).find('\\') == std::string_view::npos;
      e.command = plain ? t.substr(i + 1, end - i - 2) : std::string_view();
    }
    if (end == kNone) return e;
    i = end;
  }
}

// The answer line refusing a request whose arguments' text is `args_bytes`
// long, when its command has a bound that this passes; none otherwise.
std::optional<std::string> oversize_refusal(const Dispatcher& dispatcher, const Envelope& e,
                                            std::size_t args_bytes) {
  if (e.id.empty()) return std::nullopt;
  const CommandSpec* spec = find_command(e.command);
  if (spec == nullptr) return std::nullopt;
  auto refused = dispatcher.refuse_oversize(*spec, args_bytes);
  if (!refused) return std::nullopt;
  return answer_line(e.id, refused->ok(), refused->json());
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

std::string serve_line(const Dispatcher& dispatcher, runtime::Runtime& runtime, std::string_view line) {
  // A planning request past its bound is refused before the line is parsed:
  // parsing costs many times the line's length.
  if (line.size() > kMaxPlanRequestBytes) {
    const Envelope e = read_envelope(line);
    if (e.args_begin != kNone && e.args_end != kNone) {
      if (auto refused = oversize_refusal(dispatcher, e, e.args_end - e.args_begin)) return std::move(*refused);
    }
  }
  auto request = json::parse(line);
  if (!request) return error_line("null", "invalid request: " + request.error());
  const json::Value& r = *request;
  const json::Value* id = r.is_object() ? r.find("id") : nullptr;
  if (id == nullptr || !id->is_integer()) return error_line("null", "invalid request: no integer id");
  const std::string id_text = json::write(*id);
  const json::Value* command = r.find("command");
  const json::Value* args = r.find("args");
  if (command == nullptr || !command->is_string()) return error_line(id_text, "invalid request: no command");
  const std::string& name = command->as_string();
  Payload payload = args != nullptr ? *args : json::Value::object();
  const auto answer = call_and_wait(dispatcher, runtime, name, std::move(payload));
  if (!answer) return error_line(id_text, command_not_found(name));
  return answer_line(id_text, answer->ok(), answer->json());
}

void serve_lines(const Dispatcher& dispatcher, runtime::Runtime& runtime, const ReadSome& read_some,
                 const AnswerLine& answer, std::size_t max_line_bytes) {
  std::vector<char> buffer(kReadBytes);
  std::size_t start = 0;
  std::size_t end = 0;
  std::string line;
  bool too_long = false;
  bool in_line = false;
  // A planning request is told by its line once the line has grown past the
  // planning bound: its id, command and the start of its arguments come
  // first, as the engine pool writes them. Once the arguments alone pass the
  // command's bound the line is refused, and the rest of it only looked
  // through, never kept.
  bool envelope_read = false;
  std::string refusal;  // the refusal's answer line, written while the id was held
  std::size_t args_begin = 0;
  std::size_t args_limit = 0;
  bool refusing = false;
  const auto finish_line = [&] {
    if (refusing) {
      answer(refusal);
    } else if (too_long || line.size() > max_line_bytes) {
      answer(error_line("null", "invalid request: longer than " + size_text(max_line_bytes)));
    } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
      answer(serve_line(dispatcher, runtime, line));
    }
    line.clear();
    too_long = false;
    in_line = false;
    envelope_read = false;
    refusal.clear();
    refusing = false;
  };
  const auto read_envelope_once = [&] {
    if (envelope_read || line.size() <= kMaxPlanRequestBytes) return;
    envelope_read = true;
    const Envelope e = read_envelope(line);
    if (e.args_begin == kNone || e.args_end != kNone) return;
    const CommandSpec* spec = find_command(e.command);
    if (spec == nullptr || spec->max_request_bytes == 0) return;
    if (auto refused = oversize_refusal(dispatcher, e, spec->max_request_bytes + 1)) {
      refusal = std::move(*refused);
      args_begin = e.args_begin;
      args_limit = spec->max_request_bytes;
    }
  };
  // Once more of the line has come than the arguments' bound, the arguments
  // either ended within it (blanks or other members may follow them: the line
  // is then served as any other) or they are past it.
  const auto past_planning_bound = [&] {
    if (refusing || refusal.empty() || line.size() - args_begin <= args_limit) return;
    const std::size_t end = value_end(std::string_view(line).substr(0, args_begin + args_limit + 1), args_begin);
    if (end != kNone && end - args_begin <= args_limit) {
      refusal.clear();
      return;
    }
    refusing = true;
    too_long = false;
    std::string().swap(line);
  };
  for (;;) {
    if (start == end) {
      start = 0;
      end = read_some(buffer.data(), buffer.size());
      if (end == 0) break;
    }
    const char* from = buffer.data() + start;
    const auto* line_break = static_cast<const char*>(std::memchr(from, '\n', end - start));
    const std::size_t piece = line_break != nullptr ? static_cast<std::size_t>(line_break - from) : end - start;
    in_line = true;
    // Past the limit the rest of the line is only looked through for its
    // end, never kept. While a refusal waits for the arguments' end the line
    // is held whatever the limit, no further than their bound and one read.
    if (!refusing && !too_long && refusal.empty() && piece > max_line_bytes - line.size()) {
      too_long = true;
      std::string().swap(line);
    }
    if (!refusing && !too_long) {
      line.append(from, piece);
      read_envelope_once();
      past_planning_bound();
      if (!refusing && refusal.empty() && line.size() > max_line_bytes) {
        too_long = true;
        std::string().swap(line);
      }
    }
    start += piece;
    if (line_break == nullptr) continue;
    ++start;
    finish_line();
  }
  if (in_line) finish_line();  // a last line without a line break
}

}  // namespace quorvane::dispatch
