// qv-fit-dump: the test-only window on our FIT decoder that the SDK
// cross-check reads.
//   qv-fit-dump FILE...    {FILE: {"messages":[{"number":20,"kind":"record","fields":[[name,value,developer],...]},...]}
//                          or {FILE: {"error":"..."}}, ...}; timestamps as {"date_time":FIT seconds}
//   qv-fit-dump --profile  our profile subset: messages, fields, enumerations
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "computers/garmin/fit_decoder.hpp"
#include "computers/garmin/fit_profile.hpp"
#include "json/write.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::computers::garmin;

// Arrays recurse through this function, so their items get the same treatment as single values,
// timestamps and invalid items included.
json::Value value_json(const FitValue& value) {
  return std::visit(
      [](const auto& v) -> json::Value {
        using T = std::decay_t<decltype(v)>;
        // `if constexpr` compiles only the branch that fits the type, so the final
        // `json::Value(v)` is never built from an invalid marker, a timestamp or an array.
        if constexpr (std::is_same_v<T, FitInvalid>) {
          return json::Value();
        } else if constexpr (std::is_same_v<T, FitTimestamp>) {
          json::Value out = json::Value::object();
          // Wrapped in an object so that the reader can tell a timestamp from a plain number.
          out.push("date_time", std::uint64_t{v.fit_seconds});
          return out;
        } else if constexpr (std::is_same_v<T, FitValue::Array>) {
          json::Value out = json::Value::array();
          for (const FitValue& item : v) out.push_back(value_json(item));
          return out;
        } else {
          return json::Value(v);
        }
      },
      value.variant());
}

// A null pointer means the field has no enumeration and gives an empty value, so the "enum" key is
// still present. Values are written as [value, name] pairs, which keep the number a number and the
// profile's order.
json::Value enum_json(const FitEnumType* names) {
  if (names == nullptr) return json::Value();
  json::Value out = json::Value::object();
  out.push("name", names->name);
  json::Value values = json::Value::array();
  for (const FitEnumValue& v : names->values) values.push_back(json::Array{json::Value(v.value), json::Value(v.name)});
  out.push("values", std::move(values));
  return out;
}

// Builds the tree from the inside out: each inner array is filled first, then moved into the
// object that owns it, so it must not be used after its push.
json::Value profile_json() {
  json::Value messages = json::Value::array();
  for (const FitMessageInfo& m : fit_profile_messages()) {
    json::Value fields = json::Value::array();
    for (const FitFieldInfo& f : m.fields) {
      json::Value field = json::Value::object();
      field.push("number", std::uint64_t{f.number});
      field.push("name", f.name);
      field.push("type", f.type);
      field.push("base", fit_base_type(static_cast<std::uint8_t>(f.base))->name);
      field.push("scale", f.scale);
      field.push("offset", f.offset);
      field.push("enum", enum_json(f.names));
      json::Value subs = json::Value::array();
      for (const FitSubField& s : f.sub_fields) {
        json::Value sub = json::Value::object();
        sub.push("name", s.name);
        sub.push("enum", enum_json(s.names));
        // A sub-field is written with the number of the field it depends on and the values of that
        // field that select it, so the cross-check can compare the condition as well as the name.
        sub.push("reference_field", std::uint64_t{s.reference_field});
        json::Value values = json::Value::array();
        for (std::uint32_t v : s.reference_values) values.push_back(std::uint64_t{v});
        sub.push("reference_values", std::move(values));
        subs.push_back(std::move(sub));
      }
      field.push("sub_fields", std::move(subs));
      fields.push_back(std::move(field));
    }
    json::Value message = json::Value::object();
    message.push("number", std::uint64_t{m.number});
    message.push("name", m.name);
    message.push("fields", std::move(fields));
    messages.push_back(std::move(message));
  }
  json::Value out = json::Value::object();
  out.push("messages", std::move(messages));
  return out;
}

// The decoder hands over messages one by one through the callback, and its status is known only
// after the last of them.
json::Value file_json(const std::vector<std::uint8_t>& bytes) {
  json::Value messages = json::Value::array();
  const Status status = decode_fit(bytes, [&](const FitMessage& m) {
    json::Value fields = json::Value::array();
    // Fields are arrays and not object members, so their order and any repeated names survive.
    for (const FitField& f : m.fields) fields.push_back(json::Array{json::Value(f.name), value_json(f.value), f.developer});
    json::Value message = json::Value::object();
    message.push("number", std::uint64_t{m.number});
    message.push("kind", m.kind);
    message.push("fields", std::move(fields));
    messages.push_back(std::move(message));
  });
  json::Value out = json::Value::object();
  // On failure the messages gathered so far are dropped, so a file's entry holds either "error" or
  // "messages", never both.
  if (!status.ok()) {
    out.push("error", status.error());
  } else {
    out.push("messages", std::move(messages));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qv-fit-dump FILE... | --profile\n");
    return 2;
  }
  // Only the first argument is compared; `--profile` in a later place is taken as a file name.
  const bool profile = std::string(argv[1]) == "--profile";
  json::Value out = profile ? profile_json() : json::Value::object();
  for (int i = 1; !profile && i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    // A file that cannot be opened ends the run with 2 before anything reaches stdout, whereas one
    // that fails to decode is reported inside the JSON and the exit code stays 0.
    if (!in) {
      std::fprintf(stderr, "qv-fit-dump: cannot open %s\n", argv[i]);
      return 2;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.push(argv[i], file_json(bytes));
  }
  // Everything is printed in one go at the end, so stdout carries a single JSON document.
  std::puts(json::write(out).c_str());
  return 0;
}
