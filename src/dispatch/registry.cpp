/*
 * Keeps command bodies and size refusals in two arrays indexed by a command's row in the command
 * set. Registry::add sends each registration through check, which throws before anything is
 * stored, and hands the row it returns to install. Lookups read the same arrays without a lock, so
 * registration must be over before other threads look commands up.
 */
#include "dispatch/registry.hpp"

#include <stdexcept>

#include <fmt/format.h>

namespace quorvane::dispatch {
namespace {

std::string_view type_name(ArgType type) {
  switch (type) {
    case ArgType::Text: return "text";
    case ArgType::Number: return "number";
    case ArgType::Unsigned: return "unsigned integer";
    case ArgType::Boolean: return "boolean";
    case ArgType::ByteList: return "byte list";
    case ArgType::TextList: return "text list";
    case ArgType::Record: return "record";
  }
  return "argument";
}

// The index is the distance from the table's start, so `spec` must refer into command_set()
// itself; a copy would give a meaningless index.
std::size_t position(const CommandSpec& spec) { return static_cast<std::size_t>(&spec - command_set().data()); }

[[noreturn]] void refuse(std::string_view name, const std::string& why) {
  throw std::logic_error(fmt::format("cannot register command {}: {}", name, why));
}

}  // namespace

const CommandSpec& Registry::check(std::string_view name, const std::vector<detail::ExtractorInfo>& extractors,
                                   bool coroutine) const {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) refuse(name, "not in the command set");
  if (bodies_[position(*spec)]) refuse(name, "a body is already registered");
  if (coroutine && spec->kind == CommandKind::Sync) {
    refuse(name, "a synchronous command answers before the dispatcher returns and cannot wait");
  }
  // Counts the rows matched so far: for rows `a`, `b` and extractors `a`, web view, `b` it goes 1,
  // 1, 2.
  std::size_t next = 0;
  for (const detail::ExtractorInfo& ex : extractors) {
    if (!ex.reads_key) continue;
    if (next == spec->args.size()) refuse(name, fmt::format("reads `{}`, which the command does not take", ex.key));
    const ArgSpec& expected = spec->args[next++];
    if (ex.key != expected.key) {
      refuse(name, fmt::format("reads `{}` where the command's next argument is `{}`", ex.key, expected.key));
    }
    if (ex.optional != expected.optional) {
      refuse(name, fmt::format("`{}` is {} in the command set", ex.key, expected.optional ? "optional" : "required"));
    }
    // A Record row accepts a reader of any value type; for the other types an extractor without a
    // scalar kind is refused too.
    if (expected.type != ArgType::Record && ex.scalar != expected.type) {
      refuse(name, fmt::format("`{}` must be read as a {}", ex.key, type_name(expected.type)));
    }
  }
  if (next != spec->args.size()) refuse(name, fmt::format("does not read `{}`", spec->args[next].key));
  return *spec;
}

// Replaces whatever the slot holds; a second body is refused only in check, which must run first.
void Registry::install(const CommandSpec& spec, CommandBody body) {
  bodies_[position(spec)] = std::make_shared<const CommandBody>(std::move(body));
}

std::shared_ptr<const CommandBody> Registry::body(const CommandSpec& spec) const { return bodies_[position(spec)]; }

// Works before or after the body is registered; a second call for one name replaces the first
// answer.
Registry& Registry::refuse_size_as(std::string_view name, SizeRefusal answer) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) refuse(name, "not in the command set");
  if (spec->max_request_bytes == 0) refuse(name, "its arguments have no bound of their own to refuse");
  size_refusals_[position(*spec)] = std::move(answer);
  return *this;
}

// The pointer leads into the registry's own array and must not outlive it.
const Registry::SizeRefusal* Registry::size_refusal(const CommandSpec& spec) const {
  const SizeRefusal& answer = size_refusals_[position(spec)];
  return answer ? &answer : nullptr;
}

bool Registry::has(std::string_view name) const {
  const CommandSpec* spec = find_command(name);
  return spec != nullptr && bodies_[position(*spec)] != nullptr;
}

}  // namespace quorvane::dispatch
