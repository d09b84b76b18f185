#include "dispatch/line_server.hpp"

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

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
  const auto finish_line = [&] {
    if (too_long) {
      answer(error_line("null", "invalid request: longer than " + size_text(max_line_bytes)));
    } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
      answer(serve_line(dispatcher, runtime, line));
    }
    line.clear();
    too_long = false;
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
    const std::size_t piece = line_break != nullptr ? static_cast<std::size_t>(line_break - from) : end - start;
    in_line = true;
    // Past the limit the rest of the line is only looked through for its
    // end, never kept.
    if (!too_long && piece > max_line_bytes - line.size()) {
      too_long = true;
      std::string().swap(line);
    }
    if (!too_long) line.append(from, piece);
    start += piece;
    if (line_break == nullptr) continue;
    ++start;
    finish_line();
  }
  if (in_line) finish_line();  // a last line without a line break
}

}  // namespace quorvane::dispatch
