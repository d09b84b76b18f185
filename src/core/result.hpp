#pragma once
// Result<T>: a value or an error, the user-facing text beside the kind of
// failure. Every reader, validator and command body returns one instead of
// throwing, so a bad request can never escape as an exception (g++ 12 has no
// std::expected yet). Callers that act on a failure branch on its kind; the
// text is for the user and is never compared.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace quorvane {

enum class ErrorKind : uint8_t {
  InvalidInput,  // a request, argument, file or value that cannot be used as given
  Unsupported,   // something this build, platform or configuration does not do
  Io,            // a file, directory or device operation failed
  Protocol,      // a peer (the page, a device, a service) broke the agreed exchange
  Timeout,       // an answer did not come in time
  Cancelled,     // the operation was called off
  Internal,      // a fault of the program itself (a command body that threw)
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::InvalidInput;
  friend bool operator==(const Error&, const Error&) = default;
};

inline Error make_error(std::string message, ErrorKind kind = ErrorKind::InvalidInput) {
  return Error{std::move(message), kind};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(v_).message; }
  ErrorKind error_kind() const { return std::get<1>(v_).kind; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// For operations that yield nothing but may fail.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace quorvane

// Propagates an error from an expression yielding Result<...>, binding its value.
#define QV_TRY_ASSIGN(var, expr)                               \
  auto var##_result__ = (expr);                                \
  if (!var##_result__.ok()) return std::move(var##_result__).take_error(); \
  auto var = std::move(var##_result__).value()

#define QV_TRY(expr)                                           \
  do {                                                         \
    auto qv_try_result__ = (expr);                             \
    if (!qv_try_result__.ok()) return std::move(qv_try_result__).take_error(); \
  } while (0)
